// The overlay's cost per frame: 1000 ticking components with the shrunk overlay against the
// same frame without it (see BM_Frame1000); the expanded console holding N captured messages (ms_per_frame); the
// raster of a 1920 x 1080 screenshot of that console; 1000 new lines a frame into the expanded
// console; a frame with an information tab open; one sample of all loaded objects.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics/debugger_x.h"
#include "diagnostics/runtime_memory_window.h"
#include "engine/audio_clip.h"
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

// The overlay costs a small fraction of a frame, less than the machine's own drift from one
// tenth of a second to the next. So one world runs both kinds of frame in turn: slices of 16
// frames with the overlay and 16 without it (its object switched off: an inactive object is
// skipped like any other), the first two frames after each switch untimed (the GUI drops or
// makes the window's state then). The two kinds share the heap, the caches and the machine's
// state of the moment. The benchmark's time is that of a frame with the overlay; `ratio` is
// that over the time of a frame without it, and `plain_ns` the latter.
void BM_Frame1000(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    constexpr int kSlice = 16, kSettle = 2;
    auto clock = world(1000);
    GameObject* overlay = GameObject::Create("LogView");
    overlay->AddComponent<DebuggerX>();
    auto frame = [&] {
        auto start = Clock::now();
        clock->advance(1.0 / 60);
        PlayerLoop::runFrame();
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    auto settle = [&](bool on) {
        overlay->SetActive(on);
        for (int i = 0; i < kSettle; ++i) frame();
    };
    double with = 0, without = 0;
    int64_t withFrames = 0, withoutFrames = 0;
    settle(true);
    for (auto _ : state) {
        if (withFrames % kSlice == 0) {
            settle(false);
            for (int i = 0; i < kSlice; ++i) without += frame();
            withoutFrames += kSlice;
            settle(true);
        }
        double t = frame();
        state.SetIterationTime(t);
        with += t;
        ++withFrames;
    }
    state.counters["ratio"] = (with / double(withFrames)) / (without / double(withoutFrames));
    state.counters["plain_ns"] = 1e9 * without / double(withoutFrames);
    PlayerLoop::shutdown();
}
BENCHMARK(BM_Frame1000)->UseManualTime();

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

// 1000 new lines every frame into the expanded console: capture plus a pass drawing them
// (the list is emptied before each frame's lines, as "Clear" would, so it stays at 1000).
void BM_ConsoleIncoming1000(benchmark::State& state) {
    auto clock = world(0);
    Log::setConsole(false);
    auto* d = GameObject::Create("LogView")->AddComponent<DebuggerX>();
    d->_expansion = true;
    d->_windowRect = {0, 0, 1200, 800};
    std::vector<std::string> lines;
    for (int i = 0; i < 1000; ++i) lines.push_back("incoming message " + std::to_string(i));
    for (auto _ : state) {
        d->_logInformations.clear();
        for (const std::string& l : lines) logInfo(l);
        clock->advance(1.0 / 60);
        PlayerLoop::runFrame();
    }
    state.counters["ms_per_frame"] = benchmark::Counter(double(state.iterations()) * 1e-3,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    PlayerLoop::shutdown();
    Log::setConsole(true);
}
BENCHMARK(BM_ConsoleIncoming1000)->Unit(benchmark::kMillisecond);

// A frame with an information window open (its values are read on every pass).
void BM_InformationTab(benchmark::State& state) {
    auto clock = world(0);
    auto* d = GameObject::Create("LogView")->AddComponent<DebuggerX>();
    d->_expansion = true;
    d->_windowRect = {0, 0, 1200, 800};
    d->_debugType = moon::diagnostics::DebugType::Information;
    d->_InformationType = moon::diagnostics::Information(state.range(0));
    runFrames(state, *clock);
    PlayerLoop::shutdown();
}
BENCHMARK(BM_InformationTab)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// One sample of every loaded object with N assets loaded.
void BM_TakeSampleAll(benchmark::State& state) {
    auto clock = world(0);
    for (int64_t i = 0; i < state.range(0); ++i) AudioClip::Create("clip" + std::to_string(i % 100), 64, 1, 8000);
    moon::diagnostics::RuntimeMemoryInformationWindow<Object> all;
    for (auto _ : state) {
        all.TakeSample();
        benchmark::DoNotOptimize(all.m_SampleSize);
    }
    PlayerLoop::shutdown();
}
BENCHMARK(BM_TakeSampleAll)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
