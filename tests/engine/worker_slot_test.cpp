// The worker of a job slot: one at a time across stop and restart, and a bounded wait for it.
#include "engine/worker_slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace moon::engine {
namespace {

using namespace std::chrono_literals;

struct Counted {
    WorkerSlot slot;
    std::atomic<int> live{0};
    std::atomic<int> most{0};
    std::atomic<bool> hold{false};  // a job the worker is busy with
};

void run(Counted& c, uint64_t self) {
    const int now = ++c.live;
    for (int seen = c.most.load(); now > seen && !c.most.compare_exchange_weak(seen, now);) {
    }
    while (c.slot.wanted(self) || c.hold.load()) std::this_thread::sleep_for(100us);
    --c.live;
    c.slot.leave(self);
}

TEST(WorkerSlot, StopThenRestartKeepsOneWorker) {
    Counted c;
    const int rounds = 200 * MOON_STRESS_SCALE;
    for (int i = 0; i < rounds; ++i) {
        c.slot.joinLeft();
        c.slot.start([&c](uint64_t self) { run(c, self); });
        c.slot.start([&c](uint64_t self) { run(c, self); });  // one is wanted already: no second
        c.slot.stop();
    }
    c.slot.stopAndJoin();
    EXPECT_EQ(c.most.load(), 1);
    EXPECT_EQ(c.slot.lastWorker, uint64_t(rounds));
    EXPECT_EQ(c.slot.exited.load(), uint64_t(rounds));
}

TEST(WorkerSlot, WaitIsBoundedByABusyWorker) {
    Counted c;
    EXPECT_TRUE(c.slot.stopAndWait(10ms, 1ms));  // never started
    c.hold = true;
    c.slot.start([&c](uint64_t self) { run(c, self); });
    EXPECT_FALSE(c.slot.stopAndWait(20ms, 1ms));
    EXPECT_EQ(c.slot.thread.load(), 0u);
    c.hold = false;
    EXPECT_TRUE(c.slot.stopAndWait(10s, 1ms));
    EXPECT_FALSE(c.slot.handle.joinable());
}

}  // namespace
}  // namespace moon::engine
