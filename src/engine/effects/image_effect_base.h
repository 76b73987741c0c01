// Image effects: components on a camera's object that change the picture the camera rendered.
// After the camera has drawn the canvases, each enabled effect on its object runs over the frame,
// in attach order. The immediate-mode GUI is drawn after the effects and never goes through them.
#pragma once

#include "engine/object.h"
#include "engine/raster/frame.h"

namespace moon::engine {

class ImageEffectBase : public Behaviour {
public:
    // Changes the frame in place (rows top to bottom, RGBA).
    virtual void OnRenderImage(Frame& frame) = 0;
};

// Grey from each pixel's colour by the Rec. 601 luma weights,
// Y = round(0.299 R + 0.587 G + 0.114 B), written to R, G and B; alpha is kept.
class GrayscaleEffect : public ImageEffectBase {
public:
    static uint8_t luma(uint8_t r, uint8_t g, uint8_t b);
    void OnRenderImage(Frame& frame) override;
};

}  // namespace moon::engine
