// Per-state data behind every conversion, bound call and callback: the class table, the
// weak identity cache, the userdata kinds and the queue of references dropped by the host.
// The data model only: calls across the boundary go through trampoline.h. Internal to the
// binding layer; binding files use registry.h.
#pragma once

#include <lua.hpp>

#include <cstdint>
#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace moon::engine {
class Object;
class Component;
class GameObject;
}  // namespace moon::engine

namespace moon::vellum {
class Registry;
struct PrecompiledChunk;
class CompileCache;
}

namespace moon::vellum::detail {

struct Context;

// Small dense ids for C++ types, so a state finds its entry for a type by index.
int nextTypeId();
template <typename T>
int typeId() {
    static const int id = nextTypeId();
    return id;
}

// What keeps a boxed host object alive, and how its liveness is checked.
// The two kinds that are always live come first, so telling them apart is one comparison.
enum class Life : uint8_t {
    Shared,  // owned by the box (created by New or handed over by value / shared pointer)
    Raw,     // host-owned, guaranteed by the host to outlive the state
    Weak,    // host-owned through a shared pointer; gone when it expires
    Engine,  // an engine object; gone once destroyed (checked by instance id)
};

// The layer's userdata kinds start with a magic number and have a fixed size, which tells them
// from other libraries' userdata (and from light user data, whose length is 0) without a lookup.
template <typename T>
T* ourUserdata(lua_State* L, int idx) {
    void* p = lua_touserdata(L, idx);
    if (!p || lua_objlen(L, idx) != sizeof(T)) return nullptr;
    auto* t = static_cast<T*>(p);
    return t->magic == T::kMagic ? t : nullptr;
}

// The full userdata behind every host object value. Every fresh handle a script drops is one of
// these for the collector to sweep and finalize, so it is kept small: the owner and the weak
// pointer share one place, as a box holds one or the other (by its life), never both.
struct Box {
    static constexpr uint32_t kMagic = 0x756d4f42u;
    uint32_t magic = kMagic;
    Life life = Life::Raw;
    // In the identity cache (keyed by ptr) or not yet: a fresh handle enters it only when the
    // host is first given its object back (enterCache).
    bool cached = true;
    void* ptr = nullptr;            // as a pointer to cls's C++ type
    struct ClassInfo* cls = nullptr;
    uint64_t id = 0;                // engine instance id (Life::Engine)
    union {
        std::shared_ptr<void> strong;  // Life::Shared and Life::Engine: the owner, when one was given
        std::weak_ptr<void> weak;      // Life::Weak
    };

    // A box of this life; its owner or weak pointer is set by the one who pushes it.
    explicit Box(Life l) : life(l) {
        if (l == Life::Weak) new (&weak) std::weak_ptr<void>();
        else new (&strong) std::shared_ptr<void>();
    }
    ~Box() {
        if (life == Life::Weak) weak.~weak_ptr();
        else strong.~shared_ptr();
    }
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;
};
static_assert(sizeof(Box) == 48, "a handle's userdata is one small block");

// The live object behind a box, or none when it is gone. Same test in every build.
void* livePtrSlow(const Box& b);
// Owned by its box or kept by the host: live for as long as the box is.
inline bool alwaysLive(const Box& b) { return b.life <= Life::Raw; }
inline void* livePtr(const Box& b) { return alwaysLive(b) ? b.ptr : livePtrSlow(b); }

// A variable entry (instance or class-wide). get pushes one value. `box` is the object at
// `self` when the caller has already resolved it (else none).
struct Property {
    virtual ~Property() = default;
    virtual void get(Context& c, lua_State* L, int self, struct Box* box) = 0;
    virtual void set(Context& c, lua_State* L, int self, int value, struct Box* box) = 0;
    // Would set() accept the value at idx (the object aside)?
    virtual bool accepts(Context&, lua_State*, int) { return true; }
    std::string name;
    bool writable = false;
    // A data member of number or boolean kind read and written in place, for an object of
    // `owner` itself that is owned or host-kept (so live): the get cannot fail, and the set
    // answers false for a value that does not fit, which the checked path then reports.
    ClassInfo* owner = nullptr;
    // fastGet pushes the value and answers 1, the count of values an __index returns.
    int (*fastGet)(const Property&, lua_State*, void* obj) = nullptr;
    bool (*fastSet)(const Property&, lua_State*, int value, void* obj) = nullptr;
    // For a number member, the write of a number already read (fastSet's own second half): it
    // touches no script state, so the access path reads the value itself.
    void (*setNumber)(const Property&, void* obj, lua_Number n) = nullptr;
};

// A bound callable; every one is called through the one trampoline (trampoline.h).
struct Function {
    virtual ~Function() {
        if (slot) *slot = nullptr;
    }
    // Reads its arguments from the stack, pushes its results and returns their count; reports
    // failures by throwing.
    virtual int call(Context& c, lua_State* L) = 0;

