// The player loop. One frame, in this order:
//   1. log lines other threads wrote since the last frame reach the main-thread listeners
//      (log.h), then the queued scene load, then native messages, then due timers (timer.h)
//   2. input: queued pointer events apply, pointer hooks go to colliders (input.h)
//   3. Start for components that have not started
//   4. fixed steps: as many 0.02 s steps as the elapsed time owes (FixedUpdate, then the
//      physics step with its pair hooks, then tasks waiting for the fixed step), at most
//      kMaxFixedSteps per frame
//   5. Update (the UI event system delivers its pointer events here)
//   6. tasks waiting for the next frame, for seconds, for a fetch or a condition
//   7. LateUpdate, then the canvases' update passes and the cameras' pre-render callback
//      (ui/canvas.h, camera.h)
//   8. OnGUI, inside one pass of the immediate-mode GUI (gui/gui.h); then a screenshot asked
//      for this frame (raster/screenshot.h)
//   9. tasks waiting for the end of the frame
//  10. memory of destroyed objects is freed; the frame counter advances
// The clock decides how much time a frame covers: real, or virtual (tests advance it).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/time.h"

namespace moon::engine {

class PlayerLoop {
public:
    static constexpr int kMaxFixedSteps = 8;

    // Resets time, frame counters and input and uses the given clock (a RealClock when none).
    static void reset(std::shared_ptr<Clock> clock = nullptr);
    // Runs one frame. With a virtual clock, advance it before each frame.
    static void runFrame();
    // Runs frames until quit or a limit (0 = none). With a real clock, frames are paced to the
    // target frame rate. OnApplicationQuit runs for every component when quit was asked.
    static void run(int64_t maxFrames, double maxSeconds);
    // Sends OnApplicationQuit to every live component (once).
    static void quit();
    // Destroys every object and task, as at process end.
    static void shutdown();

    // Called at the start of every frame before anything else (native messages are delivered
    // from here); used by the engine layer only.
    static void setFrameStartHook(std::function<void()> hook);
};

}  // namespace moon::engine
