// The data model's code: type ids, object liveness, the identity cache, the release queue and
// the dotted-path walk.
#include "vellum/core.h"

#include <atomic>

#include "engine/object.h"

namespace moon::vellum {

namespace detail {

int nextTypeId() {
    // Atomic, so types first seen on different threads still get different ids. Counting starts at
    // 0, which lets classOf use an id directly as an index.
    static std::atomic<int> next{0};
    return next++;
}

void* livePtrSlow(const Box& b) {
    switch (b.life) {
        case Life::Shared:
        case Life::Raw: return b.ptr;
        case Life::Engine: return engine::Object::FindById(b.id) ? b.ptr : nullptr;
        case Life::Weak: return b.weak.expired() ? nullptr : b.ptr;
    }
    return nullptr;
}

void Core::drop(int ref) {
    if (ref == LUA_NOREF || ref == LUA_REFNIL) return;
    std::lock_guard<std::mutex> lock(mutex);
    // Once closed, a reference is discarded instead of queued.
    if (closed) return;
    pending.push_back(ref);
}

void Core::releasePending() {
    if (!ctx || !onMainThread()) return;
    std::vector<int> refs;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The swap empties the queue under the lock, so luaL_unref runs without it and a drop() on
        // another thread waits only for the swap.
        refs.swap(pending);
    }
    for (int r : refs) luaL_unref(ctx->L, LUA_REGISTRYINDEX, r);
}

// The last callback may go on any thread, so both references are queued here, not released.
// Without a self table, self is LUA_NOREF, which drop() ignores.
Binding::~Binding() {
    if (!core) return;
    core->drop(fn);
    core->drop(self);
}

void pushNewBox(Context& c, lua_State* L, void* ptr, ClassInfo* cls, const void* key, uint64_t engineId, Life life,
                std::shared_ptr<void>&& strong, std::weak_ptr<void>&& weak, bool cache) {
    // Lua owns the memory. The constructor starts the union member that matches life, so the move
    // below assigns to a live pointer.
    auto* b = new (lua_newuserdata(L, sizeof(Box))) Box(life);
    b->ptr = ptr;
    b->cls = cls;
    b->id = engineId;
    b->cached = cache;
    if (life == Life::Weak) b->weak = std::move(weak);
    else b->strong = std::move(strong);
    const int meta = cls->metatable;
    lua_rawgeti(L, LUA_REGISTRYINDEX, meta != LUA_NOREF ? meta : instanceMetatable(c, *cls));
    lua_setmetatable(L, -2);
    if (!cache) return;
    lua_rawgeti(L, LUA_REGISTRYINDEX, c.cache);
    if (life == Life::Engine) lua_pushnumber(L, static_cast<lua_Number>(engineId));
    else lua_pushlightuserdata(L, const_cast<void*>(key));
    lua_pushvalue(L, -3);  // ud cache key ud
    lua_rawset(L, -3);     // ud cache
    lua_pop(L, 1);
}

void pushNewKeptBox(Context& c, lua_State* L, void* ptr, ClassInfo* cls, const void* key, uint64_t engineId, Life life) {
    pushNewBox(c, L, ptr, cls, key, engineId, life, {}, {});
}

void enterCacheSlow(Context& c, lua_State* L, int idx, Box& b) {
    // The pushes below would shift a relative index: with 5 values on the stack, -1 becomes 5.
    if (idx < 0) idx = lua_gettop(L) + idx + 1;
    lua_rawgeti(L, LUA_REGISTRYINDEX, c.cache);
    lua_pushlightuserdata(L, b.ptr);  // a handle's key is its address (pushObject)
    lua_pushvalue(L, idx);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    b.cached = true;
}

// For "A.b" the first pass looks up "A" (start 0, dot 1), the second "b" (start 2, no dot), then
// returns.
void walkDottedPath(lua_State* L, std::string_view name) {
    size_t start = 0;
    while (true) {
        size_t dot = name.find('.', start);
        std::string_view seg = name.substr(start, dot == std::string_view::npos ? name.size() - start : dot - start);
        // A missing middle step left nil here, so the next pass ends with nil in the same stack
        // slot.
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_pushnil(L);
            return;
        }
        lua_pushlstring(L, seg.data(), seg.size());
        lua_rawget(L, -2);
        lua_replace(L, -2);
        if (dot == std::string_view::npos) return;
        start = dot + 1;
    }
}

}  // namespace detail
}  // namespace moon::vellum
