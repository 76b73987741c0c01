// Clocks and the time state read by the queries; the player loop writes the frame fields.
#include "engine/time.h"

#include <chrono>

#include "engine/time_state.h"

namespace moon::engine {

namespace {
// Answers time queries from one shared TimeState and the clock it holds. Values such as time() and
// frameCount() stand still until the state is written, while realtimeSinceStartup() reads the
// clock on each call.
int64_t monoNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

RealClock::RealClock() : startNs_(monoNs()) {}
// Subtracting as integers first keeps nanosecond precision that a large clock count could lose as
// a double.
double RealClock::now() { return double(monoNs() - startNs_) * 1e-9; }

TimeState& timeState() {
    static TimeState s;
    return s;
}

double Time::deltaTime() { return timeState().delta; }
double Time::unscaledDeltaTime() { return timeState().unscaledDelta; }
double Time::time() { return timeState().time; }
double Time::realtimeSinceStartup() { return clock().now() - timeState().startedAt; }
int64_t Time::frameCount() { return timeState().frameCount; }
double Time::timeScale() { return timeState().timeScale; }
void Time::setTimeScale(double scale) { timeState().timeScale = scale < 0 ? 0 : scale; }
void Time::setClock(std::shared_ptr<Clock> clock) {
    timeState().clock = std::move(clock);
    // Startup counts from this reading, so changing clocks restarts realtimeSinceStartup() but
    // leaves time() and frameCount() alone. The new clock must not be null, as it is read at once.
    timeState().startedAt = timeState().clock->now();
}
Clock& Time::clock() {
    auto& s = timeState();
    if (!s.clock) Time::setClock(std::make_shared<RealClock>());
    return *s.clock;
}

}  // namespace moon::engine
