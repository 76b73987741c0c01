// Lists, dictionaries, their key and value collections, their entries and their enumerators: the
// boxes, the classes (System.Collections.*) and the members scripts reach on them.
#include "vellum/collections.h"

#include <cmath>
#include <cstring>

#include "vellum/base_types.h"
#include "vellum/trampoline.h"

namespace moon::vellum::detail {
namespace {

// Selects the cast of the untyped ops pointer and what an entry is: an element, a key, a value or
// a pair. Kind and ops must therefore be set together.
enum class Kind : uint8_t { List, Dictionary, Keys, Values };

// A list, a dictionary, or a dictionary's keys or values. Lists and dictionaries are boxed as the
// derived types below (same layout), so each class's members find their own C++ type.
struct CollectionBox {
    static constexpr uint64_t kMagic = 0x76656c6c756d434cull;
    // EnumeratorBox and PairBox start with a different value, so the first field tells the three
    // box types apart.
    uint64_t magic = kMagic;
    // A share of the host's container, not a copy: it stays alive while a script holds the box,
    // and later host changes show through it.
    std::shared_ptr<void> obj;
    const void* ops = nullptr;  // ListOps for lists, DictionaryOps for the rest
    Kind kind = Kind::List;
};
// Adds no fields, because toCollection reads every collection box as a CollectionBox. The separate
// type exists to give the class its own typeId and typeid.
struct ListBox : CollectionBox {};
struct DictionaryBox : CollectionBox {};

struct EnumeratorBox {
    static constexpr uint64_t kMagic = 0x76656c6c756d454eull;
    uint64_t magic = kMagic;
    std::shared_ptr<void> obj;
    const void* ops = nullptr;
    Kind kind = Kind::List;
    // With three entries: 0 is before the first, 1 to 3 stand on entries 0 to 2, and 4 is past the
    // end.
    size_t next = 0;  // entries taken so far; Current is entry next - 1
};

// Entry `index` of a dictionary, read when asked.
struct PairBox {
    static constexpr uint64_t kMagic = 0x76656c6c756d5052ull;
    uint64_t magic = kMagic;
    std::shared_ptr<void> obj;
    const DictionaryOps* ops = nullptr;
    // A position, not a key: the pair shows whatever entry sits there at the time of reading.
    size_t index = 0;
};

// The cast is unchecked and holds only when kind is not List.
const DictionaryOps* dictOps(const CollectionBox& b) { return static_cast<const DictionaryOps*>(b.ops); }
const ListOps* listOpsOf(const CollectionBox& b) { return static_cast<const ListOps*>(b.ops); }

// Asks the container on each call, so the answer follows changes the host makes between calls.
size_t countOf(Kind kind, const void* ops, const void* obj) {
    return kind == Kind::List ? static_cast<const ListOps*>(ops)->count(obj)
                              : static_cast<const DictionaryOps*>(ops)->count(obj);
}
size_t countOf(const CollectionBox& b) { return countOf(b.kind, b.ops, b.obj.get()); }

// The metatable goes on last, so the collector can run boxGc only on a box that has been
// constructed.
void pushPair(Context& c, lua_State* L, std::shared_ptr<void> obj, const DictionaryOps* ops, size_t i) {
    auto* p = new (lua_newuserdata(L, sizeof(PairBox))) PairBox{};
    p->obj = std::move(obj);
    p->ops = ops;
    p->index = i;
    lua_rawgeti(L, LUA_REGISTRYINDEX, c.pairMeta);
    lua_setmetatable(L, -2);
}

// Pushes entry i of a list-like view; for a dictionary, its key-value pair.
void pushEntry(Context& c, lua_State* L, Kind kind, const void* ops, const std::shared_ptr<void>& obj, size_t i) {
    switch (kind) {
        case Kind::List: static_cast<const ListOps*>(ops)->get(c, L, obj.get(), i); return;
        case Kind::Keys: static_cast<const DictionaryOps*>(ops)->key(c, L, obj.get(), i); return;
        case Kind::Values: static_cast<const DictionaryOps*>(ops)->value(c, L, obj.get(), i); return;
        case Kind::Dictionary: pushPair(c, L, obj, static_cast<const DictionaryOps*>(ops), i); return;
    }
}

CollectionBox* toCollection(lua_State* L, int idx) { return ourUserdata<CollectionBox>(L, idx); }
// Lists count too, since their class derives from the read-only one. Dictionaries are left out and
// register members of their own.
bool isReadOnly(Context&, lua_State* L, int idx) {
    auto* b = toCollection(L, idx);
    return b && b->kind != Kind::Dictionary;
}
bool isList(Context&, lua_State* L, int idx) {
    auto* b = toCollection(L, idx);
    return b && b->kind == Kind::List;
}
bool isDictionary(Context&, lua_State* L, int idx) {
    auto* b = toCollection(L, idx);
    return b && b->kind == Kind::Dictionary;
}
bool isEnumerator(Context&, lua_State* L, int idx) { return ourUserdata<EnumeratorBox>(L, idx) != nullptr; }
bool isPair(Context&, lua_State* L, int idx) { return ourUserdata<PairBox>(L, idx) != nullptr; }

// Indices are zero-based: with a count of 3, the numbers 0, 1 and 2 pass, while 3, -1 and 1.5 are
// refused. A numeric string such as "1" is refused by the type test.
size_t indexArg(Context& c, lua_State* L, int idx, size_t count) {
    if (lua_type(L, idx) != LUA_TNUMBER) throwExpected(c, L, idx, "number");
    lua_Number n = lua_tonumber(L, idx);
    // The negated comparison also catches NaN, which would pass a plain n < 0 test. Infinity fails
    // the last comparison.
    if (!(n >= 0) || n != std::floor(n) || n >= lua_Number(count))
        throw ArgumentError(msg::format(msg::kIndexOutOfRange, lua_tostring(L, idx), count));
    // Converted only after the range test, since casting a double that does not fit in size_t is
    // undefined.
    return size_t(n);
}

// Leaves exactly one value on the stack. With cached set, a container pushed again yields the same
// userdata, so scripts can compare it or use it as a table key. Key and value views must not be
// cached: they share the address of their dictionary, which is the cache key, and would displace
// its box.
void pushCollection(Context& c, lua_State* L, std::shared_ptr<void> obj, const void* ops, Kind kind, bool cached) {
    if (cached) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, c.collectionCache);
        lua_pushlightuserdata(L, obj.get());
        lua_rawget(L, -2);
        // The address is only the lookup key. A hit counts when object and operations both match;
        // otherwise a new box is made and takes over the slot below.
        if (auto* b = ourUserdata<CollectionBox>(L, -1); b && b->ops == ops && b->obj == obj) {
            // Moves the box into the cache table's place, so only the box remains.
            lua_replace(L, -2);
            return;
        }
        // Drops the failed lookup and the cache table.
        lua_pop(L, 2);
    }
    void* mem = lua_newuserdata(L, sizeof(CollectionBox));
    // The type constructed here has to match the metatable chosen below, because that class's __gc
    // destroys the box as the same type.
    CollectionBox* b = kind == Kind::List ? new (mem) ListBox{}
                       : kind == Kind::Dictionary ? static_cast<CollectionBox*>(new (mem) DictionaryBox{})
                                                  : new (mem) CollectionBox{};
    // obj is empty from here on, so the cache code below takes the address from the box.
    b->obj = std::move(obj);
    b->ops = ops;
    b->kind = kind;
    lua_rawgeti(L, LUA_REGISTRYINDEX,
                kind == Kind::List ? c.listMeta : kind == Kind::Dictionary ? c.dictionaryMeta : c.readOnlyMeta);
    lua_setmetatable(L, -2);
    if (cached) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, c.collectionCache);
        lua_pushlightuserdata(L, b->obj.get());
        // The stack holds box, cache, key; -3 copies the box. With the copy on top, -3 is the
        // cache for lua_rawset.
        lua_pushvalue(L, -3);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
}

