// Per-thread event buffers and the Trace Event JSON writer.
#include "engine/profiler.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace moon::engine {
namespace {

// Collects timed slices and counter values in one buffer per thread and writes them out as a JSON
// trace. Each thread gets its track on its first event and appends to it under that track's own
// lock, while start and write walk all the tracks. Times count from the origin set by start, so
// start has to come before recording. An event stores only the pointer to its name, which must
// therefore stay valid until the trace is written.
struct Event {
    const char* name;
    int64_t begin;  // ns since the trace started
    int64_t end;    // equal to begin for a counter value
    Profiler::Args args;
    bool counter;
};

// One thread's track. Recording locks only its own track, so threads never wait on each
// other; the writer and start() lock each track in turn.
struct Track {
    std::mutex lock;
    int tid = 0;
    std::string name;
    std::vector<Event> events;
    size_t dropped = 0;
};

struct ProfilerState {
    std::mutex lock;  // guards the list of tracks
    std::vector<std::unique_ptr<Track>> tracks;
    // Atomic because record reads it without holding the list lock.
    std::atomic<size_t> cap{Profiler::kMaxEventsPerThread};
};
ProfilerState& ps() {
    static auto* s = new ProfilerState;  // never destroyed: workers may record during exit
    return *s;
}

int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The calling thread's name and track. The track is made on the thread's first event, so a
// thread that only names itself while the profiler is off allocates nothing.
thread_local const char* tName = nullptr;
// Points into the shared list. It stays valid because tracks are held by unique_ptr and start
// empties them without removing them.
thread_local Track* tTrack = nullptr;

Track& myTrack() {
    if (!tTrack) {
        auto& s = ps();
        std::lock_guard g(s.lock);
        s.tracks.push_back(std::make_unique<Track>());
        tTrack = s.tracks.back().get();
        // Counted after the push, so ids begin at 1 and leave 0 for the process name entry.
        tTrack->tid = int(s.tracks.size());
        if (tName) tTrack->name = tName;
    }
    return *tTrack;
}

std::atomic<int64_t>& originNs() {
    static std::atomic<int64_t> o{0};
    return o;
}

void record(const Event& e) {
    // The list lock is released again before the track lock is taken. Code that needs both takes
    // the list lock first, and keeping that order avoids a deadlock.
    Track& t = myTrack();
    std::lock_guard g(t.lock);
    if (t.events.size() >= ps().cap.load(std::memory_order_relaxed)) {
        // A full track keeps its earliest events and only counts the later ones.
        ++t.dropped;
        return;
    }
    t.events.push_back(e);
}

void writeString(std::FILE* f, const char* s) {
    std::fputc('"', f);
    for (; *s; ++s) {
        const auto c = static_cast<unsigned char>(*s);
        if (c == '"' || c == '\\') std::fprintf(f, "\\%c", c);
        else if (c < 0x20) std::fprintf(f, "\\u%04x", c);
        else std::fputc(c, f);
    }
    std::fputc('"', f);
}

// Microseconds with nanosecond precision, the unit of the format.
void writeMicros(std::FILE* f, int64_t ns) { std::fprintf(f, "%lld.%03lld", (long long)(ns / 1000), (long long)(ns % 1000)); }

}  // namespace

int64_t Profiler::now() { return steadyNs() - originNs().load(std::memory_order_relaxed); }

void Profiler::start(size_t maxEventsPerThread) {
    auto& s = ps();
    s.cap.store(maxEventsPerThread, std::memory_order_relaxed);
    {
        std::lock_guard g(s.lock);
        for (auto& t : s.tracks) {
            std::lock_guard tg(t->lock);
            t->events.clear();
            t->dropped = 0;
        }
    }
    originNs().store(steadyNs(), std::memory_order_relaxed);
    // Switched on last, after the old events are cleared and the new origin is set.
    on_.store(true, std::memory_order_release);
}

void Profiler::stop() { on_.store(false, std::memory_order_release); }

void Profiler::nameThread(const char* name) {
    tName = name;
    // With no track yet, the name waits in tName until myTrack makes one.
    if (!tTrack) return;
    std::lock_guard g(tTrack->lock);
    tTrack->name = name;
}

