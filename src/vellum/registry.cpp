// The registration tree: module and class tables, instance metatables, member lookup with base
// classes, class-wide variables, entries registered on first use and reflected classes.
#include "vellum/registry.h"

#include <cstdio>
#include <cstring>

#include "vellum/base_types.h"
#include "vellum/precompiled.h"

#include "engine/object.h"

namespace moon::vellum {
namespace detail {
namespace {

std::string joinPath(std::string_view parent, std::string_view name) {
    std::string out;
    if (parent.empty()) {
        out.assign(name);
        return out;
    }
    out.reserve(parent.size() + 1 + name.size());
    out.append(parent).append(1, '.').append(name);
    return out;
}

// Registration takes a reference for every table, metatable, method and member name, and
// luaL_ref measures the registry's length for each new one (a search that grows with it). The
// slots after the last one taken are claimed directly instead; a slot that is in use is skipped,
// and luaL_unref frees a claimed slot like any other. Pops the value on top of the stack.
int claimRef(Context& c, lua_State* L) {
    if (c.nextRef <= 0) c.nextRef = int(lua_objlen(L, LUA_REGISTRYINDEX)) + 1;
    for (;; ++c.nextRef) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, c.nextRef);
        const bool taken = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (!taken) break;
    }
    const int ref = c.nextRef++;
    lua_rawseti(L, LUA_REGISTRYINDEX, ref);
    return ref;
}

// ---- instance metatable -----------------------------------------------------------------------
// The member for a name (walking base classes), or none.
const ClassInfo::Member* lookupMember(ClassInfo* ci, const void* name) {
    for (ClassInfo* k = ci; k; k = k->base)
        if (const ClassInfo::Member* m = k->members().find(name)) return m;
    return nullptr;
}

// Pushes the member entry for the key at 2 (a method closure or a light user data for a
// variable), or nothing; true when found.
bool findMember(lua_State* L, ClassInfo* ci) {
    const ClassInfo::Member* m = lua_type(L, 2) == LUA_TSTRING ? lookupMember(ci, lua_tostring(L, 2)) : nullptr;
    if (!m) return false;
    if (m->prop) lua_pushlightuserdata(L, m->prop);
    else lua_rawgeti(L, LUA_REGISTRYINDEX, m->fn);
    return true;
}

ClassInfo* upClass(lua_State* L) { return static_cast<ClassInfo*>(lua_touserdata(L, lua_upvalueindex(1))); }

// Member names are pinned, interned strings, so the key's address finds the member. The object
// is normally one of our boxes (its metatable is ours) and the name sits in its class's own
// table at the slot its probe starts at: a data member kept in place is then read or written
// there directly. Anything else (another object, a member further along the probe or in a base
// class, a member that is not a data member kept in place) takes the slow path.
const ClassInfo::Member* homeMember(const Box* box, const void* key) {
    const auto* s = box->cls->byName.home(key);
    return s && s->first == key ? &s->second : nullptr;
}

[[gnu::noinline]] int memberIndexSlow(lua_State* L, Box* box, const void* key) {
    ClassInfo* ci = box ? box->cls : upClass(L);
    const ClassInfo::Member* m = key ? lookupMember(ci, key) : nullptr;
    if (!m) {
        lua_pushnil(L);
        return 1;
    }
    if (!m->prop) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, m->fn);
        return 1;
    }
    if (m->fastGet && box && box->cls == m->owner && alwaysLive(*box)) return m->fastGet(*m->prop, L, box->ptr);
    Property* p = m->prop;
    return raiseOnFailure(L, guardedCall(L, *ci->ctx, [p, box](Context& c, lua_State* L) {
        p->get(c, L, 1, box);
        return 1;
    }));
}

int memberIndex(lua_State* L) {
    Box* box = ourUserdata<Box>(L, 1);
    const void* key = lua_tolstring(L, 2, nullptr);
    if (box && key) [[likely]] {
        const ClassInfo::Member* m = homeMember(box, key);
        if (m && m->fastGet && m->owner == box->cls && alwaysLive(*box)) [[likely]]
            return m->fastGet(*m->prop, L, box->ptr);
    }
    return memberIndexSlow(L, box, key);
}