    // What the registry's bad-input probe needs to know: how calls are checked, the script
    // argument count of a single form (-1 when it varies) and whether the arguments on the
    // stack would be accepted (a call that fits is never made by the probe).
    enum class Kind : uint8_t { Single, Overloaded, Constructor, Other };
    virtual Kind kind() const { return Kind::Other; }
    virtual int arity() const { return -1; }
    virtual bool fits(Context&, lua_State*) { return true; }
    // A callback type's creator answers the type it makes (0 for every other function).
    virtual int creatorType() const { return 0; }

    Context* ctx = nullptr;
    // Where it is found, for messages: the unqualified name in the table at `owner` (a path the
    // context keeps), made into "Table.path.member" only when a message needs it.
    const std::string* owner = nullptr;
    std::string member;
    std::string name() const { return owner && !owner->empty() ? *owner + "." + member : member; }
    lua_CFunction entry = nullptr;  // its trampoline (the generic one when none)
    Function** slot = nullptr;      // its direct slot, freed when it goes
};

struct ClassInfo {
    Context* ctx = nullptr;
    std::string name;  // script name, e.g. "Misc.INFO"
    std::type_index type = typeid(void);
    ClassInfo* base = nullptr;
    void* (*toBase)(void*) = nullptr;  // this class's pointer to its base's
    bool engineObject = false;         // engine equality and liveness
    bool component = false;
    // Handles: objects the host reaches only through shared pointers and never through a weak
    // or raw pointer of its own, so one pushed by its only owner is new to scripts (no cache
    // lookup) and needs a cache entry only once the host is given it back.
    bool handles = false;
    int metatable = LUA_NOREF;  // instance metatable, made with the first script value (instanceMetatable)
    // Instance functions and variables by the address of the name's (pinned, interned) script
    // string: a member lookup is one pointer hash, no stack traffic.
    struct Member {
        int fn = LUA_NOREF;  // method closure
        Property* prop = nullptr;
        // The property's in-place accessors and their owner, copied here: a hot read or write
        // finds all it needs in the slot its name led to.
        ClassInfo* owner = nullptr;
        int (*fastGet)(const Property&, lua_State*, void* obj) = nullptr;
        bool (*fastSet)(const Property&, lua_State*, int value, void* obj) = nullptr;
        void (*setNumber)(const Property&, void* obj, lua_Number n) = nullptr;
    };
    // Open addressing over a power-of-two table; names are never removed.
    struct MemberTable {
        std::vector<std::pair<const void*, Member>> slots;
        size_t count = 0;
        size_t mask = 0;  // slots.size() - 1, kept so a lookup reads no vector bounds
        static size_t hash(const void* k) {
            return size_t((reinterpret_cast<uintptr_t>(k) >> 4) * 0x9E3779B97F4A7C15ull);
        }
        // The slot a key's probe starts at (none while the table is empty): the member access
        // fast path looks there only and leaves every other case to find().
        const std::pair<const void*, Member>* home(const void* k) const {
            return count ? slots.data() + (hash(k) & mask) : nullptr;
        }
        const Member* find(const void* k) const {
            if (!count) return nullptr;
            const std::pair<const void*, Member>* s = slots.data();
            for (size_t i = hash(k) & mask;; i = (i + 1) & mask) {
                if (s[i].first == k) return &s[i].second;
                if (!s[i].first) return nullptr;
            }
        }
        Member& insert(const void* k) {
            if ((count + 1) * 2 > slots.size()) {
                std::vector<std::pair<const void*, Member>> old(std::max<size_t>(16, slots.size() * 2));
                old.swap(slots);
                mask = slots.size() - 1;
                count = 0;
                for (auto& [key, m] : old)
                    if (key) insert(key) = m;
            }
            size_t i = hash(k) & mask;
            while (slots[i].first && slots[i].first != k) i = (i + 1) & mask;
            if (!slots[i].first) {
                slots[i].first = k;
                ++count;
            }
            return slots[i].second;
        }
    };
    MemberTable byName;
    // Members defined while no script value of the class exists yet wait here, in order: their
    // names are interned and their closures made when a lookup first needs them (members()),
    // so a class that scripts never make an object of costs no script strings at start-up.
    struct PendingMember {
        std::string name;
        Function* fn = nullptr;  // owned by the context
        Property* prop = nullptr;
    };
    std::vector<PendingMember> pendingMembers;
    // The member table with every member defined so far in place.
    MemberTable& members() {
        if (!pendingMembers.empty()) [[unlikely]]
            placePendingMembers();
        return byName;
    }
    void placePendingMembers();  // registry.cpp
    struct TableInfo* table = nullptr;  // the class table
    std::function<engine::Component*(engine::GameObject&)> addComponent;
    std::function<engine::Component*(engine::GameObject&)> getComponent;
    std::function<bool(void*)> waitDone;
    std::function<std::string(void*)> toString;
};

// A module or class table made by the registry.
struct TableInfo {
    std::string path;  // dotted script path
    int ref = LUA_NOREF;
    int statics = LUA_NOREF;  // name -> light userdata (Property*): class-wide variables, constants
    ClassInfo* cls = nullptr;
    std::map<std::string, std::function<void(Registry&)>, std::less<>> lazy;  // registered on first use
};

// Shared with references and callback bindings, which may outlive the state and may be
// dropped on any thread; only the drop queue is touched off the main thread.
struct Core {
    std::mutex mutex;
    std::vector<int> pending;  // registry refs waiting for the release step
    bool closed = false;
    Context* ctx = nullptr;  // main thread only; none once the state is disposed
    std::thread::id mainThread;
    const void* mainMark = nullptr;  // the main thread's threadMark address

