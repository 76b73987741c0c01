// Collider shapes in world space and their registration with the physics world.
#include "engine/physics/collider.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/physics.h"

namespace moon::engine {

Rigidbody* Collider::attachedRigidbody() const {
    for (GameObject* g = gameObject(); g; g = g->parent())
        if (auto* b = g->GetComponent<Rigidbody>(); b && b->isActiveAndEnabled()) return b;
    return nullptr;
}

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
    Vector3 half = Vector3::scale(absVec(scale), absVec(size)) * 0.5f;
    return {c - half, c + half};
}

Vector3 SphereCollider::worldCenter() const {
    GameObject* go = gameObject();
    return go->position() + Vector3::scale(go->lossyScale(), center);
}

float SphereCollider::worldRadius() const {
    Vector3 s = absVec(gameObject()->lossyScale());
    return std::fabs(radius) * std::max({s.x, s.y, s.z});
}

Bounds SphereCollider::bounds() const {
    Vector3 c = worldCenter();
    float r = worldRadius();
    Vector3 half{r, r, r};
    return {c - half, c + half};
}

}  // namespace moon::engine
