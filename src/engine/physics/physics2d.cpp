// The 2D colliders' world shapes and the list the point query walks.
#include "engine/physics/physics2d.h"

#include <algorithm>
#include <cmath>

namespace moon::engine {
namespace {
// The list is built on first use, whichever caller comes first. It holds plain pointers it does
// not own: OnEnable appends and OnDisable erases, so re-enabling a collider moves it to the back
// and can change which of several overlapping colliders the point query returns.
std::vector<Collider2D*>& colliders() {
    static std::vector<Collider2D*> list;
    return list;
}
}  // namespace

void Collider2D::OnEnable() { colliders().push_back(this); }
void Collider2D::OnDisable() { std::erase(colliders(), this); }

Vector2 Collider2D::worldScale() const {
    Vector3 s = gameObject()->lossyScale();
    return {s.x, s.y};
}

// The signed scale mirrors the offset too: offset 1 at x scale -2 lands 2 to the left.
Vector2 Collider2D::worldCenter() const {
    Vector3 p = gameObject()->position();
    Vector2 s = worldScale();
    return {p.x + offset.x * s.x, p.y + offset.y * s.y};
}

bool BoxCollider2D::OverlapPoint(Vector2 point) const {
    Vector2 c = worldCenter(), s = worldScale();
    // Without the absolute value a mirrored object could never be hit; size 2 at scale -3 gives
    // half extent 3.
    float hx = std::fabs(size.x * s.x) / 2, hy = std::fabs(size.y * s.y) / 2;
    return std::fabs(point.x - c.x) <= hx && std::fabs(point.y - c.y) <= hy;
}

bool CircleCollider2D::OverlapPoint(Vector2 point) const {
    Vector2 c = worldCenter(), s = worldScale();
    float r = std::fabs(radius) * std::max(std::fabs(s.x), std::fabs(s.y));
    float dx = point.x - c.x, dy = point.y - c.y;
    return dx * dx + dy * dy <= r * r;
}

Collider2D* Physics2D::OverlapPoint(Vector2 point) {
    for (Collider2D* c : colliders())
        if (c->isActiveAndEnabled() && c->OverlapPoint(point)) return c;
    return nullptr;
}

size_t Physics2D::colliderCount() { return colliders().size(); }

}  // namespace moon::engine
