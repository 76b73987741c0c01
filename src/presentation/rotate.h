// Rotate: spins its object about the y axis at 100 degrees per second of frame time. The Euler
// angles are read once, at start; from then on the y angle grows without wrapping and the whole
// triple is set as the world rotation every frame.
#pragma once

#include "engine/math.h"
#include "engine/object.h"

namespace moon::presentation {

class Rotate : public engine::Component {
public:
    static constexpr float kDegreesPerSecond = 100;

    engine::Vector3 angle;

    void Start() override;
    void Update() override;
};

}  // namespace moon::presentation
