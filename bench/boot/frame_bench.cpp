// Heap allocations per steady frame of a booted client: the boot sequence through main(), a
// script handler on UpdateBeat and 1000 host components ticking every phase. Every allocation
// of the process is counted (malloc and operator new alike, on any thread) after a warm-up.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "boot/alloc_count.h"
#include "boot/boot_tree.h"
#include "boot/main_component.h"
#include "boot/registry/host_registry.h"
#include "boot/script_client.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/player_loop.h"
#include "engine/resources.h"
#include "engine/time.h"
#include "vellum/state.h"

extern "C" {
#include <lua.h>
}

namespace {
using namespace moon;

constexpr int kComponents = 1000;
constexpr int kWarmupFrames = 120;

struct Ticker : engine::Component {
    long n = 0;
    void Update() override { ++n; }
    void LateUpdate() override { ++n; }
    void FixedUpdate() override { ++n; }
};

// The script side of a frame: a beat handler doing table and arithmetic work, no strings.
constexpr const char* kBeatHandler =
    "BENCH_STATE = { frames = 0, sum = 0 }\n"
    "UpdateBeat:Add(function(dt, unscaled)\n"
    "  local s = BENCH_STATE\n"
    "  s.frames = s.frames + 1\n"
    "  s.sum = s.sum + dt * unscaled\n"
    "end)\n";

void BM_SteadyFrame(benchmark::State& state) {
    bench::BootTree tree("moon-frame-bench", kBeatHandler);
    engine::Log::setConsole(false);
    engine::Application::setStreamingAssetsPath(tree.streaming());
    engine::Application::setPersistentDataPath(tree.persistent());
    engine::Resources::registerPrefab(boot::Main::kLogViewPath, [] { return engine::GameObject::Create("LogView"); });
    boot::ScriptClient::setRegistryList(boot::registerHostClasses);
    auto clock = std::make_shared<engine::VirtualClock>();
    engine::PlayerLoop::reset(clock);
    engine::GameObject::Create(boot::Main::kObjectName)->AddComponent<boot::Main>();
    for (int i = 0; i < kComponents; ++i)
        engine::GameObject::Create("ticker" + std::to_string(i))->AddComponent<Ticker>();
    for (int i = 0; i < kWarmupFrames; ++i) {
        clock->advance(1.0 / 60);
        engine::PlayerLoop::runFrame();
    }
    if (!boot::ScriptClient::mainState()) state.SkipWithError("boot failed");
    const long before = moon::bench::allocations();
    for (auto _ : state) {
        clock->advance(1.0 / 60);
        engine::PlayerLoop::runFrame();
    }
    const long allocations = moon::bench::allocations() - before;
    // The handler ran on every measured frame (and on the warm-up frames after boot).
    lua_State* L = boot::ScriptClient::mainState()->L();
    lua_getglobal(L, "BENCH_STATE");
    lua_getfield(L, -1, "frames");
    if (lua_tointeger(L, -1) < int64_t(state.iterations())) state.SkipWithError("the beat handler did not run");
    lua_pop(L, 2);
    state.counters["allocs_per_frame"] = double(allocations) / double(state.iterations());
    engine::PlayerLoop::quit();
    engine::PlayerLoop::shutdown();
    engine::Log::setConsole(true);
}
BENCHMARK(BM_SteadyFrame)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
