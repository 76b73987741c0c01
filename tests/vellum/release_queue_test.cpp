// References and callbacks dropped on worker threads: queued, never released there, and
// released on the main thread at the release step. Run under ThreadSanitizer too.
#include <atomic>
#include <thread>

#include "vellum/callback.h"
#include "vellum_fixture.h"

namespace vellum = moon::vellum;

namespace {

// Hands script references and callbacks to worker threads, drops them there, and checks that the
// Lua side lets go only once the main thread runs Collect. The tests take handles from a fixture
// state, join the workers, then compare pending releases, live bindings and occupied registry
// slots. Slots are counted by walking the registry for numeric keys whose value is not a number,
// because luaL_unref leaves a number, the free-list link, in a freed slot.
int liveRefs(lua_State* L) {
    int n = 0;
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX)) {
        if (lua_type(L, -2) == LUA_TNUMBER && lua_type(L, -1) != LUA_TNUMBER) ++n;
        lua_pop(L, 1);
    }
    return n;
}

using ReleaseQueueTest = VellumTest;

TEST_F(ReleaseQueueTest, ReleaseOnAWorkerIsQueuedUntilTheReleaseStep) {
    // The weak-keyed table is the detector: its entry vanishes once nothing else keeps the
    // function alive. The local ends with the chunk, so the global and later the reference are its
    // strong holders.
    run("probe = setmetatable({}, {__mode = 'k'}); local f = function() end; probe[f] = true; held = f");
    auto ref = state->GetFunction("held");
    ASSERT_TRUE(ref);
    run("held = nil");
    // The handle moves into the lambda, so the worker owns it; joining at once makes the pending
    // count below exact.
    std::thread([r = std::move(*ref)]() mutable { r.Release(); }).join();
    EXPECT_EQ(state->pendingReleases(), 1u);
    run("collectgarbage(); collectgarbage()");
    EXPECT_FALSE(eval<bool>("next(probe) == nil")) << "released off the main thread";
    state->Collect();
    run("collectgarbage(); collectgarbage()");
    EXPECT_TRUE(eval<bool>("next(probe) == nil"));
}

TEST_F(ReleaseQueueTest, ManyWorkersDropWhileTheMainThreadRuns) {
    state->registry().defineCallback<void(int)>("System.Action_int");
    run("calls = 0; function f(n) calls = calls + n end");
    // Drains earlier releases first, so the baseline does not count slots about to be freed.
    state->Collect();
    const int base = liveRefs(state->L());

    constexpr int kWorkers = 4;
    constexpr int kPerWorker = 250;
    std::vector<std::vector<vellum::ScriptFunctionRef>> refs(kWorkers);
    std::vector<std::vector<std::function<void(int)>>> callbacks(kWorkers);
    for (int w = 0; w < kWorkers; ++w) {
        for (int i = 0; i < kPerWorker; ++i) {
            refs[w].push_back(*state->GetFunction("f"));
            // A fresh closure and table per pass give each callback its own target. The table
            // arrives as self, so the number lands in n.
            run("tmp = System.Action_int(function(self, n) calls = calls + n end, {})");
            lua_getglobal(state->L(), "tmp");
            callbacks[w].push_back(state->To<std::function<void(int)>>(-1));
            lua_pop(state->L(), 1);
        }
    }
    run("tmp = nil; collectgarbage()");
    // Every callback is live and callable on the main thread before the hand-off.
    for (auto& cb : callbacks[0]) cb(1);
    // Each of the 250 callbacks added 1.
    EXPECT_EQ(eval<int>("calls"), kPerWorker);

    std::atomic<int> done{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < kPerWorker; ++i) {
                // Odd indexes release explicitly and even ones by assigning an empty handle, 125
                // of each per worker. A worker touches its own row alone, so the vectors need no
                // lock.
                if (i % 2) refs[w][size_t(i)].Release();
                else refs[w][size_t(i)] = {};
                callbacks[w][size_t(i)] = nullptr;
            }
            // Pairs with the acquire load in the loop below.
            done.fetch_add(1, std::memory_order_release);
        });
    }
    // The main thread keeps stepping meanwhile, bounded by a count.
    for (int spins = 0; done.load(std::memory_order_acquire) < kWorkers && spins < 1000000; ++spins) {
        state->Collect();
        run("calls = calls + 0");
    }
    for (auto& t : workers) t.join();
    // With the workers joined nothing more can be queued, so these steps see every drop.
    run("collectgarbage(); collectgarbage()");
    state->Collect();
    state->ForgetDeadBindings();
    EXPECT_EQ(state->pendingReleases(), 0u);
    EXPECT_EQ(state->liveBindings(), 0u);
    EXPECT_EQ(liveRefs(state->L()), base);
}

TEST_F(ReleaseQueueTest, CallbackInvokedOnAWorkerIsRefusedThere) {
    state->registry().defineCallback<void(int)>("System.Action_int");
    run("hits = 0; cb = System.Action_int(function(n) hits = hits + n end)");
    lua_getglobal(state->L(), "cb");
    auto cb = state->To<std::function<void(int)>>(-1);
    lua_pop(state->L(), 1);
    bool refused = false;
    std::thread([&] {
        try {
            // The exception must be caught inside the thread, since one escaping it would
            // terminate the process.
            cb(5);
        } catch (const std::logic_error&) {
            refused = true;
        }
    }).join();
    EXPECT_TRUE(refused);
    EXPECT_EQ(eval<int>("hits"), 0);
    // The refusal leaves the callback usable on the main thread.
    cb(2);
    EXPECT_EQ(eval<int>("hits"), 2);
}

TEST_F(ReleaseQueueTest, DropsAfterDisposeAreHarmless) {
    auto ref = state->GetFunction("print");
    ASSERT_TRUE(ref);
    vellum::ScriptFunctionRef copy = *ref;  // shares the reference
    // Taken before Dispose so that its context pointer and queue can still be inspected
    // afterwards.
    auto core = state->context().core;
    ASSERT_TRUE(core);
    state->Dispose();
    EXPECT_EQ(core->ctx, nullptr);
    EXPECT_TRUE(copy) << "the state going does not release what the host holds";
    std::thread([r = std::move(*ref)]() mutable {
        // Repeating the release must change nothing.
        r.Release();
        r.Release();
    }).join();
    // Released for every copy; nothing was queued for a state that is gone.
    EXPECT_FALSE(copy);
    EXPECT_EQ(copy.ref(), LUA_NOREF);
    std::lock_guard<std::mutex> lock(core->mutex);
    EXPECT_TRUE(core->pending.empty());
}

}  // namespace
