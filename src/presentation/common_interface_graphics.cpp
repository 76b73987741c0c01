// CommonInterface graphics: setUV through the shared scratch, and the grayscale switch.
#include "presentation/common_interface_graphics.h"

#include <stdexcept>

#include "engine/effects/image_effect_base.h"

namespace moon::presentation {

// Passes four script-supplied coordinates to a mesh through one static scratch, and toggles a
// camera's grayscale component. The scratch outlives each call, so its last values stay readable
// until reset or the next setUV.
CommonInterfaceGraphics::Scratch& CommonInterfaceGraphics::scratch() {
    static Scratch s;
    return s;
}

void CommonInterfaceGraphics::reset() { scratch() = Scratch{}; }

void CommonInterfaceGraphics::setUV(engine::Mesh& mesh, const std::function<engine::Vector2(int)>& item) {
    Scratch& s = scratch();
    for (int i = 1; i <= 4; ++i) {
        // If item 3 throws, elements 0 and 1 are already new while 2 and 3 keep their earlier
        // values.
        s.temp = item(i);
        s.list[size_t(i - 1)] = s.temp;
    }
    mesh.setUv(s.list);
}

void CommonInterfaceGraphics::cameraGray(engine::Camera* camera, bool state) {
    if (!camera) throw std::runtime_error("cameraGray: the camera is nil or destroyed");
    auto* effect = camera->gameObject()->GetComponent<engine::GrayscaleEffect>();
    if (!effect)
        throw std::runtime_error("cameraGray: camera '" + camera->name() + "' has no grayscale effect");
    effect->setEnabled(state);
}

}  // namespace moon::presentation
