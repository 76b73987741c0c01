// Repeating main-thread timers on the virtual clock: cadence, no bursts after a stall, a
// raising tick, and starting or stopping timers from inside a tick.
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/timer.h"
#include "engine_fixture.h"

using namespace moon::engine;

// Runs timers by stepping frames of chosen length and counts or lists the callbacks. Ticks happen
// inside frame(), and an interval of 0 means one tick per frame. The callbacks write to the test's
// locals by reference, so the results can be read right after each step.
class TimerTest : public EngineTest {};

TEST_F(TimerTest, FiresOncePerIntervalAndAtMostOncePerFrame) {
    int ticks = 0;
    TimerId id = Timers::start(0.05, [&] { ++ticks; });
    for (int i = 0; i < 60; ++i) frame(0.01);  // 0.6 s
    // 0.6 s at one tick per 0.05 s.
    EXPECT_EQ(ticks, 12);
    frame(10.0);  // a stall: one tick, then the cadence restarts from now
    EXPECT_EQ(ticks, 13);
    // 0.04 since the stall's tick is short of the interval; the next 0.01 completes it.
    frame(0.04);
    EXPECT_EQ(ticks, 13);
    frame(0.01);
    EXPECT_EQ(ticks, 14);
    Timers::stop(id);
    EXPECT_FALSE(Timers::running(id));
    frame(1.0);
    EXPECT_EQ(ticks, 14);

    int every = 0;
    Timers::start(0, [&] { ++every; });
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(every, 5);
}

TEST_F(TimerTest, ARaisingTickIsLoggedAndTheTimerGoesOn) {
    std::vector<std::string> lines;
    int h = Log::addListener([&](std::string_view text, std::string_view trace, LogKind kind) {
        if (kind == LogKind::Error) lines.push_back(std::string(text) + " / " + std::string(trace));
    });
    int calls = 0, other = 0;
    Timers::start(0, [&] {
        ++calls;
        throw std::runtime_error("tick failed");
    });
    Timers::start(0, [&] { ++other; });
    frame();
    frame();
    // Removed before lines goes out of scope, since the listener holds a reference to it.
    Log::removeListener(h);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(other, 2);
    EXPECT_EQ(lines, (std::vector<std::string>{"tick failed / timer", "tick failed / timer"}));
}

TEST_F(TimerTest, TicksMayStartAndStopTimers) {
    std::vector<std::string> order;
    TimerId second = 0;
    TimerId first = Timers::start(0, [&] {
        order.push_back("first");
        // The zero check keeps first from starting another timer on each of its later ticks.
        if (!second) second = Timers::start(0, [&] { order.push_back("second"); });
    });
    frame();  // the timer started here first fires next frame
    EXPECT_EQ(order, (std::vector<std::string>{"first"}));
    frame();
    EXPECT_EQ(order, (std::vector<std::string>{"first", "first", "second"}));
    // Declared before the start so the callback can capture it by reference and see the id
    // assigned afterwards.
    TimerId self = 0;
    self = Timers::start(0, [&] {
        order.push_back("once");
        Timers::stop(self);
    });
    Timers::stop(first);
    order.clear();
    frame();
    frame();
    // Both timers tick in the first frame; the one that stopped itself is missing from the second.
    EXPECT_EQ(order, (std::vector<std::string>{"second", "once", "second"}));
    // The timer called second is still running here, so shutdown has something to clear.
    PlayerLoop::shutdown();
    EXPECT_EQ(Timers::count(), 0u);
}