void Profiler::slice(const char* name, int64_t beginNs, int64_t endNs, const Args& args) {
    // Checked when the slice ends, so a scope still open when the profiler stops is not recorded.
    if (!on()) return;
    record({name, beginNs, std::max(beginNs, endNs), args, false});
}

void Profiler::counter(const char* name, double value) {
    if (!on()) return;
    const int64_t t = now();
    Args a;
    a.key[0] = "value";
    a.value[0] = value;
    // Equal begin and end times mark a single moment, and the flag makes the writer leave out the
    // duration.
    record({name, t, t, a, true});
}

bool Profiler::write(const std::string& path) {
    struct Row {
        int tid;
        Event e;
    };
    // Events are copied under the locks and written after they are released, so slow disk output
    // does not hold up recording threads.
    std::vector<Row> rows;
    std::vector<std::pair<int, std::string>> names;
    size_t dropped = 0;
    {
        auto& s = ps();
        std::lock_guard g(s.lock);
        for (auto& t : s.tracks) {
            std::lock_guard tg(t->lock);
            if (t->events.empty() && t->name.empty()) continue;
            names.emplace_back(t->tid, t->name.empty() ? "thread " + std::to_string(t->tid) : t->name);
            for (const Event& e : t->events) rows.push_back({t->tid, e});
            dropped += t->dropped;
        }
    }
    // Time order, and an enclosing slice before the slices it holds.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        // Slices are recorded as they end, inner before outer, so they need sorting. For 100 to
        // 400 inside 100 to 900, the starts tie and the later end puts the outer one first.
        if (a.e.begin != b.e.begin) return a.e.begin < b.e.begin;
        return a.e.end > b.e.end;
    });

    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fputs("{\"displayTimeUnit\":\"ms\",\"otherData\":{\"droppedEvents\":", f);
    std::fprintf(f, "%zu},\n\"traceEvents\":[\n", dropped);
    std::fputs("{\"ph\":\"M\",\"pid\":1,\"tid\":0,\"name\":\"process_name\",\"args\":{\"name\":\"moonhost\"}}", f);
    for (const auto& [tid, name] : names) {
        std::fprintf(f, ",\n{\"ph\":\"M\",\"pid\":1,\"tid\":%d,\"name\":\"thread_name\",\"args\":{\"name\":", tid);
        writeString(f, name.c_str());
        std::fputs("}}", f);
        std::fprintf(f, ",\n{\"ph\":\"M\",\"pid\":1,\"tid\":%d,\"name\":\"thread_sort_index\",\"args\":{\"sort_index\":%d}}",
                     tid, tid);
    }
    for (const Row& r : rows) {
        std::fprintf(f, ",\n{\"ph\":\"%s\",\"pid\":1,\"tid\":%d,\"name\":", r.e.counter ? "C" : "X", r.tid);
        writeString(f, r.e.name);
        std::fputs(",\"ts\":", f);
        writeMicros(f, r.e.begin);
        if (!r.e.counter) {
            std::fputs(",\"dur\":", f);
            writeMicros(f, r.e.end - r.e.begin);
        }
        if (r.e.args.key[0]) {
            std::fputs(",\"args\":{", f);
            for (int i = 0; i < 2 && r.e.args.key[i]; ++i) {
                if (i) std::fputc(',', f);
                writeString(f, r.e.args.key[i]);
                // JSON has no NaN or infinity, so those become 0. Seventeen digits are enough to
                // restore a double exactly.
                std::fprintf(f, ":%.17g", std::isfinite(r.e.args.value[i]) ? r.e.args.value[i] : 0.0);
            }
            std::fputc('}', f);
        }
        std::fputc('}', f);
    }
    std::fputs("\n]}\n", f);
    const bool ok = std::ferror(f) == 0;
    // fclose comes first in the test so the file is closed even after an earlier error. Its own
    // result counts because it flushes the last data.
    return std::fclose(f) == 0 && ok;
}

}  // namespace moon::engine