    // Any thread: queues a registry reference for the next release step.
    void drop(int ref);
    // Main thread: releases every queued reference (the per-frame release step).
    void releasePending();
    // One byte per thread: its address tells threads apart without a library call.
    static inline thread_local char threadMark = 0;
    bool onMainThread() const { return &threadMark == mainMark; }
};

// One binding of a script function (and optional self table) to host callbacks. Callbacks
// made from the same function (and self) share it; it lives while a callback uses it.
struct Binding {
    std::shared_ptr<Core> core;
    int fn = LUA_NOREF;
    int self = LUA_NOREF;
    ~Binding();
};

struct Context {
    lua_State* L = nullptr;        // main thread
    lua_State* current = nullptr;  // the thread whose host call is running (callbacks use it)
    std::shared_ptr<Core> core;
    int cache = LUA_NOREF;       // weak-valued: identity key -> host object userdata
    int arrayCache = LUA_NOREF;  // weak-valued: vector address -> host array userdata
    int traceback = LUA_NOREF;   // the error handler that adds the traceback
    int uint64Meta = LUA_NOREF;
    // The field names of vectors and colours (x, y, z, r, g, b, a), made once: a push sets each
    // field raw through its kept string instead of interning the name again.
    int fieldNames[7] = {LUA_NOREF, LUA_NOREF, LUA_NOREF, LUA_NOREF, LUA_NOREF, LUA_NOREF, LUA_NOREF};

