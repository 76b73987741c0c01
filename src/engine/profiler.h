// The frame profiler: named slices of work on every thread, recorded only while a trace is
// on, and written as Trace Event JSON (one track per thread) that trace viewers open.
//
//   { ProfileScope s("late update"); ...work... }     // one slice on this thread's track
//   ProfileScope s("beat"); s.arg("gc_kb_before", kb);  // numbers shown with the slice
//   Profiler::nameThread("socket worker");             // the track's name (once per thread)
//
// Off (the default), a scope costs one relaxed atomic load and a branch, and nothing is
// kept. Names and argument keys must be string literals: only the pointer is stored.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace moon::engine {

class Profiler {
public:
    static constexpr size_t kMaxEventsPerThread = size_t{1} << 20;  // a long run stops growing

    // Clears what was recorded and starts recording on every thread, keeping at most
    // `maxEventsPerThread` events per thread (later ones are counted as dropped).
    static void start(size_t maxEventsPerThread = kMaxEventsPerThread);
    // Stops recording; what was recorded stays until the next start.
    static void stop();
    static bool on() { return on_.load(std::memory_order_relaxed); }

    // Writes what was recorded as Trace Event JSON; false when the file cannot be written.
    static bool write(const std::string& path);

    // Names the calling thread's track (a string literal). Workers name themselves when they
    // start, profiler on or off; naming records nothing.
    static void nameThread(const char* name);

    // Nanoseconds on the profiler's clock (monotonic).
    static int64_t now();
    // Records a finished slice on the calling thread's track (no-op while off).
    struct Args {
        const char* key[2] = {nullptr, nullptr};
        double value[2] = {0, 0};
    };
    static void slice(const char* name, int64_t beginNs, int64_t endNs, const Args& args);
    // Records a value of a named counter track, at the current time (no-op while off).
    static void counter(const char* name, double value);

private:
    static inline std::atomic<bool> on_{false};
};

// One slice from construction to destruction, when the profiler was on at construction.
class ProfileScope {
public:
    explicit ProfileScope(const char* name) : name_(Profiler::on() ? name : nullptr) {
        if (name_) begin_ = Profiler::now();
    }
    ~ProfileScope() {
        if (name_) Profiler::slice(name_, begin_, Profiler::now(), args_);
    }
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

    // Whether this slice is recorded (so callers skip measuring what only the trace needs).
    bool active() const { return name_ != nullptr; }
    // Adds a number to the slice (at most two; later ones are dropped).
    void arg(const char* key, double value) {
        for (int i = 0; i < 2; ++i)
            if (!args_.key[i]) {
                args_.key[i] = key;
                args_.value[i] = value;
                return;
            }
    }

private:
    const char* name_;
    int64_t begin_ = 0;
    Profiler::Args args_;
};

}  // namespace moon::engine
