// Two more collider shapes. A capsule: a segment along one local axis (0 x, 1 y, 2 z) swept by a
// radius, its height the whole length end to end; placed by the object's position and scale like
// the others (rotation ignored). A mesh collider: the axis-aligned box around its mesh's vertices
// as placed by the object's position and scale (rotation ignored); no mesh, no shape. Rays and
// sphere queries use these shapes; contacts between bodies take every shape but the sphere as
// its bounding box, as the physics step does for boxes.
#pragma once

#include "engine/mesh.h"
#include "engine/physics/collider.h"

namespace moon::engine {

class CapsuleCollider : public Collider {
public:
    Vector3 center;
    float radius = 0.5f;
    float height = 2;
    int direction = 1;
    Bounds bounds() const override;
    bool intersectRay(const Ray& ray, float maxDistance, float& t, Vector3& normal) const override;
    bool overlapsSphere(Vector3 center, float radius) const override;
    // The world segment and radius.
    void worldShape(Vector3& a, Vector3& b, float& r) const;
};

class MeshCollider : public Collider {
public:
    ObjectRef<Mesh> sharedMesh;
    Bounds bounds() const override;
    bool intersectRay(const Ray& ray, float maxDistance, float& t, Vector3& normal) const override;
    bool overlapsSphere(Vector3 center, float radius) const override;
};

}  // namespace moon::engine
