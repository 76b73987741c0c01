// The engine log: information, warning, error, assertion and exception lines, a message
// event that listeners (the overlay, tests) subscribe to, and output sinks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace moon::engine {

enum class LogKind : uint8_t { Info, Warning, Error, Assert, Exception };

std::string_view logKindName(LogKind kind);

using LogListener = std::function<void(std::string_view text, std::string_view stackTrace, LogKind kind)>;

class Log {
public:
    // Every line of every kind reaches the listeners and the sinks, in order of arrival.
    static void write(LogKind kind, std::string_view text, std::string_view stackTrace = {});

    // Listener handles stay valid until removed; removal from inside a callback is allowed.
    static int addListener(LogListener listener);
    static void removeListener(int handle);

    // Sinks. The console sink is on by default (colours when stdout is a terminal).
    static void setConsole(bool on);
    static bool openFile(const std::string& path);  // false when the file cannot be opened
    static void closeFile();
};

inline void logInfo(std::string_view text) { Log::write(LogKind::Info, text); }
inline void logWarning(std::string_view text) { Log::write(LogKind::Warning, text); }
inline void logError(std::string_view text, std::string_view stackTrace = {}) {
    Log::write(LogKind::Error, text, stackTrace);
}
inline void logException(std::string_view text, std::string_view stackTrace = {}) {
    Log::write(LogKind::Exception, text, stackTrace);
}

// Formatting shorthands: logInfoF("zip totalNum:{}", n).
template <typename... A>
void logInfoF(fmt::format_string<A...> f, A&&... a) { logInfo(fmt::format(f, std::forward<A>(a)...)); }
template <typename... A>
void logWarningF(fmt::format_string<A...> f, A&&... a) { logWarning(fmt::format(f, std::forward<A>(a)...)); }
template <typename... A>
void logErrorF(fmt::format_string<A...> f, A&&... a) { logError(fmt::format(f, std::forward<A>(a)...)); }

}  // namespace moon::engine