[[gnu::noinline]] int memberNewIndexSlow(lua_State* L, Box* box, const void* key) {
    ClassInfo* ci = box ? box->cls : upClass(L);
    const ClassInfo::Member* m = key ? lookupMember(ci, key) : nullptr;
    // A value the in-place write refuses is left to the checked path, which reports it.
    if (m && m->fastSet && box && box->cls == m->owner && alwaysLive(*box) && m->fastSet(*m->prop, L, 3, box->ptr))
        return 0;
    return raiseOnFailure(L, guardedCall(L, *ci->ctx, [m, box](Context& c, lua_State* L) {
        if (!m) {
            const char* k = lua_tostring(L, 2);
            throw ArgumentError(msg::format(msg::kNoMember, k ? std::string(k) : kindName(c, L, 2)));
        }
        if (!m->prop) throw ArgumentError(msg::format(msg::kReadOnly, lua_tostring(L, 2)));
        m->prop->set(c, L, 1, 3, box);
        return 0;
    }));
}

int memberNewIndex(lua_State* L) {
    Box* box = ourUserdata<Box>(L, 1);
    const void* key = lua_tolstring(L, 2, nullptr);
    if (box && key) [[likely]] {
        const ClassInfo::Member* m = homeMember(box, key);
        if (m && m->owner == box->cls && alwaysLive(*box)) [[likely]] {
            if (m->setNumber) [[likely]] {
                // fastSet's reading of the number, written here.
                lua_Number n;
                if (Conv<double>::read(L, 3, n)) [[likely]] {
                    m->setNumber(*m->prop, box->ptr, n);
                    return 0;
                }
            } else if (m->fastSet && m->fastSet(*m->prop, L, 3, box->ptr)) {
                return 0;
            }
        }
    }
    return memberNewIndexSlow(L, box, key);
}

int boxGc(lua_State* L) {
    static_cast<Box*>(lua_touserdata(L, 1))->~Box();
    return 0;
}

int boxToString(lua_State* L) {
    auto* b = static_cast<Box*>(lua_touserdata(L, 1));
    void* p = livePtr(*b);
    if (b->cls->toString && p) {
        std::string s;
        try {
            s = b->cls->toString(p);
        } catch (const std::exception& e) {
            s = e.what();
        }
        lua_pushlstring(L, s.data(), s.size());
        return 1;
    }
    if (b->cls->engineObject) {
        if (!p) {
            lua_pushliteral(L, "null");
            return 1;
        }
        auto* o = static_cast<engine::Object*>(engine::Object::FindById(b->id));
        std::string s = (o ? o->name() : std::string()) + " (" + b->cls->name + ")";
        lua_pushlstring(L, s.data(), s.size());
        return 1;
    }
    lua_pushfstring(L, "%s: %p", b->cls->name.c_str(), b->ptr);
    return 1;
}

// The engine's equality: the same live object, or both gone.
int engineEq(lua_State* L) {
    auto* a = static_cast<Box*>(lua_touserdata(L, 1));
    auto* b = static_cast<Box*>(lua_touserdata(L, 2));
    bool aLive = livePtr(*a) != nullptr, bLive = livePtr(*b) != nullptr;
    lua_pushboolean(L, (aLive && bLive) ? a->id == b->id : (!aLive && !bLive));
    return 1;
}

// ---- module and class tables --------------------------------------------------------------------
// Finds a class-wide entry for the key at 2 in t and its base classes' tables.
Property* findStatic(lua_State* L, TableInfo* t) {
    for (TableInfo* k = t; k;) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, k->statics);
        lua_pushvalue(L, 2);
        lua_rawget(L, -2);
        auto* p = lua_type(L, -1) == LUA_TLIGHTUSERDATA ? static_cast<Property*>(lua_touserdata(L, -1)) : nullptr;
        lua_pop(L, 2);
        if (p) return p;
        k = (k->cls && k->cls->base) ? k->cls->base->table : nullptr;
    }
    return nullptr;
}

