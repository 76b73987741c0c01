// Generated refused calls over every registry entry, checked against the registry's texts.
#include "vellum/registry_probe.h"

#include <regex>
#include <set>

#include "engine/object.h"
#include "vellum/base_types.h"
#include "vellum/collections.h"
#include "vellum/registry.h"
#include "vellum/registry_listing.h"
#include "vellum/state.h"

namespace moon::vellum {
namespace {
// Containers of the probe's own, shown as a list and a dictionary.
struct ProbeList {
    std::vector<int> items{1, 2, 3};
};
struct ProbeDictionary {
    std::vector<std::pair<std::string, int>> items{{"a", 1}, {"b", 2}};
};
}  // namespace

// These specialisations stand outside the unnamed namespace because a template can only be
// specialised in a namespace that encloses it. The references returned by at, keyAt and valueAt
// point into the container and hold only while its vector is unchanged.
template <>
struct ListTraits<ProbeList> {
    static size_t count(const ProbeList& l) { return l.items.size(); }
    static const int& at(const ProbeList& l, size_t i) { return l.items[i]; }
};
template <>
struct DictionaryTraits<ProbeDictionary> {
    using Key = std::string;
    static size_t count(const ProbeDictionary& d) { return d.items.size(); }
    static const std::string& keyAt(const ProbeDictionary& d, size_t i) { return d.items[i].first; }
    static const int& valueAt(const ProbeDictionary& d, size_t i) { return d.items[i].second; }
    // The result is a position that keyAt and valueAt take, or nullopt when the key is absent.
    static std::optional<size_t> find(const ProbeDictionary& d, const std::string& key) {
        for (size_t i = 0; i < d.items.size(); ++i)
            if (d.items[i].first == key) return i;
        return std::nullopt;
    }
};

namespace {

using detail::ClassInfo;
using detail::Context;
using detail::Function;
using detail::Property;

// "A.B.f" gives "A.B"; a name without a dot gives an empty owner. probeFunction compares the
// result with class names.
std::string ownerOf(const std::string& name) {
    auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(0, dot);
}

// Tells whether a message is one of the registry's own refusals. The three patterns must match the
// whole message, the two fixed texts must end in exactly this name, and the remaining phrases may
// stand anywhere in it. A new refusal text has to be added here, or the probe reports it as an
// unexpected error.
bool registryText(const std::string& m, const std::string& name) {
    static const std::regex expected("^.+ expected, got .+$");
    static const std::regex nilIndex("^attempt to index .+ on a nil value$");
    static const std::regex noOverload("^no overload for method takes '[0-9]+' arguments$");
    return std::regex_match(m, expected) || std::regex_match(m, nilIndex) || std::regex_match(m, noOverload) ||
           m == "invalid arguments to method: " + name || m == "invalid arguments to ctor method: " + name ||
           m.find(" is not a component class") != std::string::npos ||
           m.find(" is read-only") != std::string::npos || m.find(" out of range ") != std::string::npos ||
           m.find("invalid UInt64 text") != std::string::npos;
}

// A xorshift generator with a fixed seed, so a repeated run draws the same sequence and a reported
// problem can be reproduced. The state must not be zero, since zero only yields zero.
struct Rng {
    uint32_t x = 2463534242u;
    uint32_t next() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
};

// The probe's working set: the palette of script values (a table at `palette`, its size `size`),
// the objects made, and the tallies.
struct Probe {
    Probe(Context& ctx, lua_State* state, const ProbeOptions& o, ProbeResult& r) : c(ctx), L(state), opt(o), out(r) {}
    Context& c;
    lua_State* L;
    const ProbeOptions& opt;
    ProbeResult& out;
    Rng rng;
    // palette, assign and read are absolute stack indices set by probeRegistry, so what lies at or
    // below them must stay in place while the probe runs.
    int palette = 0;
    // Kept by hand because the palette contains nil, which makes the length Lua reports for a
    // table unreliable.
    int size = 0;
    int assign = 0;  // local t, k, v = ...; t[k] = v
    int read = 0;    // local t, k = ...; return t[k]
    std::map<const Function*, int> refusedCalls;
    std::map<const Property*, int> refusedSets;
    std::map<ClassInfo*, int> liveIndex;  // palette index of a live object of the class
    std::vector<std::pair<ClassInfo*, int>> dead;  // palette index of a destroyed component

