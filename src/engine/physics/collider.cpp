// Collider shapes in world space and their registration with the physics world.
#include "engine/physics/collider.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/physics.h"

namespace moon::engine {

// Starts at the collider's own object and climbs. A body that is disabled or inactive is passed
// over and the search goes on upwards, so the answer can change without any re-parenting.
Rigidbody* Collider::attachedRigidbody() const {
    for (GameObject* g = gameObject(); g; g = g->parent())
        if (auto* b = g->GetComponent<Rigidbody>(); b && b->isActiveAndEnabled()) return b;
    return nullptr;
}

// These four hooks keep the physics lists to enabled components of active objects. A repeated add
// or remove is ignored there.
void Collider::OnEnable() { Physics::add(this); }
void Collider::OnDisable() { Physics::remove(this); }
void Rigidbody::OnEnable() { Physics::add(this); }
void Rigidbody::OnDisable() { Physics::remove(this); }

namespace {
Vector3 absVec(Vector3 v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }
}  // namespace

Bounds BoxCollider::bounds() const {
    GameObject* go = gameObject();
    Vector3 scale = go->lossyScale();
    Vector3 c = go->position() + Vector3::scale(scale, center);
    // Without the absolute values a negative scale would swap min and max. Scale (-2, 1, 1) on a
    // unit box gives half (1, 0.5, 0.5), while the centre offset above keeps the sign and is
    // mirrored.
    Vector3 half = Vector3::scale(absVec(scale), absVec(size)) * 0.5f;
    return {c - half, c + half};
}

Vector3 SphereCollider::worldCenter() const {
    GameObject* go = gameObject();
    return go->position() + Vector3::scale(go->lossyScale(), center);
}

float SphereCollider::worldRadius() const {
    Vector3 s = absVec(gameObject()->lossyScale());
    // Radius 0.5 under scale (1, -3, 2) gives 1.5, so an uneven scale still makes a sphere.
    return std::fabs(radius) * std::max({s.x, s.y, s.z});
}

Bounds SphereCollider::bounds() const {
    Vector3 c = worldCenter();
    float r = worldRadius();
    Vector3 half{r, r, r};
    return {c - half, c + half};
}

bool rayBox(const Bounds& box, const Ray& ray, float maxDistance, float& t, Vector3& normal) {
    // Slabs: the ray is inside the box between its last entry and first exit over the axes.
    float tmin = 0, tmax = maxDistance;
    int axisHit = -1;
    for (int axis = 0; axis < 3; ++axis) {
        float o = ray.origin[axis], d = ray.direction[axis];
        // A ray parallel to this slab never crosses its faces: it misses if it starts outside
        // them, else this axis sets no limit.
        if (std::fabs(d) < 1e-12f) {
            if (o < box.min[axis] || o > box.max[axis]) return false;
            continue;
        }
        float t1 = (box.min[axis] - o) / d, t2 = (box.max[axis] - o) / d;
        if (t1 > t2) std::swap(t1, t2);
        // Strictly greater, so a start inside or on a face leaves axisHit at -1, and on a tie the
        // earlier axis gives the normal.
        if (t1 > tmin) {
            tmin = t1;
            axisHit = axis;
        }
        tmax = std::min(tmax, t2);
        // Also rejects a box behind the origin, whose exit is negative while tmin starts at 0.
        if (tmin > tmax) return false;
    }
    t = tmin;
    normal = {};
    if (axisHit < 0) normal = -ray.direction;
    else normal[axisHit] = ray.direction[axisHit] > 0 ? -1.0f : 1.0f;
    return true;
}

bool BoxCollider::intersectRay(const Ray& ray, float maxDistance, float& t, Vector3& normal) const {
    return rayBox(bounds(), ray, maxDistance, t, normal);
}

bool BoxCollider::overlapsSphere(Vector3 c, float r) const {
    return (bounds().closestPoint(c) - c).sqrMagnitude() <= r * r;
}

// Solves the quadratic for a direction of length 1. From 5 units away, aimed at the centre of a
// sphere of radius 1: b = -5, cc = 24, disc = 1, t = 4.
bool SphereCollider::intersectRay(const Ray& ray, float maxDistance, float& t, Vector3& normal) const {
    Vector3 c = worldCenter();
    float r = worldRadius();
    Vector3 m = ray.origin - c;
    float b = Vector3::dot(m, ray.direction);
    float cc = m.sqrMagnitude() - r * r;
    if (cc > 0 && b > 0) return false;  // outside and pointing away
    float disc = b * b - cc;
    if (disc < 0) return false;
    // Starting inside makes the nearer root negative, so it is clamped to 0.
    t = std::max(0.0f, -b - std::sqrt(disc));
    if (t > maxDistance) return false;
    normal = cc <= 0 ? -ray.direction : (ray.point(t) - c).normalized();
    return true;
}

// Compares squares to avoid a root; spheres that just touch count as overlapping.
bool SphereCollider::overlapsSphere(Vector3 c, float r) const {
    float reach = r + worldRadius();
    return (worldCenter() - c).sqrMagnitude() <= reach * reach;
}

}  // namespace moon::engine