int tableIndexBody(Context& c, lua_State* L, void* data) {
    auto* t = static_cast<TableInfo*>(data);
    if (Property* p = findStatic(L, t)) {
        p->get(c, L, 0, nullptr);
        return 1;
    }
    if (const char* k = lua_tostring(L, 2); k && lua_type(L, 2) == LUA_TSTRING) {
        if (auto it = t->lazy.find(std::string_view(k)); it != t->lazy.end()) {
            auto registrar = std::move(it->second);
            t->lazy.erase(it);
            registrar(*c.registry);
            lua_pushvalue(L, 2);
            lua_rawget(L, 1);
            return 1;
        }
    }
    // Instance functions are reachable through the class table too (Class.fn(obj, ...)).
    if (t->cls && findMember(L, t->cls)) {
        if (lua_isfunction(L, -1)) return 1;
        lua_pop(L, 1);
    }
    // Class functions of base classes are reachable through the derived class.
    for (ClassInfo* b = t->cls ? t->cls->base : nullptr; b; b = b->base) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, b->table->ref);
        lua_pushvalue(L, 2);
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1)) {
            lua_replace(L, -2);
            return 1;
        }
        lua_pop(L, 2);
    }
    // A class table is a System.Type value: the type's members come last.
    if (t->cls && c.typeClass && lua_type(L, 2) == LUA_TSTRING) {
        if (const ClassInfo::Member* m = lookupMember(c.typeClass, lua_tostring(L, 2))) {
            if (m->prop) m->prop->get(c, L, 1, nullptr);
            else lua_rawgeti(L, LUA_REGISTRYINDEX, m->fn);
            return 1;
        }
    }
    lua_pushnil(L);
    return 1;
}

int tableNewIndexBody(Context& c, lua_State* L, void* data) {
    auto* t = static_cast<TableInfo*>(data);
    if (Property* p = findStatic(L, t)) {
        p->set(c, L, 0, 3, nullptr);
        return 0;
    }
    // The members a class table has as a System.Type value are read-only.
    if (t->cls && c.typeClass && lua_type(L, 2) == LUA_TSTRING) {
        if (const ClassInfo::Member* m = lookupMember(c.typeClass, lua_tostring(L, 2)); m && m->prop) {
            m->prop->set(c, L, 1, 3, nullptr);
            return 0;
        }
    }
    lua_settop(L, 3);
    lua_rawset(L, 1);
    return 0;
}

TableInfo* upTable(lua_State* L) { return static_cast<TableInfo*>(lua_touserdata(L, lua_upvalueindex(1))); }
Context& upTableCtx(lua_State* L) { return *static_cast<Context*>(lua_touserdata(L, lua_upvalueindex(2))); }
int tableIndex(lua_State* L) { return protectedCall(L, upTableCtx(L), &tableIndexBody, upTable(L)); }
int tableNewIndex(lua_State* L) { return protectedCall(L, upTableCtx(L), &tableNewIndexBody, upTable(L)); }

// Pushes the __index and __newindex closures over (info, c).
void pushAccessors(lua_State* L, void* info, Context* c, lua_CFunction index, lua_CFunction newIndex) {
    lua_pushlightuserdata(L, info);
    lua_pushlightuserdata(L, c);
    lua_pushcclosure(L, index, 2);
    lua_pushlightuserdata(L, info);
    lua_pushlightuserdata(L, c);
    lua_pushcclosure(L, newIndex, 2);
}

// Every registry table and class gets a metatable of fixed keys, made by the constructors of
// registry_meta.lua (compiled with the host: one of the layer's precompiled chunks). They are
// kept out of the compiler: they run once per entry, from C.
constexpr std::string_view kMetaMakersName = "=vellum.registry";

void pushMetaMaker(Context& c, lua_State* L, bool instance) {
    if (c.instanceMetaMaker == LUA_NOREF) {
        const PrecompiledChunk* maker = nullptr;
        for (const PrecompiledChunk& chunk : layerChunks())
            if (chunk.name == kMetaMakersName) maker = &chunk;
        if (!maker) throw std::logic_error("the registry's metatable constructors are not built in");
        const std::span<const PrecompiledChunk> known[] = {layerChunks()};
        if (loadChunk(L, known, maker->text.data(), maker->text.size(), kMetaMakersName.data()) != 0)
            throw std::logic_error(lua_tostring(L, -1));
        lua_pushcfunction(L, &boxGc);
        lua_pushcfunction(L, &boxToString);
        lua_pushcfunction(L, &engineEq);
        lua_call(L, 3, 2);
        luaJIT_setmode(L, -1, LUAJIT_MODE_FUNC | LUAJIT_MODE_OFF);
        luaJIT_setmode(L, -2, LUAJIT_MODE_FUNC | LUAJIT_MODE_OFF);
        c.tableMetaMaker = claimRef(c, L);
        c.instanceMetaMaker = claimRef(c, L);
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, instance ? c.instanceMetaMaker : c.tableMetaMaker);
}

