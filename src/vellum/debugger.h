// The layer's logging facade for scripts and host code: plain, warning, error and exception
// lines with switches. Lines go to the engine log.
#pragma once

#include <string>
#include <string_view>

namespace moon::vellum {

class Debugger {
public:
    // Class-wide switches (scripts set them as Debugger.useLog, ...).
    struct Switches {
        bool useLog = true;      // plain lines
        bool useWarning = true;  // warning lines
        bool useError = true;    // error and exception lines
    };
    static Switches& switches();

    static void Log(std::string_view text);
    static void LogWarning(std::string_view text);
    static void LogError(std::string_view text, std::string_view stackTrace = {});
    static void LogException(std::string_view text, std::string_view stackTrace = {});
};

}  // namespace moon::vellum