// ---- read-only collections and lists ---------------------------------------------------------
int getItemBody(Context& c, lua_State* L) {
    CollectionBox* b = toCollection(L, 1);
    // Measured against the count at this call, so an index that worked before fails once the
    // container has shrunk.
    size_t i = indexArg(c, L, 2, countOf(*b));
    pushEntry(c, L, b->kind, b->ops, b->obj, i);
    return 1;
}

int getEnumeratorBody(Context& c, lua_State* L) {
    CollectionBox* b = toCollection(L, 1);
    auto* e = new (lua_newuserdata(L, sizeof(EnumeratorBox))) EnumeratorBox{};
    // Shares the container rather than the collection box, so the enumerator keeps working after
    // the box is collected. It starts before the first entry, and MoveNext has to come before
    // Current.
    e->obj = b->obj;
    e->ops = b->ops;
    e->kind = b->kind;
    lua_rawgeti(L, LUA_REGISTRYINDEX, c.enumeratorMeta);
    lua_setmetatable(L, -2);
    return 1;
}

// The index of the first entry equal to the value at 2, or -1.
ptrdiff_t indexOf(Context& c, lua_State* L, const CollectionBox& b) {
    for (size_t i = 0, n = countOf(b); i < n; ++i) {
        pushEntry(c, L, b.kind, b.ops, b.obj, i);
        // lua_equal honours __eq, so two different userdata can match where a raw comparison would
        // not. The sought value is addressed from the bottom of the stack and is not disturbed by
        // the pushed entries.
        bool same = lua_equal(L, -1, 2) != 0;
        lua_pop(L, 1);
        if (same) return ptrdiff_t(i);
    }
    return -1;
}

