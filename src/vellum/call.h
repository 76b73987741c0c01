// Host-to-script calls: the protected call with the layer's error handler, shared by function
// references and script callbacks. The stack is restored before any error leaves.
#pragma once

#include <memory>
#include <utility>

#include "vellum/convert.h"
#include "vellum/core.h"
#include "vellum/refs.h"

namespace moon::vellum {

namespace detail {

// Restores the stack top on every exit, errors included.
struct TopGuard {
    lua_State* L;
    int top;
    explicit TopGuard(lua_State* l) : L(l), top(lua_gettop(l)) {}
    ~TopGuard() { lua_settop(L, top); }
    TopGuard(const TopGuard&) = delete;
    TopGuard& operator=(const TopGuard&) = delete;
};

[[noreturn]] void throwNotLive(const std::shared_ptr<Core>& core);
[[noreturn]] void throwCallFailure(lua_State* L);

// The context of a state that is open, checked to be used on its main thread; throws otherwise.
inline Context& liveContext(const std::shared_ptr<Core>& core) {
    if (!core || !core->onMainThread() || !core->ctx) throwNotLive(core);
    return *core->ctx;
}

// Pushes the error handler; returns its index.
inline int pushHandler(Context& c, lua_State* L) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, c.traceback);
    return lua_gettop(L);
}

// lua_pcall with the handler at `handler`; a failure becomes ScriptError (message, traceback).
inline void pcallOrThrow(lua_State* L, int nargs, int nresults, int handler) {
    if (lua_pcall(L, nargs, nresults, handler) != 0) throwCallFailure(L);
}

}  // namespace detail

template <typename... A>
void ScriptFunctionRef::Call(A&&... args) const {
    detail::Context& c = detail::liveContext(cell_ ? cell_->core : nullptr);
    lua_State* L = c.current;
    detail::TopGuard guard(L);
    int h = detail::pushHandler(c, L);
    push(L);
    (vellum::push(c, L, std::forward<A>(args)), ...);
    detail::pcallOrThrow(L, int(sizeof...(A)), 0, h);
}

template <typename R, typename... A>
R ScriptFunctionRef::Invoke(A&&... args) const {
    detail::Context& c = detail::liveContext(cell_ ? cell_->core : nullptr);
    lua_State* L = c.current;
    detail::TopGuard guard(L);
    int h = detail::pushHandler(c, L);
    push(L);
    (vellum::push(c, L, std::forward<A>(args)), ...);
    detail::pcallOrThrow(L, int(sizeof...(A)), 1, h);
    return Conv<std::remove_cvref_t<R>>::get(c, L, -1);
}

}  // namespace moon::vellum
