// The one trampoline: every call across the script boundary passes here. From scripts into the
// host (bound functions, metamethods, the module loader) through guardedCall, which catches
// every host exception, keeps its text, leaves the handler and only then raises the Lua error,
// so no Lua error unwinds through C++ frames; in debug builds a bound function's stack balance
// is checked. From the host into scripts through pushHandler and pcallOrThrow, which add the
// traceback and turn a script error into ScriptError with the stack restored.
#pragma once

#include <lua.hpp>

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

#include "vellum/core.h"

namespace moon::vellum::detail {

// ---- scripts calling the host ------------------------------------------------------------------

// Keeps the running thread up to date across a host call, also when it unwinds.
struct CurrentThread {
    Context& c;
    lua_State* saved;
    CurrentThread(Context& ctx, lua_State* L) : c(ctx), saved(ctx.current) { c.current = L; }
    ~CurrentThread() { c.current = saved; }
    CurrentThread(const CurrentThread&) = delete;
    CurrentThread& operator=(const CurrentThread&) = delete;
};

// Inside the catch-all handler: pushes the host exception's message and returns -1. Lua's own
// errors (foreign exceptions) are rethrown untouched.
int pushFailure(lua_State* L);

// The guard: body(c, L) with the running thread set and host exceptions turned into a pushed
// message and -1. The caller raises the Lua error (raiseOnFailure) after this frame is gone.
template <typename Body>
inline int guardedCall(lua_State* L, Context& c, Body&& body) {
    CurrentThread current(c, L);
    try {
        return body(c, L);
    } catch (...) {
        return pushFailure(L);
    }
}

// The result count of a guarded call, or the Lua error for the message it pushed.
inline int raiseOnFailure(lua_State* L, int n) { return n < 0 ? lua_error(L) : n; }

// A guarded call through a plain function (metamethods, the module loader), raised on failure.
int protectedCall(lua_State* L, Context& c, int (*body)(Context&, lua_State*, void*), void* data);

// Throws when a bound function left other than top + n values on the stack.
void checkBalance(lua_State* L, int top, int n, const Function& f);

// A bound function's call, checked for stack balance in debug builds. A known type is called
// directly, not through the virtual.
template <typename Fn>
inline int callBound(Context& c, lua_State* L, Fn* f) {
#ifndef NDEBUG
    int top = lua_gettop(L);
#endif
    int n;
    if constexpr (std::is_same_v<Fn, Function>) n = f->call(c, L);
    else n = f->Fn::call(c, L);
#ifndef NDEBUG
    checkBalance(L, top, n, *f);
#endif
    return n;
}

template <typename Fn>
inline int runTrampoline(lua_State* L, Fn* f) {
    return raiseOnFailure(L, guardedCall(L, *f->ctx, [f](Context& c, lua_State* L) { return callBound(c, L, f); }));
}

// The entry of a function of any type: the Function behind the closure's upvalue.
int trampoline(lua_State* L);

// The entry of a known type: the bound function behind the closure's upvalue.
template <typename Fn>
int trampolineFor(lua_State* L) {
    return runTrampoline<Fn>(L, static_cast<Fn*>(lua_touserdata(L, lua_upvalueindex(1))));
}

// A few entries per type find their function in a static slot instead, saving the upvalue
// lookup on the hottest path; a type bound more often than that uses the upvalue form.
inline constexpr int kDirectSlots = 4;
template <typename Fn>
struct DirectSlots {
    static inline Function* slot[kDirectSlots] = {};
};
template <typename Fn, int I>
int trampolineAt(lua_State* L) {
    return runTrampoline<Fn>(L, static_cast<Fn*>(DirectSlots<Fn>::slot[I]));
}
template <typename Fn, size_t... I>
lua_CFunction directEntry(Fn* f, std::index_sequence<I...>) {
    static constexpr lua_CFunction entries[] = {&trampolineAt<Fn, int(I)>...};
    for (int i = 0; i < kDirectSlots; ++i) {
        if (!DirectSlots<Fn>::slot[i]) {
            DirectSlots<Fn>::slot[i] = f;
            f->slot = &DirectSlots<Fn>::slot[i];
            return entries[i];
        }
    }
    return &trampolineFor<Fn>;
}

// Gives a bound function its entry.
template <typename Fn>
std::unique_ptr<Function> bound(std::unique_ptr<Fn> f) {
    f->entry = directEntry(f.get(), std::make_index_sequence<kDirectSlots>{});
    return f;
}

// Pushes a bound function as a C closure over its entry; the context keeps it.
void pushFunction(Context& c, lua_State* L, std::unique_ptr<Function> f);
// The same for a function the context keeps already.
void pushClosure(lua_State* L, Function* f);

// ---- the host calling scripts ------------------------------------------------------------------

// Restores the stack top on every exit, errors included.
struct TopGuard {
    lua_State* L;
    int top;
    explicit TopGuard(lua_State* l) : L(l), top(lua_gettop(l)) {}
    ~TopGuard() { lua_settop(L, top); }
    TopGuard(const TopGuard&) = delete;
    TopGuard& operator=(const TopGuard&) = delete;
};

// The stack of a host call into a script, put back on every exit. When no argument push can
// throw (Plain), no host exception leaves before the protected call, and from the call on what
// sits above the caller's top is known (left): the handler with the results, or the handler
// alone once the error message is taken. The top is then put back relative to the current one
// and never read up front; otherwise it is saved first.
template <bool Plain>
struct CallGuard {
    lua_State* L;
    int above = 0;
    explicit CallGuard(lua_State* l) : L(l) {}
    ~CallGuard() {
        if (above) lua_settop(L, -above - 1);
    }
    void left(int n) { above = n; }
    CallGuard(const CallGuard&) = delete;
    CallGuard& operator=(const CallGuard&) = delete;
};
template <>
struct CallGuard<false> : TopGuard {
    using TopGuard::TopGuard;
    void left(int) {}
};

[[noreturn]] void throwNotLive(const Core* core);
[[noreturn]] void throwCallFailure(lua_State* L);

// The context of a state that is open, checked to be used on its main thread; throws otherwise.
inline Context& liveContext(const std::shared_ptr<Core>& core) {
    if (!core || !core->onMainThread() || !core->ctx) throwNotLive(core.get());
    return *core->ctx;
}
// The same for a core that is known to be there (a callback binding's).
inline Context& liveContext(const Core& core) {
    if (!core.onMainThread() || !core.ctx) [[unlikely]] throwNotLive(&core);
    return *core.ctx;
}

// Pushes the error handler; returns its index.
inline int pushHandler(Context& c, lua_State* L) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, c.traceback);
    return lua_gettop(L);
}
// The same above a guarded top that is known, sparing the hot call paths one API call.
inline int pushHandler(Context& c, lua_State* L, const TopGuard& guard) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, c.traceback);
    return guard.top + 1;
}

// lua_pcall with the handler at `handler`; a failure becomes ScriptError (message, traceback).
inline void pcallOrThrow(lua_State* L, int nargs, int nresults, int handler) {
    if (lua_pcall(L, nargs, nresults, handler) != 0) throwCallFailure(L);
}

}  // namespace moon::vellum::detail