    void add(int idx) {  // appends the value at idx to the palette
        lua_pushvalue(L, idx);
        // The index is raised first, so right after the call size is the new value's own index,
        // and callers read it there.
        lua_rawseti(L, palette, ++size);
    }

    void counted(const std::string& owner) {
        ++out.calls;
        ++out.perClass[owner];
    }

    // Calls the closure at `fn` with the k values above it, protected; the message or "".
    bool callFails(int k, std::string& message) {
        // With LUA_MULTRET a success leaves all results on the stack, a failure just the error
        // value. Callers restore the stack themselves.
        int rc = lua_pcall(L, k, LUA_MULTRET, 0);
        if (rc == 0) return false;
        message = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(not a text)";
        return true;
    }

    // Calls f with args (palette indices; 0 = the value `self`) unless they would be accepted.
    void tryCall(Function& f, const std::vector<int>& args, const char* why) {
        int base = lua_gettop(L);
        lua_pushlightuserdata(L, &f);
        lua_pushcclosure(L, &detail::trampoline, 1);
        for (int a : args) lua_rawgeti(L, palette, a);
        // fits gets a thread whose stack holds the arguments alone, at 1 to k. On L the closure is
        // at base + 1 and the arguments start at base + 2; popping the thread afterwards leaves
        // them ready for lua_pcall.
        lua_State* T = lua_newthread(L);
        for (size_t i = 0; i < args.size(); ++i) lua_pushvalue(L, base + 2 + int(i));
        lua_xmove(L, T, int(args.size()));
        bool fits = f.fits(c, T);
        lua_pop(L, 1);
        // Arguments that fit are dropped without a call, because calling would run the bound
        // function for real. Only refusals are counted.
        if (fits) {
            lua_settop(L, base);
            return;
        }
        counted(ownerOf(f.name()));
        ++refusedCalls[&f];
        int k = int(args.size());
        std::string m;
        std::string what = f.name() + " with " + std::to_string(k) + " arguments (" + why + "): ";
        if (!callFails(k, m)) {
            out.problems.push_back(what + "accepted refused arguments");
        } else {
            int arity = f.arity();
            bool ok = false;
            // The expected text depends on the kind. A Single function with arity 2 called with 3
            // arguments must give exactly the no-overload message for 3; with the right count, or
            // an arity below zero, any registry text will do. Overloaded functions and
            // constructors give one text whatever the count.
            switch (f.kind()) {
                case Function::Kind::Single:
                    ok = (arity >= 0 && k != arity) ? m == msg::format(msg::kNoOverload, k) : registryText(m, f.name());
                    break;
                case Function::Kind::Overloaded: ok = m == std::string(msg::kInvalidArguments) + f.name(); break;
                case Function::Kind::Constructor: ok = m == std::string(msg::kInvalidCtorArguments) + f.name(); break;
                case Function::Kind::Other: ok = registryText(m, f.name()); break;
            }
            if (!ok) out.problems.push_back(what + "unexpected error: " + m);
        }
        lua_settop(L, base);
    }

    // Indices run from 1 to size: with 24 values the remainder is 0 to 23 and the result 1 to 24.
    // size must not be zero.
    int pick() { return int(1 + rng.next() % uint32_t(size)); }

