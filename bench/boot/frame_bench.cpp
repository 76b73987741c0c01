// Heap allocations per steady frame of a booted client: the boot sequence through main(), a
// script handler on UpdateBeat and 1000 host components ticking every phase. Every allocation
// of the process is counted (malloc and operator new alike, on any thread) after a warm-up.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <string>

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

// glibc's own entry points; the definitions below take the place of malloc for the process.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {
std::atomic<long> gAllocations{0};
inline void counted() { gAllocations.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

extern "C" {
void* malloc(size_t n) {
    counted();
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
    counted();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
    counted();
    return __libc_realloc(p, n);
}
void* memalign(size_t alignment, size_t n) {
    counted();
    return __libc_memalign(alignment, n);
}
void* aligned_alloc(size_t alignment, size_t n) {
    counted();
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n) {
    counted();
    void* p = __libc_memalign(alignment, n);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
void free(void* p) { __libc_free(p); }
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
    const long before = gAllocations.load();
    for (auto _ : state) {
        clock->advance(1.0 / 60);
        engine::PlayerLoop::runFrame();
    }
    const long allocations = gAllocations.load() - before;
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
