// Per-state data behind every conversion, bound call and callback: the class table, the
// weak identity cache, the userdata kinds and the queue of references dropped by the host.
// Internal to the binding layer; binding files use registry.h.
#pragma once

#include <lua.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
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
enum class Life : uint8_t {
    Shared,  // owned by the box (created by New or handed over by value / shared pointer)
    Weak,    // host-owned through a shared pointer; gone when it expires
    Engine,  // an engine object; gone once destroyed (checked by instance id)
    Raw,     // host-owned, guaranteed by the host to outlive the state
};

// The full userdata behind every host object value.
struct Box {
    void* ptr = nullptr;            // as a pointer to cls's C++ type
    struct ClassInfo* cls = nullptr;
    uint64_t id = 0;                // engine instance id (Life::Engine)
    Life life = Life::Raw;
    std::shared_ptr<void> strong;
    std::weak_ptr<void> weak;
};

// The live object behind a box, or none when it is gone. Same test in every build.
void* livePtr(const Box& b);

// A variable entry (instance or class-wide). get pushes one value.
struct Property {
    virtual ~Property() = default;
    virtual void get(Context& c, lua_State* L, int self) = 0;
    virtual void set(Context& c, lua_State* L, int self, int value) = 0;
    // Would set() accept the value at idx (the object aside)?
    virtual bool accepts(Context&, lua_State*, int) { return true; }
    std::string name;
    bool writable = false;
};

// A bound callable; every one is called through the one trampoline.
struct Function {
    virtual ~Function() = default;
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

    Context* ctx = nullptr;
    std::string name;  // "Class.function", for messages
};

struct ClassInfo {
    std::string name;  // script name, e.g. "Misc.INFO"
    std::type_index type = typeid(void);
    ClassInfo* base = nullptr;
    void* (*toBase)(void*) = nullptr;  // this class's pointer to its base's
    bool engineObject = false;         // engine equality and liveness
    bool component = false;
    int metatable = LUA_NOREF;  // instance metatable
    int members = LUA_NOREF;    // name -> function (method) or light userdata (Property*)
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

    // Any thread: queues a registry reference for the next release step.
    void drop(int ref);
    // Main thread: releases every queued reference (the per-frame release step).
    void releasePending();
    bool onMainThread() const { return std::this_thread::get_id() == mainThread; }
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
    int cache = LUA_NOREF;      // weak-valued: identity key -> userdata
    int traceback = LUA_NOREF;  // the error handler that adds the traceback
    // Userdata kinds are told apart by their environment table.
    int boxEnv = LUA_NOREF, arrayEnv = LUA_NOREF, uint64Env = LUA_NOREF, delegateEnv = LUA_NOREF;
    const void* boxEnvPtr = nullptr;
    const void* arrayEnvPtr = nullptr;
    const void* uint64EnvPtr = nullptr;
    const void* delegateEnvPtr = nullptr;
    int uint64Meta = LUA_NOREF;

    std::vector<ClassInfo*> classById;  // by typeId
    std::unordered_map<std::type_index, ClassInfo*> classByType;
    std::deque<ClassInfo> classes;
    std::deque<TableInfo> tables;
    std::unordered_map<const void*, TableInfo*> tableByPtr;
    std::vector<std::unique_ptr<Function>> functions;
    std::vector<std::unique_ptr<Property>> properties;

    int arrayMeta = LUA_NOREF;     // every host array
    int delegateMeta = LUA_NOREF;  // every host callback
    std::unordered_map<int, std::string> callbackNames;  // by typeId of the signature

    std::map<const void*, std::weak_ptr<Binding>> bindings;
    std::map<std::pair<const void*, const void*>, std::weak_ptr<Binding>> selfBindings;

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

// Is the value at idx one of our boxes / arrays / delegates? None when not.
Box* toBox(Context& c, lua_State* L, int idx);
bool hasEnv(lua_State* L, int idx, const void* env);

// The address of p as seen through `target`, or none when b's class is not target or below it.
void* castTo(const ClassInfo* from, const ClassInfo* target, void* p);

// Pushes the script value for a host object (identity through the weak cache).
void pushBox(Context& c, lua_State* L, void* ptr, ClassInfo* cls, const void* key, uint64_t engineId,
             Life life, std::shared_ptr<void> strong, std::weak_ptr<void> weak);

// A script-visible name for the kind of the value at idx ("number", "FileUtils", ...).
std::string kindName(Context& c, lua_State* L, int idx);

// Pushes a bound function as a C closure over the trampoline; the context keeps it.
void pushFunction(Context& c, lua_State* L, std::unique_ptr<Function> f);
int trampoline(lua_State* L);

// Runs body as a host call from Lua: catches every host exception, restores the running thread
// and raises the Lua error only after every C++ frame of body is gone.
int protectedCall(lua_State* L, Context& c, int (*body)(Context&, lua_State*, void*), void* data);

}  // namespace moon::vellum::detail