    void probeFunction(Function& f, const std::vector<int>& callbacks) {
        int arity = f.arity();
        // Goes one past the larger of arity and 2, so too many arguments are tried as well: arity
        // 5 gives counts 0 to 6, and an arity below 3 gives 0 to 3.
        int maxCount = std::max(arity, 2) + 1;
        for (int k = 0; k <= maxCount; ++k) {
            int rounds = k == 0 ? 1 : opt.tuplesPerCount;
            for (int r = 0; r < rounds; ++r) {
                std::vector<int> args;
                for (int i = 0; i < k; ++i) args.push_back(pick());
                tryCall(f, args, "random");
            }
        }
        if (arity < 1) return;
        // Every callback object at every position: one of another declared type of the same
        // signature must be refused like any other wrong kind.
        for (int cb : callbacks)
            for (int p = 0; p < arity; ++p) {
                std::vector<int> args;
                for (int i = 0; i < arity; ++i) args.push_back(i == p ? cb : pick());
                tryCall(f, args, "callback");
            }
        // The object of an instance function: a live one of its class with refused arguments.
        std::string cls = ownerOf(f.name());
        for (auto& [ci, idx] : liveIndex) {
            if (ci->name != cls) continue;
            for (int r = 0; r < opt.tuplesPerCount; ++r) {
                std::vector<int> args{idx};
                for (int i = 1; i < arity; ++i) args.push_back(pick());
                tryCall(f, args, "live object");
            }
        }
    }

    // Assigns every refused palette value to the property named `name` of the value at `target`
    // (a class table or a live object).
    void probeAssignments(int target, const std::string& owner, const std::string& name, Property& p) {
        for (int i = 1; i <= size; ++i) {
            lua_rawgeti(L, palette, i);
            // The property is asked first, and a value it accepts is not assigned, so the probe
            // tests refusals without setting variables to palette values.
            bool accepted = p.accepts(c, L, lua_gettop(L));
            lua_pop(L, 1);
            if (accepted) continue;
            counted(owner);
            ++refusedSets[&p];
            // Runs the assignment as a script chunk, so it takes the metamethod path a script
            // would.
            lua_pushvalue(L, assign);
            lua_pushvalue(L, target);
            lua_pushlstring(L, name.data(), name.size());
            lua_rawgeti(L, palette, i);
            std::string what = owner + "." + name + " = value " + std::to_string(i) + ": ";
            std::string m;
            if (!callFails(3, m)) {
                out.problems.push_back(what + "accepted a refused value");
            } else {
                if (!registryText(m, name)) out.problems.push_back(what + "unexpected error: " + m);
                lua_pop(L, 1);
            }
        }
    }

    void probeStatics() {
        for (detail::TableInfo& t : c.tables) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, t.ref);
            int table = lua_gettop(L);
            lua_rawgeti(L, LUA_REGISTRYINDEX, t.statics);
            int statics = lua_gettop(L);
            // Collected before any assignment, because lua_next needs the table and its own key
            // undisturbed while it walks.
            std::vector<std::pair<std::string, Property*>> props;
            lua_pushnil(L);
            while (lua_next(L, statics)) {
                props.emplace_back(lua_tostring(L, -2), static_cast<Property*>(lua_touserdata(L, -1)));
                lua_pop(L, 1);
            }
            for (auto& [name, p] : props) probeAssignments(table, t.path, name, *p);
            lua_settop(L, table - 1);
        }
    }

    // Own members come first, then those of each base. A name defined at two levels appears twice,
    // and the pointers lead into the slots, so they last only while those stay unchanged.
    static std::vector<std::pair<std::string, const ClassInfo::Member*>> membersOf(ClassInfo& ci) {
        std::vector<std::pair<std::string, const ClassInfo::Member*>> m;
        for (ClassInfo* k = &ci; k; k = k->base)
            for (auto& [key, member] : k->members().slots)
                if (key) m.emplace_back(static_cast<const char*>(key), &member);
        return m;
    }

    void probeInstanceVariables() {
        for (auto& [ci, idx] : liveIndex) {
            lua_rawgeti(L, palette, idx);
            int obj = lua_gettop(L);
            for (auto& [name, m] : membersOf(*ci))
                if (m->prop) probeAssignments(obj, ci->name, name, *m->prop);
            lua_settop(L, obj - 1);
        }
    }

