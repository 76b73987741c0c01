// Host-to-script calls of function references: arguments converted, the protected call of the
// trampoline (trampoline.h), the stack restored before any error leaves.
#pragma once

#include <type_traits>
#include <utility>

#include "vellum/convert.h"
#include "vellum/core.h"
#include "vellum/refs.h"
#include "vellum/trampoline.h"

namespace moon::vellum {

template <typename... A>
void ScriptFunctionRef::Call(A&&... args) const {
    detail::Context& c = detail::liveContext(cell_ ? cell_->core : nullptr);
    lua_State* L = c.current;
    detail::TopGuard guard(L);
    int h = detail::pushHandler(c, L, guard);
    push(L);
    (vellum::push(c, L, std::forward<A>(args)), ...);
    detail::pcallOrThrow(L, int(sizeof...(A)), 0, h);
}

template <typename R, typename... A>
R ScriptFunctionRef::Invoke(A&&... args) const {
    detail::Context& c = detail::liveContext(cell_ ? cell_->core : nullptr);
    lua_State* L = c.current;
    detail::TopGuard guard(L);
    int h = detail::pushHandler(c, L, guard);
    push(L);
    (vellum::push(c, L, std::forward<A>(args)), ...);
    detail::pcallOrThrow(L, int(sizeof...(A)), 1, h);
    return Conv<std::remove_cvref_t<R>>::get(c, L, -1);
}

}  // namespace moon::vellum
