// Host references to script values: shared cells released at once on the main thread or
// queued for the release step from anywhere else.
#include "vellum/refs.h"

#include "vellum/trampoline.h"

namespace moon::vellum {
namespace detail {

// The last copy may die on any thread, so this queues the slot and never touches the Lua state.
RefCell::~RefCell() {
    if (ref != LUA_NOREF && core) core->drop(ref);
}

void RefCell::release() {
    if (ref == LUA_NOREF) return;
    int r = ref;
    // Cleared first, so a repeated release or the destructor cannot free a slot that may already
    // hold another value.
    ref = LUA_NOREF;
    if (!core) return;
    if (core->onMainThread() && core->ctx) {
        luaL_unref(core->ctx->L, LUA_REGISTRYINDEX, r);
        return;
    }
    core->drop(r);
}

}  // namespace detail

void ScriptRef::Release() {
    if (cell_) cell_->release();
}

void ScriptRef::push(lua_State* L) const {
    if (!cell_ || cell_->ref == LUA_NOREF || !cell_->core || !cell_->core->ctx) {
        lua_pushnil(L);
        return;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, cell_->ref);
}

// luaL_ref pops the pushed copy, leaving the stack of L as it was. A nil value yields LUA_REFNIL,
// which still counts as held.
ScriptRef ScriptRef::take(detail::Context& c, lua_State* L, int idx) {
    ScriptRef r;
    r.cell_ = std::make_shared<detail::RefCell>();
    r.cell_->core = c.core;
    lua_pushvalue(L, idx);
    r.cell_->ref = luaL_ref(L, LUA_REGISTRYINDEX);
    return r;
}

void ScriptTableRef::SetBytes(std::span<const uint8_t> bytes) const {
    detail::Context& c = detail::liveContext(cell_ ? cell_->core : nullptr);
    lua_State* L = c.current ? c.current : c.L;
    detail::TopGuard guard(L);
    push(L);
    for (size_t i = 0; i < bytes.size(); ++i) {
        lua_pushinteger(L, bytes[i]);
        // Lua keys start at 1: bytes {7, 0} set t[1] = 7 and t[2] = 0.
        lua_rawseti(L, -2, int(i + 1));
    }
}

}  // namespace moon::vellum
