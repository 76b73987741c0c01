// Log fan-out: listeners first, then the console and file sinks. Lines may arrive from
// worker threads, so the whole write is serialised by one lock.
#include "engine/log.h"

#include <cstdio>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace moon::engine {
namespace {

struct LogState {
    std::recursive_mutex lock;
    std::vector<std::pair<int, LogListener>> listeners;
    int nextHandle = 1;
    bool console = true;
    FILE* file = nullptr;
};

LogState& state() {
    static LogState s;
    return s;
}

const char* colourOf(LogKind kind) {
    switch (kind) {
        case LogKind::Info: return "";
        case LogKind::Warning: return "\033[33m";
        default: return "\033[31m";
    }
}

}  // namespace

std::string_view logKindName(LogKind kind) {
    switch (kind) {
        case LogKind::Info: return "Log";
        case LogKind::Warning: return "Warning";
        case LogKind::Error: return "Error";
        case LogKind::Assert: return "Assert";
        case LogKind::Exception: return "Exception";
    }
    return "Log";
}

void Log::write(LogKind kind, std::string_view text, std::string_view stackTrace) {
    auto& s = state();
    std::lock_guard g(s.lock);
    // Copy so a listener may remove itself (or others) while being called.
    auto listeners = s.listeners;
    for (auto& [h, fn] : listeners) fn(text, stackTrace, kind);
    if (s.console) {
        static const bool tty = isatty(fileno(stdout)) != 0;
        FILE* out = kind == LogKind::Info ? stdout : stderr;
        const char* c = tty ? colourOf(kind) : "";
        std::fprintf(out, "%s[%.*s] %.*s%s\n", c, int(logKindName(kind).size()), logKindName(kind).data(),
                     int(text.size()), text.data(), (tty && *c) ? "\033[0m" : "");
        if (!stackTrace.empty()) std::fprintf(out, "%.*s\n", int(stackTrace.size()), stackTrace.data());
        std::fflush(out);
    }
    if (s.file) {
        std::fprintf(s.file, "[%.*s] %.*s\n", int(logKindName(kind).size()), logKindName(kind).data(),
                     int(text.size()), text.data());
        if (!stackTrace.empty()) std::fprintf(s.file, "%.*s\n", int(stackTrace.size()), stackTrace.data());
        std::fflush(s.file);
    }
}

int Log::addListener(LogListener listener) {
    auto& s = state();
    std::lock_guard g(s.lock);
    int h = s.nextHandle++;
    s.listeners.emplace_back(h, std::move(listener));
    return h;
}

void Log::removeListener(int handle) {
    auto& s = state();
    std::lock_guard g(s.lock);
    std::erase_if(s.listeners, [&](auto& p) { return p.first == handle; });
}

void Log::setConsole(bool on) {
    auto& s = state();
    std::lock_guard g(s.lock);
    s.console = on;
}

bool Log::openFile(const std::string& path) {
    auto& s = state();
    std::lock_guard g(s.lock);
    if (s.file) std::fclose(s.file);
    s.file = std::fopen(path.c_str(), "a");
    return s.file != nullptr;
}

void Log::closeFile() {
    auto& s = state();
    std::lock_guard g(s.lock);
    if (s.file) std::fclose(s.file);
    s.file = nullptr;
}

}  // namespace moon::engine
