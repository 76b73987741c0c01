// Frame phases in the documented order, pacing for the real clock, quit and shutdown.
#include "engine/player_loop.h"

#include <thread>

#include "engine/application.h"
#include "engine/camera.h"
#include "engine/dispatch.h"
#include "engine/gui/gui.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/native_messages.h"
#include "engine/object.h"
#include "engine/physics/physics.h"
#include "engine/raster/screenshot.h"
#include "engine/profiler.h"
#include "engine/profiler_samples.h"
#include "engine/quality_settings.h"
#include "engine/scene.h"
#include "engine/task.h"
#include "engine/time_state.h"
#include "engine/timer.h"
#include "engine/ui/canvas.h"
#include "engine/world.h"

namespace moon::engine {
namespace {
// Drives one frame after another: runFrame reads the clock, works out how much time passed, and
// runs the phases in a fixed order, while run repeats it until a limit or a quit request. The
// phases share the time state, where the scaled delta feeds both the game time and the fixed-step
// accumulator. Call reset before the first frame, since it installs the clock and the starting
// time that the first delta is measured from. LoopState holds what must outlast a frame: the hook,
// which reset leaves in place, and the flag that keeps quit from sending twice.
struct LoopState {
    std::function<void()> frameStartHook;
    bool quitSent = false;
};
LoopState& loop() {
    static LoopState s;
    return s;
}
}  // namespace

void PlayerLoop::reset(std::shared_ptr<Clock> clock) {
    auto& t = timeState();
    double scale = t.timeScale;
    // Everything in the time state goes back to its defaults except the time scale. This has to
    // come before setClock, or the fresh state would wipe out the clock just installed.
    t = TimeState{};
    t.timeScale = scale;
    Time::setClock(clock ? std::move(clock) : std::make_shared<RealClock>());
    t.lastFrameAt = t.clock->now();
    loop().quitSent = false;
    Input::reset();
    Gui::reset();
    Canvas::resetShared();
    Camera::resetShared();
    QualitySettings::reset();
    ProfilerSamples::reset();
    Application::setLogMessageReceived(nullptr);
    Log::setMainThread();
}

void PlayerLoop::setFrameStartHook(std::function<void()> hook) { loop().frameStartHook = std::move(hook); }

void PlayerLoop::runFrame() {
    auto& t = timeState();
    Clock& clock = Time::clock();
    double now = clock.now();
    t.unscaledDelta = now - t.lastFrameAt;
    t.lastFrameAt = now;
    // Scaling happens before anything uses the delta, so fixed steps slow down with the game: 0.1
    // s at scale 0.5 adds 0.05 s. At scale 0 no new fixed steps fall due, but Update still runs.
    t.delta = t.unscaledDelta * t.timeScale;
    t.time += t.delta;

    // In a trace: one slice per frame, and one per phase inside it, in the order they run.
    ProfileScope frame("frame");
    frame.arg("frame", double(t.frameCount));
    auto& w = World::get();
    // Per-object handlers are contained where they are dispatched; the guards here keep an
    // engine-side failure of a whole phase from ending the loop.
    {
        ProfileScope phase("scene and messages");
        contain("log delivery", nullptr, [] { Log::deliverQueued(); });
        contain("scene load", nullptr, [] { SceneManager::runPendingLoad(); });
        contain("native messages", nullptr, [] { NativeMessages::deliver(); });
        if (loop().frameStartHook) contain("frame start", nullptr, [] { loop().frameStartHook(); });
    }
    {
        ProfileScope phase("timers");
        Timers::runDue();  // each timer's tick is contained on its own
    }
    {
        ProfileScope phase("input");
        contain("input", nullptr, [] { Input::runPhase(); });
    }
    {
        ProfileScope phase("start");
        w.runPendingStarts();
    }

    t.fixedAccumulator += t.delta;
    int steps = 0;
    // The small tolerance keeps rounding in the sum from pushing a due step into the next frame.
    // With 0.02 s steps, 0.05 s owed runs two steps and carries 0.01 s over.
    while (t.fixedAccumulator + 1e-9 >= Time::kFixedDeltaTime && steps < kMaxFixedSteps) {
        ProfileScope phase("fixed step");
        t.fixedAccumulator -= Time::kFixedDeltaTime;
        ++steps;
        w.forEachTicking([](Component& c) { contain("FixedUpdate", &c, [&] { c.FixedUpdate(); }); });
        {
            ProfileScope inner("physics");
            contain("physics", nullptr, [] { Physics::Simulate(float(Time::kFixedDeltaTime)); });
        }
        ProfileScope tasks("fixed tasks");
        contain("fixed-step tasks", nullptr, [] { Scheduler::stepPhase(WaitKind::FixedUpdate); });
    }
    // A 0.5 s frame runs eight steps, 0.16 s, and gives up the other 0.34 s, although the game
    // time still advances by the full 0.5 s.
    if (steps == kMaxFixedSteps) t.fixedAccumulator = 0;  // a long stall does not snowball

    {
        ProfileScope phase("update");
        // Runs again because fixed steps may have added components, which need Start before their
        // first Update.
        w.runPendingStarts();
        w.forEachTicking([](Component& c) { contain("Update", &c, [&] { c.Update(); }); });
    }
    {
        ProfileScope phase("tasks");
        contain("frame tasks", nullptr, [] { Scheduler::stepPhase(WaitKind::NextFrame); });
    }
    {
        ProfileScope phase("late update");
        w.forEachTicking([](Component& c) { contain("LateUpdate", &c, [&] { c.LateUpdate(); }); });
    }
    {
        ProfileScope phase("canvas");
        contain("canvas update", nullptr, [] { Canvas::updateAll(); });
        contain("camera pre-render", nullptr, [] { Camera::preRenderAll(); });
    }
    {
        ProfileScope phase("gui");
        Gui::beginPass();
        w.forEachTicking([](Component& c) { contain("OnGUI", &c, [&] { c.OnGUI(); }); });
        Gui::endPass();
        contain("screenshot", nullptr, [] { Screenshot::afterGui(); });
    }
    {
        ProfileScope phase("end of frame");
        contain("end-of-frame tasks", nullptr, [] { Scheduler::stepPhase(WaitKind::EndOfFrame); });
    }
    {
        ProfileScope phase("destroyed objects");
        w.flushDestroyed();
    }
    ++t.frameCount;
}

void PlayerLoop::run(int64_t maxFrames, double maxSeconds) {
    // The kind of clock is looked up once and kept as a raw pointer, so the clock must not be
    // replaced while this loop runs.
    const bool real = dynamic_cast<RealClock*>(&Time::clock()) != nullptr;
    auto* virt = dynamic_cast<VirtualClock*>(&Time::clock());
    int64_t frames = 0;
    while (!Application::quitRequested()) {
        if (maxFrames > 0 && frames >= maxFrames) break;
        if (maxSeconds > 0 && Time::realtimeSinceStartup() >= maxSeconds) break;
        double fps = QualitySettings::pacedFrameRate(Application::targetFrameRate());
        if (virt) {
            virt->advance(1.0 / fps);
        } else if (real) {
            // The wait counts from the start of the last frame, so work already done shortens it:
            // at 60 frames a second, 10 ms of work leaves about 6.7 ms to sleep. A late frame does
            // not sleep at all.
            double next = timeState().lastFrameAt + 1.0 / fps;
            double wait = next - Time::clock().now();
            if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        }
        runFrame();
        ++frames;
    }
    // Stopping at a limit alone sends no quit message.
    if (Application::quitRequested()) quit();
}

void PlayerLoop::quit() {
    if (loop().quitSent) return;
    // Set before the handlers run, so a handler that calls quit again does not start a second
    // round.
    loop().quitSent = true;
    World::get().forEachLive([](Component& c) { contain("OnApplicationQuit", &c, [&] { c.OnApplicationQuit(); }); });
}

// Does not call quit itself, so OnApplicationQuit must be sent beforehand if it is wanted.
void PlayerLoop::shutdown() {
    Scheduler::stopAll();
    Timers::stopAll();
    World::get().clear();
}

}  // namespace moon::engine
