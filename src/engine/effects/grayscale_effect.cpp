// The grayscale effect, in whole numbers so that the rounding is exact.
#include "engine/effects/image_effect_base.h"

namespace moon::engine {

uint8_t GrayscaleEffect::luma(uint8_t r, uint8_t g, uint8_t b) {
    return uint8_t((299u * r + 587u * g + 114u * b + 500u) / 1000u);
}

void GrayscaleEffect::OnRenderImage(Frame& frame) {
    for (size_t i = 0; i + 3 < frame.rgba.size(); i += 4) {
        uint8_t* p = &frame.rgba[i];
        p[0] = p[1] = p[2] = luma(p[0], p[1], p[2]);
    }
}

}  // namespace moon::engine