// The first entry for which the script function (or callback) at 2 answers true, or -1. The
// function may raise; its error is the caller's.
ptrdiff_t findIndex(Context& c, lua_State* L, const CollectionBox& b) {
    // The count is read again each round because the function is script code that may cause the
    // list to change; i is thus checked just before the entry is pushed.
    for (size_t i = 0; i < countOf(b); ++i) {
        // One guard per round: nothing here pops the handler and the result, and the round may end
        // by a return or a throw.
        TopGuard guard(L);
        int h = pushHandler(c, L, guard);
        // Pushed unchanged even when it is a callback value, which Lua then calls through its
        // __call metamethod.
        lua_pushvalue(L, 2);
        pushEntry(c, L, b.kind, b.ops, b.obj, i);
        pcallOrThrow(L, 1, 1, h);
        // Lua truth applies: 0 and an empty string count as a match, only nil and false do not.
        if (lua_toboolean(L, -1)) return ptrdiff_t(i);
    }
    return -1;
}
// nil does not fit, although a callback slot accepts it. A callback's signature is not compared
// here; one that takes other than one argument fails when it is called.
bool predicateFits(Context& c, lua_State* L) { return lua_isfunction(L, 2) || toDelegate(c, L, 2); }
void checkPredicate(Context& c, lua_State* L) {
    if (!predicateFits(c, L)) throwExpected(c, L, 2, "function");
}

// Builds a fresh table, so later changes to the container's entries do not reach it, nor do
// changes to the table reach the container.
int toTableBody(Context& c, lua_State* L) {
    CollectionBox* b = toCollection(L, 1);
    size_t n = countOf(*b);
    if (b->kind == Kind::Dictionary) {
        auto* d = dictOps(*b);
        // The sizes are only allocation hints: a dictionary fills the hash part, the other kinds
        // below fill the array part.
        lua_createtable(L, 0, int(n));
        for (size_t i = 0; i < n; ++i) {
            d->key(c, L, b->obj.get(), i);
            d->value(c, L, b->obj.get(), i);
            lua_rawset(L, -3);
        }
        return 1;
    }
    lua_createtable(L, int(n), 0);
    for (size_t i = 0; i < n; ++i) {
        pushEntry(c, L, b->kind, b->ops, b->obj, i);
        // Shifts to Lua's counting: the entry that get_Item(0) returns lands at index 1. An entry
        // that pushes nil leaves a hole, so # on the table need not equal Count.
        lua_rawseti(L, -2, int(i + 1));
    }
    return 1;
}

// ---- dictionaries ------------------------------------------------------------------------------
bool keyFits(Context& c, lua_State* L) { return dictOps(*toCollection(L, 1))->keyFits(c, L, 2); }
// Separates two failures: a key of the wrong type raises an error, while a fitting key that is
// absent gives -1. ContainsKey therefore does not answer false for a wrong type.
ptrdiff_t findKey(Context& c, lua_State* L, const CollectionBox& b) {
    if (!dictOps(b)->keyFits(c, L, 2)) throwExpected(c, L, 2, dictOps(b)->keyKind(c));
    return dictOps(b)->find(c, L, b.obj.get(), 2);
}

