// The build's scene list: scene 0 carries the boot object, the camera and the UI.
#pragma once

namespace moon::app {

// The demo's crate template: a 4-unit box collider with an authored LuaBehaviour.
inline constexpr const char* kCratePath = "Demo/Crate";

void registerScenes();

}  // namespace moon::app