// Records the table on top of the stack (left there): its reference, its statics and its entry
// by address.
TableInfo& recordTable(Context& c, lua_State* L, std::string path) {
    TableInfo& t = c.tables.emplace_back();
    t.path = std::move(path);
    lua_pushvalue(L, -1);
    t.ref = claimRef(c, L);
    lua_newtable(L);
    t.statics = claimRef(c, L);
    c.tableByPtr[lua_topointer(L, -1)] = &t;
    return t;
}

// Makes t (on top of the stack) a registry table: statics, a metatable with the lookups.
TableInfo& adoptTable(Context& c, lua_State* L, std::string path) {
    TableInfo& t = recordTable(c, L, std::move(path));
    if (!lua_getmetatable(L, -1)) {
        pushMetaMaker(c, L, false);
        pushAccessors(L, &t, &c, &tableIndex, &tableNewIndex);
        lua_call(L, 2, 1);
        lua_setmetatable(L, -2);
    } else {
        lua_pop(L, 1);
    }
    return t;
}

}  // namespace

std::string memberName(std::string_view owner, std::string_view name) {
    std::string out;
    out.reserve(owner.size() + 1 + name.size());
    out.append(owner).append(1, '.').append(name);
    return out;
}

TableInfo& tableAt(Context& c, std::string_view path) {
    lua_State* L = c.L;
    TableInfo* cur = c.root;
    if (path.empty()) return *cur;
    // The dotted name up to the end of the segment just read, under the root's own path.
    auto walked = [&](size_t end) { return joinPath(c.root->path, path.substr(0, end)); };
    lua_rawgeti(L, LUA_REGISTRYINDEX, cur->ref);  // the table walked so far stays on top
    size_t start = 0;
    while (start < path.size()) {
        size_t dot = path.find('.', start);
        size_t end = dot == std::string_view::npos ? path.size() : dot;
        std::string_view seg = path.substr(start, end - start);
        start = dot == std::string_view::npos ? path.size() : dot + 1;
        lua_pushlstring(L, seg.data(), seg.size());
        lua_rawget(L, -2);
        if (lua_istable(L, -1)) {
            auto it = c.tableByPtr.find(lua_topointer(L, -1));
            cur = it != c.tableByPtr.end() ? it->second : &adoptTable(c, L, walked(end));
        } else if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            cur = &adoptTable(c, L, walked(end));
            lua_pushlstring(L, seg.data(), seg.size());
            lua_pushvalue(L, -2);
            lua_rawset(L, -4);
        } else {
            lua_pop(L, 2);
            throw std::logic_error("script name " + walked(end) + " is taken by a value that is not a table");
        }
        lua_replace(L, -2);
    }
    lua_pop(L, 1);
    return *cur;
}

