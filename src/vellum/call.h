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

// The context of a state that is open, checked to be used on its main thread; throws otherwise.
Context& liveContext(const std::shared_ptr<Core>& core);

// Pushes the error handler; returns its index.
int pushHandler(Context& c, lua_State* L);

// lua_pcall with the handler at `handler`; a failure becomes ScriptError (message, traceback).
void pcallOrThrow(lua_State* L, int nargs, int nresults, int handler);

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
