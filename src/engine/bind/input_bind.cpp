// Engine.Input, Engine.Screen and Engine.Camera.
#include "engine/bind/engine_bind.h"

#include "engine/camera.h"
#include "engine/input.h"
#include "engine/screen.h"
#include "vellum/registry.h"

namespace moon::engine {

// Gives scripts polled input state, the screen size and the camera. Input and Screen have static
// members only, each of which asks the engine at the moment of the read, so nothing is cached here
// and two reads may differ. They have no setters, so scripts cannot write them.
void bindInput(vellum::Registry& r) {
    r.defineClass<Input>("Engine.Input")
        .staticProperty("mousePosition", [] { return Input::mousePosition(); })
        .staticProperty("mouseScrollDelta", [] { return Input::mouseScrollDelta(); })
        .staticProperty("inputString", [] { return Input::inputString(); })
        .function("GetMouseButton", [](int button) { return Input::GetMouseButton(button); })
        .function("GetMouseButtonDown", [](int button) { return Input::GetMouseButtonDown(button); })
        .function("GetMouseButtonUp", [](int button) { return Input::GetMouseButtonUp(button); });

    r.defineClass<Screen>("Engine.Screen")
        .staticProperty("width", [] { return Screen::width(); })
        .staticProperty("height", [] { return Screen::height(); });

    // Camera has instances, and main is the way to one from here. The size and clip plane fields
    // are bound as member pointers, so a script's write lands directly in the camera.
    r.defineClass<Camera>("Engine.Camera")
        .staticProperty("main", [] { return Camera::main(); })
        .variable("orthographicSize", &Camera::orthographicSize)
        .variable("nearClipPlane", &Camera::nearClipPlane)
        .variable("farClipPlane", &Camera::farClipPlane)
        .method("WorldToScreenPoint", [](const Camera& c, Vector3 p) { return c.WorldToScreenPoint(p); })
        .method("ScreenToWorldPoint", [](const Camera& c, Vector3 p) { return c.ScreenToWorldPoint(p); });
}

}  // namespace moon::engine
