// Frame timing fields shared by Time (reads) and the player loop (writes). Engine-internal.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/time.h"

namespace moon::engine {

struct TimeState {
    std::shared_ptr<Clock> clock;
    double startedAt = 0;
    double lastFrameAt = 0;
    double delta = 0;
    double unscaledDelta = 0;
    double time = 0;
    double fixedAccumulator = 0;
    double timeScale = 1;
    int64_t frameCount = 0;
};

TimeState& timeState();

}  // namespace moon::engine
