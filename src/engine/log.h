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

    // Main-thread listeners (the overlay) are called on the main thread only: a line written
    // there reaches them at once; a line from any other thread is queued and reaches them at
    // the start of the next frame (deliverQueued), all lines in the order they were written.
    // Lines a main-thread listener writes while it is being called reach the sinks and the
    // ordinary listeners but no main-thread listener, so a listener that logs cannot loop.
    // Add, remove and deliver on the main thread; removal from inside a callback is allowed.
    static int addMainThreadListener(LogListener listener);
    static void removeMainThreadListener(int handle);
    // The thread that counts as the main thread (the player loop sets it at reset).
    static void setMainThread();
    // Hands the queued lines to the main-thread listeners; the player loop calls it first
    // thing in every frame.
    static void deliverQueued();
    static size_t queuedCount();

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
