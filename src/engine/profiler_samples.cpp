// The open samples' stack and the kept names.
#include "engine/profiler_samples.h"

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/profiler.h"

namespace moon::engine {
namespace {

// Turns nested begin and end calls into profiler slices by keeping the open samples on a stack.
// Names are copied into a set, which gives the profiler pointers that last. The state has no lock,
// so calls must not overlap between threads.
struct Open {
    const char* name;
    int64_t begin;  // -1: the profiler was off when it opened
};

struct State {
    std::set<std::string, std::less<>> names;  // nodes never move: the addresses stay
    std::vector<Open> open;
};

State& state() {
    static State s;
    return s;
}

}  // namespace

void ProfilerSamples::begin(std::string_view name) {
    State& s = state();
    if (int(s.open.size()) >= kMaxDepth)
        throw std::length_error("Profiler.BeginSample: " + std::to_string(kMaxDepth) +
                                " samples open; each needs its EndSample");
    auto it = s.names.find(name);
    if (it == s.names.end()) it = s.names.emplace(name).first;
    // Pushed even while the profiler is off, so that each end still closes its own begin.
    s.open.push_back({it->c_str(), Profiler::on() ? Profiler::now() : -1});
}

void ProfilerSamples::end() {
    State& s = state();
    if (s.open.empty()) throw std::logic_error("Profiler.EndSample without a matching BeginSample");
    Open o = s.open.back();
    s.open.pop_back();
    if (o.begin >= 0) Profiler::slice(o.name, o.begin, Profiler::now(), {});
}

int ProfilerSamples::depth() { return int(state().open.size()); }

// Keeps the names, since recorded events may still point to them.
void ProfilerSamples::reset() { state().open.clear(); }

}  // namespace moon::engine
