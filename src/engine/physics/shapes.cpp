// Capsule and mesh-box shapes in world space.
#include "engine/physics/shapes.h"

#include <algorithm>
#include <cmath>

namespace moon::engine {

namespace {
Vector3 absVec(Vector3 v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }

// The point of segment ab nearest p.
Vector3 nearestOnSegment(Vector3 a, Vector3 b, Vector3 p) {
    Vector3 ab = b - a;
    float len2 = ab.sqrMagnitude();
    // A capsule shrunk to a sphere arrives with a equal to b; taking s = 0 then avoids dividing by
    // zero.
    float s = len2 > 0 ? std::clamp(Vector3::dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
    return a + ab * s;
}

// Where the ray first meets the sphere (c, r) at t >= 0, from outside.
bool raySphere(const Ray& ray, Vector3 c, float r, float& t) {
    Vector3 m = ray.origin - c;
    float b = Vector3::dot(m, ray.direction);
    float cc = m.sqrMagnitude() - r * r;
    // The roots are -b ± sqrt(disc), which holds only for a unit-length ray direction.
    float disc = b * b - cc;
    if (disc < 0) return false;
    float hit = -b - std::sqrt(disc);
    // The nearer root is negative when the sphere lies behind the origin or surrounds it;
    // intersectRay has handled the second case before calling.
    if (hit < 0) return false;
    t = hit;
    return true;
}

}  // namespace

// The axis stays a world axis, since the object's rotation is not applied.
void CapsuleCollider::worldShape(Vector3& a, Vector3& b, float& r) const {
    GameObject* go = gameObject();
    Vector3 scale = absVec(go->lossyScale());
    int axis = std::clamp(direction, 0, 2);
    Vector3 c = go->position() + Vector3::scale(go->lossyScale(), center);
    float across = 0;
    for (int k = 0; k < 3; ++k)
        if (k != axis) across = std::max(across, scale[k]);
    r = std::fabs(radius) * across;
    // Height includes both round ends, so r comes off each half. Radius 0.5, height 2, direction 1
    // and scale (1, 3, 2) give r = 1 and half = 3 - 1 = 2. A height below 2r leaves half at 0, a
    // sphere.
    float half = std::max(0.0f, std::fabs(height) * scale[axis] * 0.5f - r);
    Vector3 along{};
    along[axis] = half;
    a = c - along;
    b = c + along;
}

Bounds CapsuleCollider::bounds() const {
    Vector3 a, b;
    float r;
    worldShape(a, b, r);
    Vector3 pad{r, r, r};
    return {Vector3::min(a, b) - pad, Vector3::max(a, b) + pad};
}

bool CapsuleCollider::overlapsSphere(Vector3 c, float radiusOther) const {
    Vector3 a, b;
    float r;
    worldShape(a, b, r);
    float reach = r + radiusOther;
    return (nearestOnSegment(a, b, c) - c).sqrMagnitude() <= reach * reach;
}

bool CapsuleCollider::intersectRay(const Ray& ray, float maxDistance, float& t, Vector3& normal) const {
    Vector3 a, b;
    float r;
    worldShape(a, b, r);
    // Starting inside: a hit at once, as for the other shapes.
    if ((nearestOnSegment(a, b, ray.origin) - ray.origin).sqrMagnitude() <= r * r) {
        t = 0;
        normal = -ray.direction;
        return true;
    }
    // Side and ends share this limit, which only shrinks, so the nearest hit wins.
    float best = maxDistance;
    bool hit = false;
    // The side: the ray against the infinite cylinder, kept where the axial position is on ab.
    Vector3 ab = b - a;
    float len2 = ab.sqrMagnitude();
    if (len2 > 0) {
        Vector3 axisDir = ab / std::sqrt(len2);
        Vector3 m = ray.origin - a;
        // Removing the axial parts of direction and offset leaves a ray against a circle, a
        // quadratic in s.
        Vector3 d = ray.direction - axisDir * Vector3::dot(ray.direction, axisDir);
        Vector3 mp = m - axisDir * Vector3::dot(m, axisDir);
        float qa = d.sqrMagnitude(), qb = 2 * Vector3::dot(mp, d), qc = mp.sqrMagnitude() - r * r;
        float disc = qb * qb - 4 * qa * qc;
        // A ray parallel to the axis has qa near 0, which would break the division; it can only
        // enter through an end.
        if (qa > 1e-12f && disc >= 0) {
            float s = (-qb - std::sqrt(disc)) / (2 * qa);
            float along = Vector3::dot(ray.point(s) - a, axisDir);
            // Squaring loses the sign, so along >= 0 must be tested as well.
            if (s >= 0 && s <= best && along >= 0 && along * along <= len2) {
                best = s;
                hit = true;
            }
        }
    }
    // The ends.
    for (Vector3 end : {a, b}) {
        float s;
        if (raySphere(ray, end, r, s) && s <= best) {
            best = s;
            hit = true;
        }
    }
    if (!hit) return false;
    t = best;
    Vector3 p = ray.point(t);
    // Measuring from the nearest axis point gives the right normal for side and ends alike.
    normal = (p - nearestOnSegment(a, b, p)).normalized();
    return true;
}

Bounds MeshCollider::bounds() const {
    GameObject* go = gameObject();
    Mesh* mesh = sharedMesh.get();
    // This point-sized box is only a placeholder: the ray and sphere tests reject an empty mesh
    // before using bounds.
    if (!mesh || mesh->vertices().empty()) return {go->position(), go->position()};
    Vector3 lo = mesh->vertices().front(), hi = lo;
    for (const Vector3& v : mesh->vertices()) {
        lo = Vector3::min(lo, v);
        hi = Vector3::max(hi, v);
    }
    Vector3 s = go->lossyScale();
    Vector3 p1 = go->position() + Vector3::scale(s, lo), p2 = go->position() + Vector3::scale(s, hi);
    // A negative scale swaps the corners: 0 to 1 at scale -2 becomes 0 to -2, so they are sorted
    // again.
    return {Vector3::min(p1, p2), Vector3::max(p1, p2)};
}

bool MeshCollider::intersectRay(const Ray& ray, float maxDistance, float& t, Vector3& normal) const {
    Mesh* mesh = sharedMesh.get();
    if (!mesh || mesh->vertices().empty()) return false;
    // The box stands in for the triangles, so a ray through an empty corner of it still hits.
    return rayBox(bounds(), ray, maxDistance, t, normal);
}

bool MeshCollider::overlapsSphere(Vector3 c, float r) const {
    Mesh* mesh = sharedMesh.get();
    if (!mesh || mesh->vertices().empty()) return false;
    return (bounds().closestPoint(c) - c).sqrMagnitude() <= r * r;
}

}  // namespace moon::engine