    // Every member of a destroyed component, read, assigned and called, is a nil-value error.
    void probeDead() {
        for (auto& [ci, idx] : dead) {
            for (auto& [name, m] : membersOf(*ci)) {
                std::string want = msg::format(msg::kNilIndex, name);
                std::string what = ci->name + "." + name + " of a destroyed object: ";
                // Expects the function and its n arguments on the stack. It counts the call and
                // notes a problem unless the error text matches exactly; the caller clears what is
                // left.
                auto check = [&](int n, const char* how) {
                    counted(ci->name);
                    std::string got;
                    if (!callFails(n, got)) out.problems.push_back(what + how + " succeeded");
                    else if (got != want) out.problems.push_back(what + how + ": " + got);
                };
                int base = lua_gettop(L);
                if (m->prop) {
                    lua_pushvalue(L, read);
                    lua_rawgeti(L, palette, idx);
                    lua_pushlstring(L, name.data(), name.size());
                    check(2, "read");
                    lua_settop(L, base);
                    lua_pushvalue(L, assign);
                    lua_rawgeti(L, palette, idx);
                    lua_pushlstring(L, name.data(), name.size());
                    lua_pushnil(L);
                    check(3, "assigned");
                    lua_settop(L, base);
                } else if (m->fn != LUA_NOREF) {
                    lua_rawgeti(L, LUA_REGISTRYINDEX, m->fn);
                    auto* f = static_cast<Function*>(nullptr);
                    if (lua_getupvalue(L, -1, 1)) {
                        f = static_cast<Function*>(lua_touserdata(L, -1));
                        lua_pop(L, 1);
                    }
                    int fn = lua_gettop(L);
                    // The count of a form that takes optional arguments is found by trying.
                    int arity = f && f->arity() > 0 ? f->arity() : 1;
                    // With a positive arity one count is tried. Otherwise counts from 1 to 5 are
                    // tried until the refusal is about something other than the count: a function
                    // taking 3 is turned down at 1 and 2 and checked at 3. At 5 the result is
                    // checked either way.
                    for (int n = arity; n <= (f && f->arity() > 0 ? arity : 5); ++n) {
                        lua_pushvalue(L, fn);
                        lua_rawgeti(L, palette, idx);
                        for (int i = 1; i < n; ++i) lua_pushnil(L);
                        std::string got;
                        bool countRefused = callFails(n, got) && got == msg::format(msg::kNoOverload, n);
                        lua_settop(L, fn);
                        if (countRefused && n < 5) continue;
                        // The trial above is not tallied, so the call is made again through check,
                        // which counts it and compares the text.
                        lua_pushvalue(L, fn);
                        lua_rawgeti(L, palette, idx);
                        for (int i = 1; i < n; ++i) lua_pushnil(L);
                        check(n, "called");
                        break;
                    }
                    if (f) ++refusedCalls[f];
                    lua_settop(L, base);
                }
            }
        }
    }

