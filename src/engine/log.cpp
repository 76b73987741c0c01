// Log fan-out: listeners first, then the console and file sinks. Lines may arrive from
// worker threads, so the whole write is serialised by one lock.
#include "engine/log.h"

#include <atomic>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace moon::engine {
namespace {

struct MainListener {
    int handle;
    LogListener fn;
    bool alive = true;  // cleared by removal, so a snapshot skips a listener removed meanwhile
};

struct QueuedLine {
    LogKind kind;
    std::string text, stackTrace;
};

struct LogState {
    std::recursive_mutex lock;
    std::vector<std::pair<int, LogListener>> listeners;
    // Main-thread side: touched by the main thread only, except the queue (under lock).
    std::vector<std::shared_ptr<MainListener>> mainListeners;
    std::atomic<bool> haveMainListeners{false};
    std::deque<QueuedLine> queue;
    std::atomic<std::thread::id> mainThread{std::this_thread::get_id()};
    int delivering = 0;  // depth of main-thread listener calls in progress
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

namespace {

// A listener that throws must not take the writer down (lines are written from noexcept
// failure paths and from workers) nor keep the other listeners from the line. Its failure
// cannot go through the log again, so it goes straight to stderr.
void callListener(const LogListener& fn, std::string_view text, std::string_view trace, LogKind kind) noexcept {
    try {
        fn(text, trace, kind);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[Error] log listener failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "[Error] log listener failed\n");
    }
}

void callMainListeners(LogState& s, LogKind kind, std::string_view text, std::string_view trace) {
    if (s.delivering > 0) return;  // written by a main-thread listener: no feedback loop
    auto snapshot = s.mainListeners;
    ++s.delivering;
    for (auto& l : snapshot)
        if (l->alive) callListener(l->fn, text, trace, kind);
    --s.delivering;
}

void deliverPending(LogState& s) {
    {
        std::lock_guard g(s.lock);
        if (s.queue.empty()) return;  // even an empty deque allocates: made only when lines wait
    }
    std::deque<QueuedLine> lines;
    {
        std::lock_guard g(s.lock);
        lines.swap(s.queue);
    }
    for (auto& l : lines) callMainListeners(s, l.kind, l.text, l.stackTrace);
}

}  // namespace

void Log::write(LogKind kind, std::string_view text, std::string_view stackTrace) {
    auto& s = state();
    if (s.haveMainListeners.load(std::memory_order_acquire)) {
        if (std::this_thread::get_id() == s.mainThread.load(std::memory_order_relaxed)) {
            // Older lines from other threads first, so the listeners see the writing order.
            deliverPending(s);
            callMainListeners(s, kind, text, stackTrace);
        } else {
            std::lock_guard g(s.lock);
            s.queue.push_back({kind, std::string(text), std::string(stackTrace)});
        }
    }
    std::lock_guard g(s.lock);
    // Copy so a listener may remove itself (or others) while being called.
    auto listeners = s.listeners;
    for (auto& [h, fn] : listeners) callListener(fn, text, stackTrace, kind);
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

int Log::addMainThreadListener(LogListener listener) {
    auto& s = state();
    std::lock_guard g(s.lock);
    int h = s.nextHandle++;
    s.mainListeners.push_back(std::make_shared<MainListener>(MainListener{h, std::move(listener)}));
    s.haveMainListeners.store(true, std::memory_order_release);
    return h;
}

void Log::removeMainThreadListener(int handle) {
    auto& s = state();
    std::lock_guard g(s.lock);
    for (auto& l : s.mainListeners)
        if (l->handle == handle) l->alive = false;
    std::erase_if(s.mainListeners, [&](auto& l) { return l->handle == handle; });
    if (s.mainListeners.empty()) {
        s.haveMainListeners.store(false, std::memory_order_release);
        s.queue.clear();  // nobody is left to read them
    }
}

void Log::setMainThread() {
    auto& s = state();
    s.mainThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

void Log::deliverQueued() { deliverPending(state()); }

size_t Log::queuedCount() {
    auto& s = state();
    std::lock_guard g(s.lock);
    return s.queue.size();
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