void setFunction(Context& c, TableInfo& t, std::string_view name, std::unique_ptr<Function> f) {
    lua_State* L = c.L;
    if (!f->owner) {
        f->owner = &t.path;
        if (f->member.empty()) f->member.assign(name);
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, t.ref);
    lua_pushlstring(L, name.data(), name.size());
    pushFunction(c, L, std::move(f));
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

void setStatic(Context& c, TableInfo& t, std::string_view name, std::unique_ptr<Property> p) {
    lua_State* L = c.L;
    const int top = lua_gettop(L);
    // The name is interned once and used for both tables.
    lua_rawgeti(L, LUA_REGISTRYINDEX, t.statics);
    lua_pushlstring(L, name.data(), name.size());
    lua_pushvalue(L, -1);
    lua_pushlightuserdata(L, p.get());
    lua_rawset(L, top + 1);
    // A plain field of the same name would hide the entry. Only an existing one is cleared:
    // storing nil under a new key would still give the table a slot for it.
    lua_rawgeti(L, LUA_REGISTRYINDEX, t.ref);
    lua_pushvalue(L, top + 2);
    lua_rawget(L, top + 3);
    if (!lua_isnil(L, -1)) {
        lua_pushvalue(L, top + 2);
        lua_pushnil(L);
        lua_rawset(L, top + 3);
    }
    lua_settop(L, top);
    c.properties.push_back(std::move(p));
}

namespace {
// The member slot for a name, keyed by the address of the name's interned script string, which
// stays pinned in the registry for the life of the state.
ClassInfo::Member& memberSlot(Context& c, lua_State* L, ClassInfo& ci, std::string_view name) {
    lua_pushlstring(L, name.data(), name.size());
    const void* key = lua_tostring(L, -1);
    claimRef(c, L);
    ClassInfo::Member& m = ci.byName.insert(key);
    if (m.fn != LUA_NOREF) luaL_unref(L, LUA_REGISTRYINDEX, m.fn);
    m = {};
    return m;
}
}  // namespace

namespace {
void placeMember(Context& c, ClassInfo& ci, std::string_view name, Function* f) {
    lua_State* L = c.L;
    ClassInfo::Member& m = memberSlot(c, L, ci, name);
    pushClosure(L, f);
    m.fn = claimRef(c, L);
}

void placeMember(Context& c, ClassInfo& ci, std::string_view name, Property* p) {
    ClassInfo::Member& m = memberSlot(c, c.L, ci, name);
    m.prop = p;
    m.owner = p->owner;
    m.fastGet = p->fastGet;
    m.fastSet = p->fastSet;
    m.setNumber = p->setNumber;
}

void addPending(ClassInfo& ci, std::string_view name, Function* fn, Property* prop) {
    if (ci.pendingMembers.empty()) ci.pendingMembers.reserve(8);  // most classes list fewer
    ci.pendingMembers.push_back({std::string(name), fn, prop});
}
}  // namespace

// A class without script values yet keeps its members waiting until a lookup needs them.
void setMember(Context& c, ClassInfo& ci, std::string_view name, std::unique_ptr<Function> f) {
    f->ctx = &c;
    Function* fn = c.functions.emplace_back(std::move(f)).get();
    if (ci.metatable == LUA_NOREF) addPending(ci, name, fn, nullptr);
    else placeMember(c, ci, name, fn);
}

void setMemberProperty(Context& c, ClassInfo& ci, std::string_view name, std::unique_ptr<Property> p) {
    Property* prop = c.properties.emplace_back(std::move(p)).get();
    if (ci.metatable == LUA_NOREF) addPending(ci, name, nullptr, prop);
    else placeMember(c, ci, name, prop);
}

ClassInfo& defineClassInfo(Context& c, std::string_view path, int id, std::type_index type, ClassInfo* base,
                           void* (*toBase)(void*), bool engineObject, bool component) {
    if (ClassInfo* existing = c.classOf(id)) return *existing;
    TableInfo& t = tableAt(c, path);
    if (t.cls) throw std::logic_error("script name " + t.path + " already names a class");
    ClassInfo& ci = c.classes.emplace_back();
    ci.name = t.path;
    ci.type = type;
    // System.Object is the root of every class; it holds no data, so no pointer conversion.
    ci.base = base ? base : c.objectClass;
    ci.toBase = toBase;
    ci.engineObject = engineObject;
    ci.component = component;
    ci.table = &t;
    ci.ctx = &c;
    t.cls = &ci;

    if (int(c.classById.size()) <= id) c.classById.resize(size_t(id) + 1, nullptr);
    c.classById[size_t(id)] = &ci;
    c.classByType[type] = &ci;
    // Classes defined earlier that declared this one their base move under it.
    std::erase_if(c.pendingBases, [&](const Context::PendingBase& p) {
        if (p.baseId != id) return false;
        p.cls->base = &ci;
        p.cls->toBase = p.toBase;
        return true;
    });
    return ci;
}

void ClassInfo::placePendingMembers() {
    // Placing interns names and makes closures; it defines no members itself.
    std::vector<PendingMember> waiting;
    waiting.swap(pendingMembers);
    for (PendingMember& m : waiting) {
        if (m.fn) placeMember(*ctx, *this, m.name, m.fn);
        else placeMember(*ctx, *this, m.name, m.prop);
    }
}

int instanceMetatable(Context& c, ClassInfo& ci) {
    if (ci.metatable == LUA_NOREF) {
        lua_State* L = c.L;
        pushMetaMaker(c, L, true);
        pushAccessors(L, &ci, &c, &memberIndex, &memberNewIndex);
        lua_pushlstring(L, ci.name.data(), ci.name.size());
        lua_pushboolean(L, ci.engineObject);
        lua_call(L, 4, 1);
        ci.metatable = claimRef(c, L);
        // The access fast path reads the class's own table directly.
        ci.members();
    }
    return ci.metatable;
}

void deferBase(Context& c, ClassInfo& ci, int baseId, void* (*toBase)(void*)) {
    c.pendingBases.push_back({&ci, baseId, toBase});
}

int instanceIndex(lua_State* L) { return memberIndex(L); }
int instanceNewIndex(lua_State* L) { return memberNewIndex(L); }

ClassInfo& defineValueClass(Registry& r, std::string_view path, int id, std::type_index type, ClassInfo* base,
                            lua_CFunction index, lua_CFunction newIndex,
                            std::initializer_list<std::pair<const char*, lua_CFunction>> metamethods) {
    Context& c = r.context();
    lua_State* L = c.L;
    ClassInfo& ci = defineClassInfo(c, path, id, type, base, nullptr, false, false);
    lua_rawgeti(L, LUA_REGISTRYINDEX, instanceMetatable(c, ci));
    // The box metamethods do not apply: the kind brings its own.
    lua_pushnil(L);
    lua_setfield(L, -2, "__gc");
    lua_pushnil(L);
    lua_setfield(L, -2, "__tostring");
    pushAccessors(L, &ci, &c, index ? index : &memberIndex, newIndex ? newIndex : &memberNewIndex);
    lua_setfield(L, -3, "__newindex");
    lua_setfield(L, -2, "__index");
    for (auto& [name, f] : metamethods) setClosure(L, c, name, f);
    lua_pop(L, 1);
    return ci;
}

void defineCallbackName(Context& c, int type, std::string_view path) {
    // A declared type is named by its first creator; a second creator of it is an alias.
    c.creators.emplace_back(std::string(path), type);
    if (c.bridgeDeferred) c.pendingBridge.emplace_back(type, std::string(path));
    else c.callbackNames.emplace(type, std::string(path));
}

// Makes the table on top of the stack the root of a registration tree.
TableInfo& adoptRoot(Context& c, lua_State* L, std::string path) {
    TableInfo& t = recordTable(c, L, std::move(path));
    lua_pop(L, 1);
    return t;
}

}  // namespace detail