int dictGetItemBody(Context& c, lua_State* L) {
    CollectionBox* b = toCollection(L, 1);
    ptrdiff_t at = findKey(c, L, *b);
    // Only this lookup treats an absent key as an error; TryGetValue reports it as false and nil.
    if (at < 0) throw ArgumentError("The given key was not present in the dictionary.");
    dictOps(*b)->value(c, L, b->obj.get(), size_t(at));
    return 1;
}

int containsKeyBody(Context& c, lua_State* L) {
    lua_pushboolean(L, findKey(c, L, *toCollection(L, 1)) >= 0);
    return 1;
}

// found, value (nil when not found).
int tryGetValueBody(Context& c, lua_State* L) {
    CollectionBox* b = toCollection(L, 1);
    ptrdiff_t at = findKey(c, L, *b);
    // The flag distinguishes an absent key from a present one whose value is pushed as nil.
    lua_pushboolean(L, at >= 0);
    if (at >= 0) dictOps(*b)->value(c, L, b->obj.get(), size_t(at));
    else lua_pushnil(L);
    return 2;
}

// ---- metamethods -------------------------------------------------------------------------------
Context& upCtx(lua_State* L) { return *static_cast<Context*>(lua_touserdata(L, lua_upvalueindex(2))); }

// Numbers are entries (a dictionary has none by number); names are the class's members.
int elementBody(Context& c, lua_State* L, void*) {
    CollectionBox* b = toCollection(L, 1);
    // This holds even when the keys are numbers: dict[5] gives nil, and get_Item(5) does the
    // lookup.
    if (b->kind == Kind::Dictionary) {
        lua_pushnil(L);
        return 1;
    }
    // __index receives the collection at 1 and the key at 2, the same places as a get_Item call.
    return getItemBody(c, L);
}
int collectionIndex(lua_State* L) {
    if (lua_type(L, 2) == LUA_TNUMBER) {
        lua_settop(L, 2);
        // The body reports errors as C++ exceptions, which must not unwind through Lua's own C
        // frames, so it runs inside protectedCall.
        return protectedCall(L, upCtx(L), &elementBody, nullptr);
    }
    return instanceIndex(L);
}
// Scripts read these containers; they do not change them.
int readOnlyBody(Context&, lua_State* L, void*) {
    // Raised for every number, in range or not; the value being assigned is not looked at.
    throw ArgumentError(msg::format(msg::kReadOnly, lua_tostring(L, 2)));
}
int collectionNewIndex(lua_State* L) {
    if (lua_type(L, 2) == LUA_TNUMBER) return protectedCall(L, upCtx(L), &readOnlyBody, nullptr);
    return instanceNewIndex(L);
}

// Gives # the same result as Count, for dictionaries too, where # on a plain table would not count
// keyed entries. The cast has no type test, so this belongs only on metatables of collection
// boxes.
int collectionLen(lua_State* L) {
    lua_pushnumber(L, lua_Number(countOf(*static_cast<CollectionBox*>(lua_touserdata(L, 1)))));
    return 1;
}
int collectionToString(lua_State* L) {
    auto* b = static_cast<CollectionBox*>(lua_touserdata(L, 1));
    // Lists and dictionaries take their name from their operations; the views have fixed ones. The
    // keys of a three-entry dictionary print as KeyCollection(3).
    const char* name = b->kind == Kind::List         ? listOpsOf(*b)->name
                       : b->kind == Kind::Dictionary ? dictOps(*b)->name
                       : b->kind == Kind::Keys       ? "KeyCollection"
                                                     : "ValueCollection";
    lua_pushfstring(L, "%s(%d)", name, int(countOf(*b)));
    return 1;
}
int enumeratorToString(lua_State* L) {
    lua_pushliteral(L, "Enumerator");
    return 1;
}
// [key, value]
int pairToString(lua_State* L) {
    auto* p = static_cast<PairBox*>(lua_touserdata(L, 1));
    Context& c = upContext(L);
    // The dictionary may have shrunk since the pair was made, and the key and value must not be
    // read beyond its end.
    if (p->index >= p->ops->count(p->obj.get())) {
        lua_pushliteral(L, "[]");
        return 1;
    }
    lua_pushliteral(L, "[");
    p->ops->key(c, L, p->obj.get(), p->index);
    lua_pushliteral(L, ", ");
    p->ops->value(c, L, p->obj.get(), p->index);
    lua_pushliteral(L, "]");
    // The five pieces sit at -5 to -1, the key at -4 and the value at -2. lua_concat joins only
    // strings and numbers directly, so anything else is replaced by its type name: key 7 with a
    // table value gives [7, table].
    for (int i = -4; i <= -2; i += 2)
        if (!lua_isstring(L, i)) {
            lua_pushstring(L, luaL_typename(L, i));
            // The pushed name moved every slot down by one, so the piece that was at i is now at i
            // - 1.
            lua_replace(L, i - 1);
        }
    lua_concat(L, 5);
    return 1;
}
template <typename B>
int boxGc(lua_State* L) {
    // Lua frees the memory itself; only the destructor must run, to release the share of the
    // container. B has to be the type the box was constructed as.
    static_cast<B*>(lua_touserdata(L, 1))->~B();
    return 0;
}