    // A live object of every class that can make one, and a destroyed one of every component.
    std::vector<engine::GameObject*> hosts;  // live objects' game objects, destroyed at the end
    void makeObjects() {
        lua_State* T = L;
        for (ClassInfo& ci : c.classes) {
            if (opt.mayCreate && !opt.mayCreate(ci.name)) continue;
            int base = lua_gettop(T);
            if (ci.component && ci.addComponent) {
                for (int round = 0; round < 2; ++round) {
                    // An object of its own, so GetComponent finds this component and no other.
                    engine::GameObject* go = engine::GameObject::Create((round == 0 ? "probe live " : "probe dead ") + ci.name);
                    // Recorded before addComponent runs, so the host is destroyed at the end even
                    // if that throws or returns null.
                    if (round == 0) hosts.push_back(go);
                    engine::Component* k = nullptr;
                    try {
                        k = ci.addComponent(*go);
                    } catch (const std::exception& e) {
                        out.problems.push_back(ci.name + ": AddComponent threw: " + e.what());
                    }
                    if (!k) continue;
                    // The script value through the class's own push: GetComponent on the object.
                    lua_rawgeti(T, LUA_REGISTRYINDEX, ci.table->ref);
                    int cls = lua_gettop(T);
                    pushGameObject(go);
                    lua_getfield(T, -1, "GetComponent");
                    // The stack held cls, object, GetComponent; after the insert the method lies
                    // below the object, and with cls pushed again the call is
                    // object:GetComponent(cls).
                    lua_insert(T, -2);
                    lua_pushvalue(T, cls);
                    if (lua_pcall(T, 2, 1, 0) != 0 || lua_isnil(T, -1)) {
                        out.problems.push_back(ci.name + ": GetComponent after AddComponent gave nothing");
                        lua_settop(T, base);
                        continue;
                    }
                    // Stored while the component is still alive. In the second round the game
                    // object is destroyed right after, so the palette then holds the value of a
                    // destroyed component.
                    add(-1);
                    if (round == 0) {
                        liveIndex[&ci] = size;
                        ++out.liveObjects;
                    } else {
                        engine::Object::Destroy(go);
                        dead.emplace_back(&ci, size);
                        ++out.deadObjects;
                    }
                    lua_settop(T, base);
                }
            } else if (!ci.component) {
                lua_rawgeti(T, LUA_REGISTRYINDEX, ci.table->ref);
                lua_pushliteral(T, "New");
                // A raw read, so a New inherited from a base is not mistaken for this class's own.
                lua_rawget(T, -2);
                Function* f = nullptr;
                if (lua_iscfunction(T, -1) && lua_getupvalue(T, -1, 1)) {
                    f = static_cast<Function*>(lua_touserdata(T, -1));
                    lua_pop(T, 1);
                }
                // A function named New of another kind is left alone. A constructor is called
                // without arguments, and an error or nil becomes a problem.
                if (f && f->kind() == Function::Kind::Constructor) {
                    if (lua_pcall(T, 0, 1, 0) == 0 && !lua_isnil(T, -1)) {
                        add(-1);
                        liveIndex[&ci] = size;
                        ++out.liveObjects;
                    } else {
                        out.problems.push_back(ci.name + ".New() failed: " +
                                               std::string(lua_isstring(T, -1) ? lua_tostring(T, -1) : "nil"));
                    }
                }
                lua_settop(T, base);
            }
        }
    }

    void pushGameObject(engine::GameObject* go);
    // Must be set before makeObjects, which pushes game objects through it; the constructor leaves
    // it null.
    ScriptState* state = nullptr;
};

void Probe::pushGameObject(engine::GameObject* go) { state->Push(go); }

}  // namespace

ProbeResult probeRegistry(ScriptState& state, int tuplesPerCount) {
    ProbeOptions o;
    o.tuplesPerCount = tuplesPerCount;
    return probeRegistry(state, o);
}

