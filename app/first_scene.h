// The build's scene list: scene 0 carries the boot object, the camera and the UI.
#pragma once

namespace moon::app {

// The demo's crate template: a 4-unit box collider with an authored LuaBehaviour.
inline constexpr const char* kCratePath = "Demo/Crate";

struct SceneOptions {
    bool overlay = true;    // the developer overlay on the log view (false: --no-overlay)
    bool fpsLabel = false;  // the frame-rate label too (--fps-label; it sets 100 fps as target)
};

void registerScenes(SceneOptions options = {});

}  // namespace moon::app
