// Two-dimensional colliders on the x-y plane and the point query. A collider is placed by its
// object's world position (x and y) and scale; rotation is ignored. Only active, enabled
// colliders are found.
#pragma once

#include <vector>

#include "engine/math.h"
#include "engine/object.h"

namespace moon::engine {

class Collider2D : public Component {
public:
    Vector2 offset;  // local, scaled with the object
    // Whether the world point lies inside (edges included).
    virtual bool OverlapPoint(Vector2 point) const = 0;

    void OnEnable() override;
    void OnDisable() override;

protected:
    Vector2 worldCenter() const;
    Vector2 worldScale() const;
};

class BoxCollider2D : public Collider2D {
public:
    Vector2 size{1, 1};
    bool OverlapPoint(Vector2 point) const override;
};

class CircleCollider2D : public Collider2D {
public:
    float radius = 0.5f;  // scaled by the larger of the object's x and y scale
    bool OverlapPoint(Vector2 point) const override;
};

class Physics2D {
public:
    // The first collider (in the order they were enabled) containing the point, or none.
    static Collider2D* OverlapPoint(Vector2 point);
    static size_t colliderCount();
};

}  // namespace moon::engine