// Sets plain (context-free) metamethods on the instance metatable of ci.
void setPlain(lua_State* L, ClassInfo& ci, std::initializer_list<std::pair<const char*, lua_CFunction>> fns) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ci.metatable);
    for (auto& [name, f] : fns) {
        // Pushed without upvalues, so a function that looks up its Context through them cannot be
        // installed this way. An entry already present under the name is replaced.
        lua_pushcfunction(L, f);
        lua_setfield(L, -2, name);
    }
    lua_pop(L, 1);
}

ClassInfo& collectionClass(Registry& r, std::string_view path, int id, std::type_index type, ClassInfo* base,
                           lua_CFunction gc) {
    // The two index handlers go through defineValueClass because they need the Context upvalue;
    // the metamethods set below do without it.
    ClassInfo& ci = defineValueClass(r, path, id, type, base, &collectionIndex, &collectionNewIndex, {});
    setPlain(r.context().L, ci, {{"__len", &collectionLen}, {"__tostring", &collectionToString}, {"__gc", gc}});
    return ci;
}

// Also serves lists, whose class names this one as its base. The self test registered with each
// member accepts lists, keys and values.
void bindReadOnlyMembers(Context& c, ClassInfo& ci) {
    addStackProperty(c, ci, "Count", &isReadOnly, [](Context&, lua_State* L, int self) {
        lua_pushnumber(L, lua_Number(countOf(*toCollection(L, self))));
    });
    // The extra test looks only at the argument's type; range and whole-number checks are left to
    // indexArg.
    addStackMethod(c, ci, "get_Item", 2, &isReadOnly, &getItemBody,
                   [](Context&, lua_State* L) { return lua_type(L, 2) == LUA_TNUMBER; });
    addStackMethod(c, ci, "GetEnumerator", 1, &isReadOnly, &getEnumeratorBody);
    addStackMethod(c, ci, "Contains", 2, &isReadOnly, [](Context& c, lua_State* L) {
        lua_pushboolean(L, indexOf(c, L, *toCollection(L, 1)) >= 0);
        return 1;
    });
    addStackMethod(c, ci, "IndexOf", 2, &isReadOnly, [](Context& c, lua_State* L) {
        lua_pushnumber(L, lua_Number(indexOf(c, L, *toCollection(L, 1))));
        return 1;
    });
    addStackMethod(c, ci, "ToTable", 1, &isReadOnly, &toTableBody);
}

void bindListMembers(Context& c, ClassInfo& ci) {
    addStackMethod(
        c, ci, "Find", 2, &isList,
        [](Context& c, lua_State* L) {
            checkPredicate(c, L);
            CollectionBox* b = toCollection(L, 1);
            ptrdiff_t at = findIndex(c, L, *b);
            // The entry is fetched again by index, as findIndex leaves nothing on the stack. A nil
            // result can mean no match or a matching nil entry; FindIndex tells them apart with
            // -1.
            if (at >= 0) pushEntry(c, L, b->kind, b->ops, b->obj, size_t(at));
            else lua_pushnil(L);
            return 1;
        },
        &predicateFits);
    addStackMethod(
        c, ci, "FindIndex", 2, &isList,
        [](Context& c, lua_State* L) {
            checkPredicate(c, L);
            lua_pushnumber(L, lua_Number(findIndex(c, L, *toCollection(L, 1))));
            return 1;
        },
        &predicateFits);
    addStackMethod(
        c, ci, "Exists", 2, &isList,
        [](Context& c, lua_State* L) {
            checkPredicate(c, L);
            lua_pushboolean(L, findIndex(c, L, *toCollection(L, 1)) >= 0);
            return 1;
        },
        &predicateFits);
}

