// Test2: a development probe that marks occupied grid cells with cubes.
//
// When enabled it destroys the marker container it made before, makes a new empty one (named
// "list") as a child at its own origin, and probes every whole cell c from col.x to col.y and,
// inside that, r from row.x to row.y (bounds truncated toward zero; an empty range probes nothing)
// with a sphere of radius 0.01 at world (c, 0, r). For each cell some collider touches, a cube
// primitive without its collider is placed at (c, 0, r) under the container. Every frame it logs
// the name of a 2D collider at its own x and y, if there is one.
#pragma once

#include "engine/math.h"
#include "engine/object.h"

namespace moon::presentation {

class Test2 : public engine::Component {
public:
    static constexpr float kProbeRadius = 0.01f;

    engine::ObjectRef<engine::GameObject> list;
    engine::Vector2 col;
    engine::Vector2 row;

    void OnEnable() override;
    void Update() override;
};

}  // namespace moon::presentation