    std::vector<ClassInfo*> classById;  // by typeId
    std::unordered_map<std::type_index, ClassInfo*> classByType;
    std::deque<ClassInfo> classes;
    std::deque<TableInfo> tables;
    std::unordered_map<const void*, TableInfo*> tableByPtr;
    std::vector<std::unique_ptr<Function>> functions;
    std::vector<std::unique_ptr<Property>> properties;

    int arrayMeta = LUA_NOREF;     // every host array
    int collectionCache = LUA_NOREF;  // weak-valued: container address -> list or dictionary value
    int listMeta = LUA_NOREF;         // lists
    int dictionaryMeta = LUA_NOREF;
    int enumeratorMeta = LUA_NOREF;
    int delegateMeta = LUA_NOREF;  // every host callback
    int readOnlyMeta = LUA_NOREF;  // a dictionary's keys and values
    int pairMeta = LUA_NOREF;      // a dictionary's entries
    int nullObject = LUA_NOREF;    // the one null object
    // The layer's base types (base_types.h). Every class without a base of its own derives from
    // System.Object; class tables are System.Type values.
    ClassInfo* objectClass = nullptr;
    ClassInfo* typeClass = nullptr;
    ClassInfo* arrayClass = nullptr;
    ClassInfo* delegateClass = nullptr;
    ClassInfo* readOnlyClass = nullptr;
    ClassInfo* listClass = nullptr;
    ClassInfo* dictionaryClass = nullptr;
    ClassInfo* pairClass = nullptr;
    ClassInfo* enumeratorClass = nullptr;
    ClassInfo* nullClass = nullptr;
    std::unordered_map<int, std::string> callbackNames;  // by declared callback type
    // Every creator as defined (path, declared type), and the callback bridge's entries that
    // wait while a registration run is under way: the bridge fills its table after it.
    std::vector<std::pair<std::string, int>> creators;
    std::vector<std::pair<int, std::string>> pendingBridge;
    bool bridgeDeferred = false;
    // Classes defined before their declared base (a host component whose engine base class
    // sits later in the registration order): they hang under the nearest registered ancestor
    // until the base is defined, which then takes them (registry.cpp). A registry that never
    // defines the base (a test's partial list) leaves them there.
    struct PendingBase {
        ClassInfo* cls;
        int baseId;
        void* (*toBase)(void*);
    };
    std::vector<PendingBase> pendingBases;
    // Where entries registered on first use sit, and the names of reflected classes.
    std::vector<std::string> lazyPaths;
    std::vector<std::string> reflectedNames;

    std::map<const void*, std::weak_ptr<Binding>> bindings;
    std::map<std::pair<const void*, const void*>, std::weak_ptr<Binding>> selfBindings;

    int nextRef = 0;  // where the registration's next registry reference is looked for
    // The functions that build registry metatables (registry.cpp), made on first use.
    int instanceMetaMaker = LUA_NOREF;
    int tableMetaMaker = LUA_NOREF;

    // Chunks compiled with the host (precompiled.h): a chunk loaded with one's name and text
    // loads from its byte code.
    std::vector<std::span<const PrecompiledChunk>> precompiled;
    // Byte code kept from earlier runs for the script files (compile_cache.h), when the host
    // keeps one; script files are the ones read through the locator.
    CompileCache* compileCache = nullptr;

    Registry* registry = nullptr;
    TableInfo* root = nullptr;  // where top-level names go (globals, or the reflection root)
    TableInfo* globals = nullptr;

    // Script threads waiting on an engine task (the layer's waits), by thread.
    struct Wait {
        uint64_t task = 0;
        int ref = LUA_NOREF;
    };
    std::unordered_map<const void*, Wait> waits;