// Count, GetEnumerator and ToTable are registered again here because the dictionary class has no
// base and isReadOnly refuses dictionaries.
void bindDictionaryMembers(Context& c, ClassInfo& ci) {
    addStackProperty(c, ci, "Count", &isDictionary, [](Context&, lua_State* L, int self) {
        lua_pushnumber(L, lua_Number(countOf(*toCollection(L, self))));
    });
    addStackProperty(c, ci, "Keys", &isDictionary, [](Context& c, lua_State* L, int self) {
        CollectionBox* b = toCollection(L, self);
        // The view copies no keys: it shares the container and follows its changes. Index i in
        // Keys and in Values refers to the same entry.
        pushCollection(c, L, b->obj, b->ops, Kind::Keys, false);
    });
    addStackProperty(c, ci, "Values", &isDictionary, [](Context& c, lua_State* L, int self) {
        CollectionBox* b = toCollection(L, self);
        pushCollection(c, L, b->obj, b->ops, Kind::Values, false);
    });
    addStackMethod(c, ci, "get_Item", 2, &isDictionary, &dictGetItemBody, &keyFits);
    addStackMethod(c, ci, "ContainsKey", 2, &isDictionary, &containsKeyBody, &keyFits);
    addStackMethod(c, ci, "TryGetValue", 2, &isDictionary, &tryGetValueBody, &keyFits);
    addStackMethod(c, ci, "GetEnumerator", 1, &isDictionary, &getEnumeratorBody);
    addStackMethod(c, ci, "ToTable", 1, &isDictionary, &toTableBody);
}

size_t enumeratedCount(const EnumeratorBox& e) {
    // Enumerators over keys or values carry the dictionary's operations, so they are counted as
    // dictionaries.
    return countOf(e.kind == Kind::List ? Kind::List : Kind::Dictionary, e.ops, e.obj.get());
}

void bindEnumeratorMembers(Context& c, ClassInfo& ci) {
    addStackProperty(c, ci, "Current", &isEnumerator, [](Context& c, lua_State* L, int self) {
        auto* e = ourUserdata<EnumeratorBox>(L, self);
        size_t n = enumeratedCount(*e);
        // The second test covers both an enumerator past the end and a container that shrank:
        // standing on the third entry (next is 3), a drop to two entries makes Current nil.
        if (e->next == 0 || e->next > n) lua_pushnil(L);
        else pushEntry(c, L, e->kind, e->ops, e->obj, e->next - 1);
    });
    addStackMethod(c, ci, "MoveNext", 1, &isEnumerator, [](Context&, lua_State* L) {
        auto* e = ourUserdata<EnumeratorBox>(L, 1);
        size_t n = enumeratedCount(*e);
        // With two entries, successive calls set next to 1, 2 and 3 and answer true, true, false.
        // Further calls leave it at 3 and keep answering false.
        if (e->next < n) ++e->next;
        else e->next = n + 1;  // past the end: Current is nil from here on
        lua_pushboolean(L, e->next <= n);
        return 1;
    });
    addStackMethod(c, ci, "Reset", 1, &isEnumerator, [](Context&, lua_State* L) {
        // Back before the first entry: Current is nil until MoveNext is called again.
        ourUserdata<EnumeratorBox>(L, 1)->next = 0;
        return 0;
    });
}

// An entry whose dictionary has shrunk since reads as nil.
void bindPairMembers(Context& c, ClassInfo& ci) {
    addStackProperty(c, ci, "Key", &isPair, [](Context& c, lua_State* L, int self) {
        auto* p = ourUserdata<PairBox>(L, self);
        // Read from the dictionary on each access, not stored when the pair was made.
        if (p->index < p->ops->count(p->obj.get())) p->ops->key(c, L, p->obj.get(), p->index);
        else lua_pushnil(L);
    });
    addStackProperty(c, ci, "Value", &isPair, [](Context& c, lua_State* L, int self) {
        auto* p = ourUserdata<PairBox>(L, self);
        if (p->index < p->ops->count(p->obj.get())) p->ops->value(c, L, p->obj.get(), p->index);
        else lua_pushnil(L);
    });
}

}  // namespace

