// Script-side waits over the engine's scheduler: a script thread asks to wait and yields; an
// engine task resumes it when the wait is over. Stopping a waiting thread stops its task.
#include <string>

#include "engine/log.h"
#include "engine/task.h"
#include "vellum/registry.h"
#include "vellum/state.h"

namespace moon::vellum {
namespace detail {
namespace {

// Drops the thread reference and the thread's wait entry when the task frame goes (finished
// or stopped); a newer wait of the same thread keeps its own entry.
struct ThreadHold {
    std::shared_ptr<Core> core;
    int ref;
    const void* thread;
    ~ThreadHold() {
        if (core->ctx && core->onMainThread()) {
            auto& waits = core->ctx->waits;
            if (auto it = waits.find(thread); it != waits.end() && it->second.ref == ref) waits.erase(it);
        }
        core->drop(ref);
    }
};

void resumeThread(const std::shared_ptr<Core>& core, int ref) {
    Context* c = core->ctx;
    if (!c) return;
    lua_State* L = c->L;
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_State* co = lua_tothread(L, -1);
    lua_pop(L, 1);
    if (!co) return;
    c->waits.erase(co);
    // Resumed by someone else meanwhile, or finished: nothing to do.
    if (lua_status(co) != LUA_YIELD) return;
    int rc = lua_resume(co, 0);
    if (rc != 0 && rc != LUA_YIELD) {
        const char* m = lua_tostring(co, -1);
        luaL_traceback(L, co, m ? m : "(error object is not a string)", 0);
        std::string text = lua_tostring(L, -1);
        lua_pop(L, 1);
        auto err = ScriptError::fromHandlerText(text);
        engine::logError(err.message(), err.traceback());
        lua_settop(co, 0);
    }
}

engine::Task waitTask(engine::Wait wait, int frames, std::shared_ptr<Core> core, int ref, const void* thread) {
    ThreadHold hold{core, ref, thread};
    for (int i = 0; i < frames; ++i) co_await engine::Wait(wait);
    resumeThread(core, ref);
}

// The thread to resume: the given one or the running one (which must be able to yield).
lua_State* waitingThread(Context& c, lua_State* L, int idx) {
    if (lua_type(L, idx) == LUA_TTHREAD) return lua_tothread(L, idx);
    if (!lua_isnoneornil(L, idx)) throwExpected(c, L, idx, "thread");
    if (L == c.L) throw ArgumentError("attempt to wait outside a coroutine");
    return L;
}

void startWait(Context& c, lua_State* L, lua_State* co, engine::Wait wait, int frames) {
    if (c.waits.count(co)) throw ArgumentError("the coroutine is already waiting");
    lua_pushthread(co);
    lua_xmove(co, L, 1);
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    auto id = engine::Scheduler::start(waitTask(std::move(wait), frames, c.core, ref, co));
    c.waits[co] = {id, ref};
}

int argCount(lua_State* L, int lo, int hi) {
    int n = lua_gettop(L);
    if (n < lo || n > hi) throw ArgumentError(msg::format(msg::kNoOverload, n));
    return n;
}

int waitSeconds(Context& c, lua_State* L) {
    argCount(L, 1, 2);
    double s = Conv<double>::get(c, L, 1);
    startWait(c, L, waitingThread(c, L, 2), engine::seconds(s), 1);
    return 0;
}

int waitFrames(Context& c, lua_State* L) {
    argCount(L, 1, 2);
    int n = Conv<int>::get(c, L, 1);
    startWait(c, L, waitingThread(c, L, 2), engine::nextFrame(), n < 1 ? 1 : n);
    return 0;
}

int waitFixed(Context& c, lua_State* L) {
    argCount(L, 0, 1);
    startWait(c, L, waitingThread(c, L, 1), engine::fixedUpdate(), 1);
    return 0;
}

int waitEndOfFrame(Context& c, lua_State* L) {
    argCount(L, 0, 1);
    startWait(c, L, waitingThread(c, L, 1), engine::endOfFrame(), 1);
    return 0;
}

// An engine wait object: a host object whose class declares when it is done.
int waitObject(Context& c, lua_State* L) {
    argCount(L, 1, 2);
    Box* b = toBox(c, L, 1);
    ClassInfo* cls = b ? b->cls : nullptr;
    while (cls && !cls->waitDone) cls = cls->base;
    if (!cls) throw ArgumentError(msg::format(msg::kNotWaitable, kindName(c, L, 1)));
    lua_pushvalue(L, 1);
    auto obj = std::make_shared<ScriptRef>(ScriptRef::take(c, L, -1));
    lua_pop(L, 1);
    auto core = c.core;
    auto done = [obj, cls, core]() -> bool {
        Context* ctx = core->ctx;
        if (!ctx) return true;
        obj->push(ctx->L);
        Box* box = toBox(*ctx, ctx->L, -1);
        void* p = box ? castTo(box->cls, cls, box->ptr) : nullptr;
        bool live = box && livePtr(*box);
        if (p && live) enterCache(*ctx, ctx->L, -1, *box);
        lua_pop(ctx->L, 1);
        // A wait object that is gone waits no longer.
        return !live || !p || cls->waitDone(p);
    };
    startWait(c, L, waitingThread(c, L, 2), engine::until(std::move(done)), 1);
    return 0;
}

int stopWait(Context& c, lua_State* L) {
    argCount(L, 1, 1);
    if (lua_type(L, 1) != LUA_TTHREAD) throwExpected(c, L, 1, "thread");
    lua_State* co = lua_tothread(L, 1);
    auto it = c.waits.find(co);
    bool found = it != c.waits.end();
    if (found) {
        auto id = it->second.task;
        c.waits.erase(it);
        engine::Scheduler::stop(id);
    }
    lua_pushboolean(L, found);
    return 1;
}

int isWaiting(Context& c, lua_State* L) {
    argCount(L, 1, 1);
    if (lua_type(L, 1) != LUA_TTHREAD) throwExpected(c, L, 1, "thread");
    lua_pushboolean(L, c.waits.count(lua_tothread(L, 1)) > 0);
    return 1;
}

void setRaw(Context& c, TableInfo& t, const char* name, int (*f)(Context&, lua_State*)) {
    auto fn = std::make_unique<RawFunction>();
    fn->body = f;
    setFunction(c, t, name, std::move(fn));
}

}  // namespace
}  // namespace detail

void ScriptState::OpenWaits() {
    auto& c = *ctx_;
    detail::TableInfo& v = detail::tableAt(c, "Vellum");
    detail::setRaw(c, v, "WaitForSeconds", &detail::waitSeconds);
    detail::setRaw(c, v, "WaitForFrames", &detail::waitFrames);
    detail::setRaw(c, v, "WaitForFixedUpdate", &detail::waitFixed);
    detail::setRaw(c, v, "WaitForEndOfFrame", &detail::waitEndOfFrame);
    detail::setRaw(c, v, "WaitFor", &detail::waitObject);
    detail::setRaw(c, v, "StopWait", &detail::stopWait);
    detail::setRaw(c, v, "IsWaiting", &detail::isWaiting);
}

}  // namespace moon::vellum