ProbeResult probeRegistry(ScriptState& state, const ProbeOptions& options) {
    ProbeResult out;
    // Runs first, so functions, tables and classes of deferred entries exist before the probe
    // walks them.
    forceDeferredEntries(state);
    lua_State* L = state.L();
    Context& c = state.context();
    int top = lua_gettop(L);
    Probe p(c, L, options, out);
    p.state = &state;

    // Value 1 is nil and there are 12 in all; p.size below repeats that count by hand and must
    // change with the list. System.UInt64 has to be registered already, because lua_call does not
    // catch an error.
    const char* values =
        "return {nil, 0, -1, 2.5, '', 'text', true, false, {}, function() end,"
        " System.UInt64.New(1), coroutine.create(function() end)}";
    luaL_loadstring(L, values);
    lua_call(L, 0, 1);
    p.palette = lua_gettop(L);
    p.size = 12;
    luaL_loadstring(L, "local t, k, v = ...; t[k] = v");
    p.assign = lua_gettop(L);
    luaL_loadstring(L, "local t, k = ...; return t[k]");
    p.read = lua_gettop(L);

    state.Push(std::vector<uint8_t>{1, 2, 3});
    p.add(-1);
    lua_pushlightuserdata(L, &state);
    p.add(-1);
    auto* live = engine::GameObject::Create("probe live");
    auto* deadObject = engine::GameObject::Create("probe dead");
    state.Push(live);
    p.add(-1);
    state.Push(deadObject);
    p.add(-1);
    // The live game object was added just before, at this index minus one: after the 12 values,
    // the byte array and the pointer it is 15 and this one 16. The value has to be pushed before
    // Destroy, so that it refers to an object that existed.
    const int deadGameObject = p.size;
    engine::Object::Destroy(deadObject);
    lua_settop(L, p.read);

    // One callback object of every declared type, made by its creator.
    std::vector<int> callbacks;
    // Looks the creator up segment by segment and calls it with f; a missing segment gives nil,
    // not an error.
    luaL_loadstring(L, "local path, f = ... local t = _G for k in path:gmatch('[^.]+') do t = t and t[k] end "
                       "return t and t(f)");
    int make = lua_gettop(L);
    for (auto& [path, type] : c.creators) {
        lua_pushvalue(L, make);
        lua_pushlstring(L, path.data(), path.size());
        lua_pushvalue(L, make);  // any function will do
        if (lua_pcall(L, 2, 1, 0) == 0 && !lua_isnil(L, -1)) {
            p.add(-1);
            callbacks.push_back(p.size);
        }
        lua_settop(L, make);
    }
    // Values of the layer's own kinds: a list and a dictionary with an enumerator, an entry and a
    // key collection, the null object and a class table. With the byte array and the callbacks
    // above they are the live objects of the layer's value classes.
    state.Push(std::make_shared<ProbeList>());
    state.Push(std::make_shared<ProbeDictionary>());
    // MoveNext has to come before Current is read, so that the enumerator stands on the first
    // entry.
    luaL_loadstring(L, "local l, d = ... local de = d:GetEnumerator() de:MoveNext() "
                       "return l, d, l:GetEnumerator(), de.Current, d.Keys, System.NullObject.Value, System.Object");
    lua_insert(L, -3);
    if (lua_pcall(L, 2, 7, 0) != 0) {
        out.problems.push_back(std::string("the layer's values: ") + lua_tostring(L, -1));
        lua_pop(L, 1);
    } else {
        // Seven results lie on top, so with the top at 30 they are at 24 to 30. add leaves the
        // stack as it was, so the indices hold through the loop.
        int first = lua_gettop(L) - 6;
        for (int i = first; i < first + 7; ++i) p.add(i);
        lua_settop(L, first - 1);
    }
    p.makeObjects();
    // Gives value classes a live object from the palette. Values with a box are skipped, and
    // emplace keeps an index that makeObjects already stored.
    for (int i = 1; i <= p.size; ++i) {
        lua_rawgeti(L, p.palette, i);
        if (!detail::toBox(c, L, -1))
            if (ClassInfo* k = detail::valueClass(c, L, lua_gettop(L))) p.liveIndex.emplace(k, i);
        lua_pop(L, 1);
    }
    if (auto it = c.classByType.find(typeid(engine::GameObject)); it != c.classByType.end())
        p.liveIndex[it->second] = deadGameObject - 1;
    // makeObjects puts only components in dead, so the destroyed game object is added by hand for
    // probeDead.
    if (auto it = c.classByType.find(typeid(engine::GameObject)); it != c.classByType.end())
        p.dead.emplace_back(it->second, deadGameObject);

    // Functions registered while probing are probed too.
    for (size_t i = 0; i < c.functions.size(); ++i) p.probeFunction(*c.functions[i], callbacks);
    p.probeStatics();
    p.probeInstanceVariables();
    p.probeDead();

    // A function whose drawn arguments all fitted has had no refused call and ends up in
    // uncovered.
    for (size_t i = 0; i < c.functions.size(); ++i)
        if (!p.refusedCalls.count(c.functions[i].get())) out.uncovered.push_back(c.functions[i]->name());
    for (detail::TableInfo& t : c.tables) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, t.statics);
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            if (!p.refusedSets.count(static_cast<Property*>(lua_touserdata(L, -1))))
                out.uncovered.push_back(t.path + "." + lua_tostring(L, -2));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    // Instance variables are probed only through a live object, so classes with variables of their
    // own and no entry in liveIndex are named in noObject.
    for (ClassInfo& ci : c.classes) {
        bool hasVariables = false;
        for (auto& [key, m] : ci.members().slots) hasVariables |= key && m.prop;
        if (hasVariables && !p.liveIndex.count(&ci)) out.noObject.push_back(ci.name);
    }
    lua_settop(L, top);
    // The objects are destroyed only now, since the calls above needed them alive.
    engine::Object::Destroy(live);
    for (auto* go : p.hosts) engine::Object::Destroy(go);
    return out;
}

}  // namespace moon::vellum