// The ops pointer doubles as the element type's identity, compared by address in the cache and in
// listAt, so a list must be pushed and read back with the same ListOps object.
void pushList(Context& c, lua_State* L, std::shared_ptr<void> list, const ListOps* ops) {
    pushCollection(c, L, std::move(list), ops, Kind::List, true);
}

void pushDictionary(Context& c, lua_State* L, std::shared_ptr<void> dict, const DictionaryOps* ops) {
    pushCollection(c, L, std::move(dict), ops, Kind::Dictionary, true);
}

std::shared_ptr<void> listAt(lua_State* L, int idx, const ListOps* ops) {
    auto* b = ourUserdata<CollectionBox>(L, idx);
    // A list with other operations gives null just like a value that is no list, so a caller may
    // cast the result to the container type that belongs to ops.
    return b && b->kind == Kind::List && b->ops == ops ? b->obj : nullptr;
}

std::shared_ptr<void> dictionaryAt(lua_State* L, int idx, const DictionaryOps* ops) {
    auto* b = ourUserdata<CollectionBox>(L, idx);
    // The kind test matters here: a Keys or Values view has the same ops and object as its
    // dictionary and would otherwise pass for it.
    return b && b->kind == Kind::Dictionary && b->ops == ops ? b->obj : nullptr;
}

ClassInfo* collectionClassOf(Context& c, lua_State* L, int idx) {
    // Lists and dictionaries share the CollectionBox test, so the kind picks the class. Values
    // that are none of these boxes give null.
    if (auto* b = toCollection(L, idx)) {
        switch (b->kind) {
            case Kind::List: return c.listClass;
            case Kind::Dictionary: return c.dictionaryClass;
            default: return c.readOnlyClass;
        }
    }
    if (isEnumerator(c, L, idx)) return c.enumeratorClass;
    if (isPair(c, L, idx)) return c.pairClass;
    return nullptr;
}

// The classes, in their order under System.Collections (state creation).
void bindCollectionClasses(Registry& r) {
    // The Context receives each class and its metatable reference. The push functions read those
    // references, so this has to run before the first container is pushed.
    Context& c = r.context();
    lua_State* L = c.L;
    // Defined before List, which needs it as its base.
    ClassInfo& readOnly = collectionClass(r, "System.Collections.ReadOnlyCollection", typeId<CollectionBox>(),
                                          typeid(CollectionBox), nullptr, &boxGc<CollectionBox>);
    c.readOnlyClass = &readOnly;
    c.readOnlyMeta = readOnly.metatable;
    bindReadOnlyMembers(c, readOnly);

    ClassInfo& list = collectionClass(r, "System.Collections.List", typeId<ListBox>(), typeid(ListBox), &readOnly,
                                      &boxGc<ListBox>);
    c.listClass = &list;
    c.listMeta = list.metatable;
    bindListMembers(c, list);

    ClassInfo& dict = collectionClass(r, "System.Collections.Dictionary", typeId<DictionaryBox>(),
                                      typeid(DictionaryBox), nullptr, &boxGc<DictionaryBox>);
    c.dictionaryClass = &dict;
    c.dictionaryMeta = dict.metatable;
    bindDictionaryMembers(c, dict);

    // __tostring is passed here instead of through setPlain because pairToString needs the Context
    // to push the key and the value.
    ClassInfo& pair = defineValueClass(r, "System.Collections.KeyValuePair", typeId<PairBox>(), typeid(PairBox),
                                       nullptr, nullptr, nullptr, {{"__tostring", &pairToString}});
    setPlain(L, pair, {{"__gc", &boxGc<PairBox>}});
    c.pairClass = &pair;
    c.pairMeta = pair.metatable;
    bindPairMembers(c, pair);

    ClassInfo& e = defineValueClass(r, "System.Collections.Enumerator", typeId<EnumeratorBox>(),
                                    typeid(EnumeratorBox), nullptr, nullptr, nullptr, {});
    // enumeratorToString uses no Context, so it can be set as a plain function together with __gc.
    setPlain(L, e, {{"__gc", &boxGc<EnumeratorBox>}, {"__tostring", &enumeratorToString}});
    c.enumeratorClass = &e;
    c.enumeratorMeta = e.metatable;
    bindEnumeratorMembers(c, e);
}

}  // namespace moon::vellum::detail
