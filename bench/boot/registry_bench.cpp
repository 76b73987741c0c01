// The whole registration of the host's list into a fresh script state (the "Register lua type
// cost time" span), and the cost of each entry registered on first use when it is first read.
// Counters: ms (one registration), entries (module and class tables made), us_per_entry,
// state_kb (the script heap after registration, collectgarbage("count")), and for the
// first-use entries ms_per_entry; the state's creation (the layer's base types) apart.
#include <benchmark/benchmark.h>

#include <chrono>

#include "boot/registry/host_registry.h"
#include "engine/log.h"
#include "vellum/registry.h"
#include "vellum/registry_listing.h"
#include "vellum/state.h"

using namespace moon;

namespace {

using Clock = std::chrono::steady_clock;

void BM_Registration(benchmark::State& state) {
    engine::Log::setConsole(false);
    double seconds = 0, heapKb = 0;
    size_t entries = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<vellum::ScriptState>();
        state.ResumeTiming();
        auto t0 = Clock::now();
        s->Register(boot::registerHostClasses);
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        state.PauseTiming();
        entries = s->context().tables.size();
        lua_gc(s->L(), LUA_GCCOLLECT, 0);
        heapKb = lua_gc(s->L(), LUA_GCCOUNT, 0) + lua_gc(s->L(), LUA_GCCOUNTB, 0) / 1024.0;
        s.reset();
        state.ResumeTiming();
    }
    double n = double(state.iterations());
    state.counters["ms"] = seconds / n * 1e3;
    state.counters["entries"] = double(entries);
    state.counters["us_per_entry"] = seconds / n / double(entries) * 1e6;
    state.counters["state_kb"] = heapKb;
    engine::Log::setConsole(true);
}
BENCHMARK(BM_Registration)->Unit(benchmark::kMillisecond);

// A new state with the layer's own base types (System.Object, arrays, callbacks, collections,
// types...), which every state has before the host's list.
void BM_StateCreation(benchmark::State& state) {
    size_t entries = 0;
    for (auto _ : state) {
        auto s = std::make_unique<vellum::ScriptState>();
        state.PauseTiming();
        entries = s->context().tables.size();
        s.reset();
        state.ResumeTiming();
    }
    state.counters["entries"] = double(entries);
}
BENCHMARK(BM_StateCreation)->Unit(benchmark::kMicrosecond);

void BM_FirstUseEntries(benchmark::State& state) {
    engine::Log::setConsole(false);
    double seconds = 0;
    size_t lazy = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<vellum::ScriptState>();
        s->Register(boot::registerHostClasses);
        lazy = s->context().lazyPaths.size();
        state.ResumeTiming();
        auto t0 = Clock::now();
        vellum::forceDeferredEntries(*s);  // each first read runs its registration
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        state.PauseTiming();
        s.reset();
        state.ResumeTiming();
    }
    state.counters["entries"] = double(lazy);
    state.counters["ms_per_entry"] = lazy ? seconds / double(state.iterations()) / double(lazy) * 1e3 : 0;
    engine::Log::setConsole(true);
}
BENCHMARK(BM_FirstUseEntries)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
