// The overlay's cost per frame: 1000 ticking components with the shrunk overlay against the
// same frame without it; the expanded console holding N captured messages (ms_per_frame); the
// raster of a 1920 x 1080 screenshot of that console.
#include <benchmark/benchmark.h>

#include <memory>

#include "diagnostics/debugger_x.h"
#include "engine/gui/gui.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/player_loop.h"
#include "engine/raster/raster.h"
#include "engine/screen.h"
#include "engine/time.h"

using namespace moon::engine;
using moon::diagnostics::DebuggerX;

namespace {

class Ticker : public Component {
public:
    void Update() override { benchmark::DoNotOptimize(++n); }
    int n = 0;
};

std::shared_ptr<VirtualClock> world(int components) {
    PlayerLoop::shutdown();
    auto clock = std::make_shared<VirtualClock>();
    PlayerLoop::reset(clock);
    Screen::reset();
    for (int i = 0; i < components; ++i) GameObject::Create("t")->AddComponent<Ticker>();
    return clock;
}

void runFrames(benchmark::State& state, VirtualClock& clock) {
    for (auto _ : state) {
        clock.advance(1.0 / 60);
        PlayerLoop::runFrame();
    }
}

void BM_Frame1000_Baseline(benchmark::State& state) {
    auto clock = world(1000);
    runFrames(state, *clock);
    PlayerLoop::shutdown();
}
BENCHMARK(BM_Frame1000_Baseline);

void BM_Frame1000(benchmark::State& state) {
    auto clock = world(1000);
    GameObject::Create("LogView")->AddComponent<DebuggerX>();
    runFrames(state, *clock);
    PlayerLoop::shutdown();
}
BENCHMARK(BM_Frame1000);

void BM_ExpandedConsole(benchmark::State& state) {
    auto clock = world(0);
    Log::setConsole(false);
    auto* d = GameObject::Create("LogView")->AddComponent<DebuggerX>();
    for (int64_t i = 0; i < state.range(0); ++i) logInfo("captured message " + std::to_string(i));
    d->_expansion = true;
    d->_windowRect = {0, 0, 1200, 800};
    clock->advance(1.0 / 60);
    PlayerLoop::runFrame();
    runFrames(state, *clock);
    state.counters["ms_per_frame"] = benchmark::Counter(double(state.iterations()) * 1e-3,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    PlayerLoop::shutdown();
    Log::setConsole(true);
}
BENCHMARK(BM_ExpandedConsole)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_Raster1920x1080(benchmark::State& state) {
    auto clock = world(0);
    Log::setConsole(false);
    auto* d = GameObject::Create("LogView")->AddComponent<DebuggerX>();
    for (int i = 0; i < 1000; ++i) logInfo("captured message " + std::to_string(i));
    d->_expansion = true;
    d->_windowRect = {0, 0, 1200, 800};
    clock->advance(1.0 / 60);
    PlayerLoop::runFrame();
    Raster raster;
    for (auto _ : state) {
        Frame f = raster.draw(Gui::tree(), 1920, 1080);
        benchmark::DoNotOptimize(f.rgba.data());
    }
    PlayerLoop::shutdown();
    Log::setConsole(true);
}
BENCHMARK(BM_Raster1920x1080)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
