// BurnToFadeOut: feeds an alpha cut-off into the material of the image on its object. The value
// comes from the object's template or an animation; each frame in which it differs from the value
// applied last (exactly, as floats), it is set as the material's "_Cutoff". The first frame always
// applies, since nothing applied yet reads -1. Without an image there is no material and nothing
// is applied.
#pragma once

#include "engine/material.h"
#include "engine/object.h"

namespace moon::presentation {

class BurnToFadeOut : public engine::Component {
public:
    static constexpr const char* kCutoff = "_Cutoff";

    engine::ObjectRef<engine::Material> material;
    float alphaCutoff = 0;

    float lastApplied() const { return lastApplied_; }

    void Awake() override;
    void Update() override;

private:
    float lastApplied_ = -1.0f;
};

}  // namespace moon::presentation
