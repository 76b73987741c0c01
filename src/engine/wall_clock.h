// The local wall clock: the date and time of day as the device shows them. Tests fix it so
// texts that carry a time are the same on every run.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace moon::engine {

class WallClock {
public:
    // The local time now, or the fixed time when one is set.
    static std::tm now();
    // "HH:mm:ss", and "yyyy-MM-dd HH:mm:ss".
    static std::string timeOfDay();
    static std::string dateTime();
    static std::string timeOfDay(const std::tm& t);
    static std::string dateTime(const std::tm& t);
    // Fixes the clock at a local time (none: back to the real clock).
    static void fix(std::optional<std::tm> at);
};

}  // namespace moon::engine
