// Colliders and bodies. Colliders are axis-aligned: a box or a sphere placed by its object's
// world position and scale (rotation is ignored). A body moves its object by velocity * dt
// each physics step; no forces act and touching objects pass through each other. A collider
// belongs to the body on its own object or, failing that, the nearest one up its parents.
#pragma once

#include <cstddef>

#include "engine/math.h"
#include "engine/object.h"

namespace moon::engine {

class Rigidbody;

struct Bounds {
    Vector3 min;
    Vector3 max;
    Vector3 center() const { return (min + max) * 0.5f; }
    Vector3 size() const { return max - min; }
    // Touching faces count as overlapping.
    bool intersects(const Bounds& o) const {
        return min.x <= o.max.x && o.min.x <= max.x && min.y <= o.max.y && o.min.y <= max.y && min.z <= o.max.z &&
               o.min.z <= max.z;
    }
    Vector3 closestPoint(Vector3 p) const { return Vector3::min(Vector3::max(p, min), max); }
};

class Collider : public Component {
public:
    // A trigger reports OnTrigger* instead of OnCollision* for every pair it is part of.
    bool isTrigger = false;

    Rigidbody* attachedRigidbody() const;
    // World-space box around the shape.
    virtual Bounds bounds() const = 0;
    // Where the ray first meets the shape within maxDistance (0 when it starts inside), with
    // the surface normal there.
    virtual bool intersectRay(const Ray& ray, float maxDistance, float& t, Vector3& normal) const = 0;
    virtual bool overlapsSphere(Vector3 center, float radius) const = 0;

    void OnEnable() override;
    void OnDisable() override;

private:
    friend class Physics;
    size_t slot_ = 0;  // index in the physics world's list while registered
    bool registered_ = false;
};

// Where the ray first enters the box within maxDistance (0 when it starts inside), with the
// face's outward normal (the reversed ray direction when it starts inside).
bool rayBox(const Bounds& box, const Ray& ray, float maxDistance, float& t, Vector3& normal);

class BoxCollider : public Collider {
public:
    Vector3 center;           // local offset
    Vector3 size{1, 1, 1};    // local size
    Bounds bounds() const override;
    bool intersectRay(const Ray& ray, float maxDistance, float& t, Vector3& normal) const override;
    bool overlapsSphere(Vector3 center, float radius) const override;
};

class SphereCollider : public Collider {
public:
    Vector3 center;        // local offset
    float radius = 0.5f;   // local radius, scaled by the largest axis of the object's scale
    Bounds bounds() const override;
    bool intersectRay(const Ray& ray, float maxDistance, float& t, Vector3& normal) const override;
    bool overlapsSphere(Vector3 center, float radius) const override;
    Vector3 worldCenter() const;
    float worldRadius() const;
};

class Rigidbody : public Component {
public:
    Vector3 velocity;

    void OnEnable() override;
    void OnDisable() override;

private:
    friend class Physics;
    friend struct PhysicsAccess;
    size_t slot_ = 0;
    bool registered_ = false;
    bool movedWithCollider_ = false;  // moved in the same pass that updates its collider
};

}  // namespace moon::engine
