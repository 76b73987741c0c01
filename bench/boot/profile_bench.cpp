// The frame profiler's cost: the demo client's frames with the trace on against the same
// frames with it off, a scope while off and while on, and the script sampler's share.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "boot/main_component.h"
#include "boot/registry/host_registry.h"
#include "boot/script_client.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/player_loop.h"
#include "engine/profiler.h"
#include "engine/resources.h"
#include "engine/scene.h"
#include "vellum/lua_profiler.h"
#include "vellum/script_locator.h"

namespace fs = std::filesystem;
using namespace moon;

namespace {

// The demo quits itself on its 90th frame; frames 2 to 89 are its steady state.
constexpr int kFrames = 88;

// Owns a scratch directory named after the process id, so benchmark processes running side by side
// don't share files. The constructor deletes whatever an earlier process with the same id left
// there, and the destructor deletes the tree and turns the console log back on.
struct DemoTree {
    std::string root = (fs::temp_directory_path() / ("moon-profile-bench-" + std::to_string(::getpid()))).string();
    DemoTree() {
        fs::remove_all(root);
        fs::create_directories(root);
        fs::copy(std::string(MOON_SOURCE_DIR) + "/demo", root + "/streaming", fs::copy_options::recursive);
        // The Vellum scripts are merged into the copied demo, so their folder has to exist inside
        // it first.
        fs::create_directories(root + "/streaming/src/Vellum/Lua");
        fs::copy(std::string(MOON_SOURCE_DIR) + "/scripts/Vellum", root + "/streaming/src/Vellum/Lua",
                 fs::copy_options::recursive);
        engine::Log::setConsole(false);
        engine::Application::setStreamingAssetsPath(root + "/streaming");
        engine::Resources::registerPrefab(boot::Main::kLogViewPath, [] { return engine::GameObject::Create("LogView"); });
        boot::ScriptClient::setRegistryList(boot::registerHostClasses);
    }
    ~DemoTree() {
        fs::remove_all(root);
        engine::Log::setConsole(true);
    }
};

enum class Trace { Off, On, OnWithScripts };

// One iteration is one boot plus kFrames frames, with only those frames timed. The tree and the
// clock outlive the iterations; the persistent folder, the loop and the client are made anew for
// each.
void demoFrames(benchmark::State& state, Trace trace) {
    DemoTree tree;
    auto clock = std::make_shared<engine::VirtualClock>();
    for (auto _ : state) {
        state.PauseTiming();
        // Files the demo saved in one iteration would otherwise be there at the next boot, and the
        // iterations would not do the same work.
        fs::remove_all(tree.root + "/persistent");
        fs::create_directories(tree.root + "/persistent");
        engine::Application::setPersistentDataPath(tree.root + "/persistent");
        // The quit flag is read after the timed frames, so a request from an earlier iteration
        // must not carry over.
        engine::Application::resetQuit();
        if (trace != Trace::Off) engine::Profiler::start();
        // Called for every mode, so the two modes without script samples ask for them to be off.
        vellum::LuaProfiler::request(trace == Trace::OnWithScripts);
        engine::PlayerLoop::reset(clock);
        engine::GameObject::Create(boot::Main::kObjectName)->AddComponent<boot::Main>();
        clock->advance(1.0 / 60);
        engine::PlayerLoop::runFrame();  // the boot
        if (!boot::ScriptClient::mainState()) state.SkipWithError("boot failed");
        state.ResumeTiming();
        for (int i = 0; i < kFrames; ++i) {
            clock->advance(1.0 / 60);
            engine::PlayerLoop::runFrame();
        }
        state.PauseTiming();
        // The boot frame and 88 timed ones make 89, one short of the frame on which the demo
        // quits.
        if (engine::Application::quitRequested()) state.SkipWithError("the demo quit early");
        engine::PlayerLoop::quit();
        engine::PlayerLoop::shutdown();
        engine::Profiler::stop();
        vellum::ScriptLocator::resetForTests();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
    // kIsRate divides by the elapsed seconds and kInvert turns the result over, leaving
    // microseconds per frame: one iteration of 0.044 s gives 0.044 / (88 * 1e-6) = 500.
    state.counters["frame_us"] = benchmark::Counter(double(state.iterations()) * kFrames * 1e-6,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DemoFrames(benchmark::State& state) { demoFrames(state, Trace::On); }
void BM_DemoFrames_Baseline(benchmark::State& state) { demoFrames(state, Trace::Off); }
void BM_DemoFramesWithScriptSamples(benchmark::State& state) { demoFrames(state, Trace::OnWithScripts); }
// Wall time, not the main thread's CPU time, sets the iteration count and feeds frame_us.
BENCHMARK(BM_DemoFrames)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DemoFrames_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DemoFramesWithScriptSamples)->Unit(benchmark::kMillisecond)->UseRealTime();

// One scope while off: what every instrumented phase costs a frame without --profile.
void BM_ScopeOff(benchmark::State& state) {
    engine::Profiler::stop();
    for (auto _ : state) {
        engine::ProfileScope s("off");
        // Taking the address makes the compiler keep the scope object, even when it records
        // nothing.
        benchmark::DoNotOptimize(&s);
    }
}
BENCHMARK(BM_ScopeOff);

void BM_ScopeOn(benchmark::State& state) {
    engine::Profiler::start();
    size_t n = 0;
    for (auto _ : state) {
        {
            engine::ProfileScope s("on");
            benchmark::DoNotOptimize(&s);
        }
        // The test comes after the inner block, so the restart falls between two scopes, after
        // 65536, 131072 and so on, and is not timed.
        if (++n % 65536 == 0) {  // stay below the cap, so every slice is kept
            state.PauseTiming();
            engine::Profiler::start();
            state.ResumeTiming();
        }
    }
    engine::Profiler::stop();
}
BENCHMARK(BM_ScopeOn);

}  // namespace

BENCHMARK_MAIN();
