// Time queries and the clocks behind them: a real monotonic clock, or a virtual clock that
// tests and `moonhost run --virtual-clock` advance by hand.
#pragma once

#include <cstdint>
#include <memory>

namespace moon::engine {

class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() = 0;  // seconds since the clock was made
};

class RealClock final : public Clock {
public:
    RealClock();
    double now() override;

private:
    int64_t startNs_;
};

class VirtualClock final : public Clock {
public:
    double now() override { return t_; }
    void advance(double seconds) { t_ += seconds; }

private:
    double t_ = 0;
};

class Time {
public:
    static constexpr double kFixedDeltaTime = 0.02;

    static double deltaTime();           // scaled duration of the last frame
    static double unscaledDeltaTime();   // its real duration
    static double fixedDeltaTime() { return kFixedDeltaTime; }
    static double time();                // scaled time at the start of this frame
    static double realtimeSinceStartup();
    static int64_t frameCount();
    static double timeScale();
    static void setTimeScale(double scale);

    // The clock behind every query; the player loop owns the frame bookkeeping.
    static void setClock(std::shared_ptr<Clock> clock);
    static Clock& clock();
};

}  // namespace moon::engine