    ClassInfo* classOf(int id) const { return id < int(classById.size()) ? classById[id] : nullptr; }
};

// The context of the state L belongs to (any of its threads).
Context& contextOf(lua_State* L);

// Is the value at idx the layer's null object (System.NullObject.Value)?
bool isNullObject(lua_State* L, int idx);

// Is the value at idx one of our boxes? None when not.
inline Box* toBox(Context&, lua_State* L, int idx) { return ourUserdata<Box>(L, idx); }

// The address of p as seen through `target`, or none when b's class is not target or below it.
inline void* castTo(const ClassInfo* from, const ClassInfo* target, void* p) {
    for (const ClassInfo* k = from; k; k = k->base) {
        if (k == target) return p;
        if (k->toBase) p = k->toBase(p);
    }
    return nullptr;
}

// The identity cache's box for a host object, pushed when it holds a live object of cls (or
// of a class below it); nothing is pushed otherwise. Engine objects are keyed by instance id
// (an address may be reused, an id never is), others by address.
inline bool pushCachedBox(Context& c, lua_State* L, ClassInfo* cls, const void* key, uint64_t engineId,
                          bool engine) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, c.cache);
    if (engine) lua_pushnumber(L, static_cast<lua_Number>(engineId));
    else lua_pushlightuserdata(L, const_cast<void*>(key));
    lua_rawget(L, -2);
    // The cache holds only boxes. The common hit, an object of cls itself that is owned or
    // host-kept, needs no walk up the bases and no liveness query.
    if (auto* b = static_cast<Box*>(lua_touserdata(L, -1))) {
        if ((b->cls == cls && alwaysLive(*b) && b->ptr) ||
            (castTo(b->cls, cls, b->ptr) != nullptr && livePtr(*b) != nullptr)) [[likely]] {
            lua_replace(L, -2);
            return true;
        }
    }
    lua_pop(L, 2);
    return false;
}

// The instance metatable of ci, made (with the class's waiting members) on first use (registry.cpp).
int instanceMetatable(Context& c, ClassInfo& ci);
// Pushes a new box for a host object, entered in the identity cache unless `cache` is false.
void pushNewBox(Context& c, lua_State* L, void* ptr, ClassInfo* cls, const void* key, uint64_t engineId,
                Life life, std::shared_ptr<void>&& strong, std::weak_ptr<void>&& weak, bool cache = true);

// The same for an object the box does not own (host-kept or an engine object).
void pushNewKeptBox(Context& c, lua_State* L, void* ptr, ClassInfo* cls, const void* key, uint64_t engineId, Life life);

// Pushes the script value for a host object (identity through the weak cache).
inline void pushBox(Context& c, lua_State* L, void* ptr, ClassInfo* cls, const void* key, uint64_t engineId,
                    Life life, std::shared_ptr<void> strong, std::weak_ptr<void> weak) {
    if (pushCachedBox(c, L, cls, key, engineId, life == Life::Engine)) return;
    pushNewBox(c, L, ptr, cls, key, engineId, life, std::move(strong), std::move(weak));
}

// A fresh handle's box at idx enters the identity cache (its object is about to reach the host).
void enterCacheSlow(Context& c, lua_State* L, int idx, Box& b);
inline void enterCache(Context& c, lua_State* L, int idx, Box& b) {
    if (!b.cached) [[unlikely]] enterCacheSlow(c, L, idx, b);
}

// The metamethods of the layer's own value kinds carry their context as upvalue 1: table[name] =
// that closure over f, for the table on top of the stack.
inline void setClosure(lua_State* L, Context& c, const char* name, lua_CFunction f) {
    lua_pushlightuserdata(L, &c);
    lua_pushcclosure(L, f, 1);
    lua_setfield(L, -2, name);
}
// The context of such a closure.
inline Context& upContext(lua_State* L) { return *static_cast<Context*>(lua_touserdata(L, lua_upvalueindex(1))); }

// Replaces the table on top of the stack by the value at the dotted name below it (raw
// lookups; nil when a step is missing or not a table).
void walkDottedPath(lua_State* L, std::string_view name);

}  // namespace moon::vellum::detail
