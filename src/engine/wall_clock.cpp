// The local wall clock and its two text forms.
#include "engine/wall_clock.h"

#include <mutex>

#include <fmt/format.h>

namespace moon::engine {
namespace {
// Keeps an optional fixed time behind a mutex and formats either that or the system's local time.
// The overloads without arguments call now() once and format that one reading, so the date and the
// time in a text belong together.
struct WallClockState {
    std::mutex lock;
    std::optional<std::tm> fixed;
};
WallClockState& wc() {
    static WallClockState s;
    return s;
}
}  // namespace

std::tm WallClock::now() {
    {
        std::lock_guard g(wc().lock);
        if (wc().fixed) return *wc().fixed;
    }
    std::time_t t = std::time(nullptr);
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}

std::string WallClock::timeOfDay(const std::tm& t) { return fmt::format("{:02}:{:02}:{:02}", t.tm_hour, t.tm_min, t.tm_sec); }

std::string WallClock::dateTime(const std::tm& t) {
    // std::tm counts years from 1900 and months from 0, so tm_year 124 and tm_mon 0 print as
    // 2024-01.
    return fmt::format("{:04}-{:02}-{:02} {}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, timeOfDay(t));
}

std::string WallClock::timeOfDay() { return timeOfDay(now()); }
std::string WallClock::dateTime() { return dateTime(now()); }

void WallClock::fix(std::optional<std::tm> at) {
    std::lock_guard g(wc().lock);
    wc().fixed = at;
}

}  // namespace moon::engine