Registry& Registry::defineLazy(std::string_view path, std::function<void(Registry&)> registrar) {
    auto dot = path.rfind('.');
    if (dot == std::string_view::npos) throw std::logic_error("entries registered on first use need a module");
    detail::TableInfo& parent = detail::tableAt(c_, path.substr(0, dot));
    parent.lazy[std::string(path.substr(dot + 1))] = std::move(registrar);
    c_.lazyPaths.emplace_back(path);
    return *this;
}

Registry& Registry::defineReflected(std::string_view name, std::function<void(Registry&)> registrar) {
    reflected_[std::string(name)] = std::move(registrar);
    c_.reflectedNames.emplace_back(name);
    return *this;
}

void Registry::pushReflected(lua_State* L, std::string_view name) {
    if (reflectedRoot_ == LUA_NOREF) {
        lua_newtable(L);
        detail::TableInfo& t = detail::adoptRoot(c_, L, "");
        reflectedRoot_ = t.ref;
        reflectedInfo_ = &t;
    }
    if (auto it = reflected_.find(name); it != reflected_.end()) {
        auto registrar = std::move(it->second);
        reflected_.erase(it);
        detail::TableInfo* saved = c_.root;
        c_.root = reflectedInfo_;
        try {
            registrar(*this);
        } catch (...) {
            c_.root = saved;
            throw;
        }
        c_.root = saved;
    }
    // Walk the dotted name from the reflection root.
    lua_rawgeti(L, LUA_REGISTRYINDEX, reflectedRoot_);
    detail::walkDottedPath(L, name);
}

}  // namespace moon::vellum
