// Repeating main-thread timers: a callback the player loop runs every `interval` seconds of the
// engine clock (unscaled, as realtimeSinceStartup counts), at the start of the frame, after the
// native messages. A timer fires at most once per frame; after a stall it fires once and
// counts its next interval from then, so a slow frame never causes a burst.
//
//   auto id = engine::Timers::start(0.05, [] { pollQueue(); });
//   ...
//   engine::Timers::stop(id);
//
// A tick that throws is contained (dispatch.h): logged as one error line, and the timer goes on. Timers started or
// stopped from inside a tick take effect at once for later timers of the same pass; a started
// one first fires one interval later.
#pragma once

#include <cstdint>
#include <functional>

namespace moon::engine {

using TimerId = uint64_t;

class Timers {
public:
    // interval <= 0 fires every frame.
    static TimerId start(double intervalSeconds, std::function<void()> tick);
    static void stop(TimerId id);
    static bool running(TimerId id);
    static size_t count();
    static void stopAll();

    // Called by the player loop once per frame.
    static void runDue();
};

}  // namespace moon::engine
