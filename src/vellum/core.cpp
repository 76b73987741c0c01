// The one trampoline for bound calls, the identity cache, userdata kinds, the release queue and
// the protected host-to-script call.
#include "vellum/core.h"

#include <atomic>
#include <cxxabi.h>

#include "engine/object.h"
#include "vellum/call.h"
#include "vellum/callback.h"
#include "vellum/convert.h"
#include "vellum/error.h"
#include "vellum/messages.h"

namespace moon::vellum {

ScriptError::ScriptError(std::string message, std::string traceback)
    : engine::TracedError(std::move(message), std::move(traceback)) {}

ScriptError ScriptError::fromHandlerText(const std::string& text) {
    static const std::string kMark = "\nstack traceback:";
    auto pos = text.find(kMark);
    if (pos == std::string::npos) return ScriptError(text, "");
    return ScriptError(text.substr(0, pos), text.substr(pos + 1));
}

namespace detail {

int nextTypeId() {
    static std::atomic<int> next{0};
    return next++;
}

std::string typeName(const std::type_info& t) {
    int status = 0;
    char* d = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
    std::string out = (status == 0 && d) ? d : t.name();
    std::free(d);
    return out;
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
    if (closed) return;
    pending.push_back(ref);
}

void Core::releasePending() {
    if (!ctx || !onMainThread()) return;
    std::vector<int> refs;
    {
        std::lock_guard<std::mutex> lock(mutex);
        refs.swap(pending);
    }
    for (int r : refs) luaL_unref(ctx->L, LUA_REGISTRYINDEX, r);
}

Binding::~Binding() {
    if (!core) return;
    core->drop(fn);
    core->drop(self);
}

void pushBox(Context& c, lua_State* L, void* ptr, ClassInfo* cls, const void* key, uint64_t engineId, Life life,
             std::shared_ptr<void> strong, std::weak_ptr<void> weak) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, c.cache);
    // Engine objects are keyed by instance id: an address may be reused, an id never is.
    if (life == Life::Engine) lua_pushnumber(L, static_cast<lua_Number>(engineId));
    else lua_pushlightuserdata(L, const_cast<void*>(key));
    lua_rawget(L, -2);
    // The cache holds only boxes.
    if (auto* b = static_cast<Box*>(lua_touserdata(L, -1))) {
        if (castTo(b->cls, cls, b->ptr) != nullptr && livePtr(*b) != nullptr) {
            lua_replace(L, -2);
            return;
        }
    }
    lua_pop(L, 1);
    if (life == Life::Engine) lua_pushnumber(L, static_cast<lua_Number>(engineId));
    else lua_pushlightuserdata(L, const_cast<void*>(key));
    auto* b = new (lua_newuserdata(L, sizeof(Box))) Box{};
    b->ptr = ptr;
    b->cls = cls;
    b->id = engineId;
    b->life = life;
    b->strong = std::move(strong);
    b->weak = std::move(weak);
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls->metatable);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);  // cache key ud ud
    lua_insert(L, -4);     // ud cache key ud
    lua_rawset(L, -3);     // ud cache
    lua_pop(L, 1);
}

std::string callbackName(Context& c, int type) {
    auto it = c.callbackNames.find(type);
    return it == c.callbackNames.end() ? std::string("function") : it->second;
}

std::string kindName(Context& c, lua_State* L, int idx) {
    int t = lua_type(L, idx);
    if (t == LUA_TUSERDATA) {
        if (Box* b = toBox(c, L, idx)) return b->cls->name;
        if (auto* a = toArray(c, L, idx)) return a->ops->name;
        uint64_t v;
        if (toUInt64(c, L, idx, v)) return "UInt64";
        if (auto* d = toDelegate(c, L, idx)) return callbackName(c, d->type);
    }
    return lua_typename(L, t);
}

void throwExpected(Context& c, lua_State* L, int idx, std::string_view expected) {
    throw ArgumentError(msg::format(msg::kExpected, expected, kindName(c, L, idx)));
}

int pushFailure(lua_State* L) {
    try {
        throw;
    } catch (const ScriptError& e) {
        lua_pushlstring(L, e.message().data(), e.message().size());
    } catch (const std::exception& e) {
        lua_pushstring(L, e.what());
    }
    return -1;
}

void checkBalance(lua_State* L, int top, int n, const Function& f) {
    if (lua_gettop(L) != top + n) throw std::logic_error(msg::format(msg::kStackUnbalanced, f.name));
}

namespace {

// Runs body with every host exception caught; on failure the message is pushed and -1 returned.
// The message string dies with this frame, before the caller raises the Lua error.
[[gnu::noinline]] int callCaught(lua_State* L, Context& c, int (*body)(Context&, lua_State*, void*), void* data) {
    bool failed = false;
    std::string text;
    int n = 0;
    {
        CurrentThread current(c, L);
        try {
            n = body(c, L, data);
        } catch (const ScriptError& e) {
            failed = true;
            text = e.message();
        } catch (const std::exception& e) {
            failed = true;
            text = e.what();
        }
    }
    if (failed) {
        lua_pushlstring(L, text.data(), text.size());
        return -1;
    }
    return n;
}

int callFunction(Context& c, lua_State* L, void* data) {
    auto* f = static_cast<Function*>(data);
#ifndef NDEBUG
    int top = lua_gettop(L);
    int n = f->call(c, L);
    if (lua_gettop(L) != top + n) throw std::logic_error(msg::format(msg::kStackUnbalanced, f->name));
    return n;
#else
    return f->call(c, L);
#endif
}

}  // namespace

int protectedCall(lua_State* L, Context& c, int (*body)(Context&, lua_State*, void*), void* data) {
    int n = callCaught(L, c, body, data);
    if (n < 0) return lua_error(L);
    return n;
}

int trampoline(lua_State* L) {
    auto* f = static_cast<Function*>(lua_touserdata(L, lua_upvalueindex(1)));
    return protectedCall(L, *f->ctx, &callFunction, f);
}

void pushFunction(Context& c, lua_State* L, std::unique_ptr<Function> f) {
    f->ctx = &c;
    lua_pushlightuserdata(L, f.get());
    lua_pushcclosure(L, f->entry ? f->entry : &trampoline, 1);
    c.functions.push_back(std::move(f));
}

void throwNotLive(const std::shared_ptr<Core>& core) {
    if (core && !core->onMainThread()) throw std::logic_error(std::string(msg::kWrongThread));
    throw ScriptError(std::string(msg::kStateClosed), "");
}

void throwCallFailure(lua_State* L) {
    std::string text;
    if (const char* s = lua_tostring(L, -1)) text = s;
    else text = std::string("(error object is a ") + luaL_typename(L, -1) + " value)";
    lua_pop(L, 1);
    throw ScriptError::fromHandlerText(text);
}

void walkDottedPath(lua_State* L, std::string_view name) {
    size_t start = 0;
    while (true) {
        size_t dot = name.find('.', start);
        std::string_view seg = name.substr(start, dot == std::string_view::npos ? name.size() - start : dot - start);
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
