// The frame-rate label: frames over elapsed real time, refreshed once a second.
#include "diagnostics/fps.h"

#include <fmt/format.h>

#include "engine/application.h"
#include "engine/gui/gui.h"
#include "engine/screen.h"
#include "engine/time.h"

namespace moon::diagnostics {

void FPS::Awake() { engine::Application::setTargetFrameRate(100); }

void FPS::Start() { m_LastUpdateShowTime = float(engine::Time::realtimeSinceStartup()); }

void FPS::Update() {
    ++m_FrameUpdate;
    // The division is done in double and rounded once to the float (100 frames in 1.2 s read
    // 83.333336, the float nearest 100 / 1.2, not the 83.33333 of float arithmetic).
    const double now = engine::Time::realtimeSinceStartup();
    const double elapsed = now - double(m_LastUpdateShowTime);
    if (elapsed >= double(m_UpdateShowDeltaTime)) {
        m_FPS = float(double(m_FrameUpdate) / elapsed);
        m_FrameUpdate = 0;
        m_LastUpdateShowTime = float(now);
        str = fmt::format("FPS:{}", m_FPS);  // fmt's shortest round-trip form of the float
    }
}

void FPS::OnGUI() { engine::Gui::Label({float(engine::Screen::width() / 2), 0, 100, 100}, str); }

}  // namespace moon::diagnostics
