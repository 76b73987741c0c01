// Body motion, pair finding by sweep and prune along x, and the enter / stay / exit hooks.
// The sweep list keeps its order from step to step, so an insertion sort puts it back in order
// in close to linear time; it is rebuilt and fully sorted only when colliders or bodies come or go.
#include "engine/physics/physics.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "engine/hooks.h"

namespace moon::engine {
namespace {

struct Entry {
    Collider* collider;
    Rigidbody* body;
    const SphereCollider* sphere;  // none for a box
    Bounds bounds;
};

struct PairKey {
    uint64_t a, b;  // collider ids, a < b
    friend bool operator==(const PairKey&, const PairKey&) = default;
};
struct PairHash {
    size_t operator()(const PairKey& k) const { return std::hash<uint64_t>()(k.a * 0x9E3779B97F4A7C15ull ^ k.b); }
};

struct Contact {
    ObjectRef<Collider> a, b;
    bool trigger = false;
    ContactPoint onA;  // normal from b towards a
    Vector3 velocityA, velocityB;
    uint64_t seen = 0;  // last step it touched
};

enum class HookKind { Enter, Stay, Exit };
struct Event {
    HookKind kind;
    Contact contact;
};

struct PhysicsState {
    std::vector<Collider*> colliders;
    std::vector<Rigidbody*> bodies;
    std::vector<Entry> sweep;
    bool rebuild = true;
    std::unordered_map<PairKey, Contact, PairHash> contacts;
    std::vector<Event> events;
    uint64_t step = 0;
};
PhysicsState& ps() {
    static PhysicsState s;
    return s;
}

Vector3 leastPenetrationNormal(const Bounds& overlap, Vector3 fromB, Vector3 toA) {
    Vector3 extent = overlap.size();
    int axis = 0;
    if (extent.y < extent[axis]) axis = 1;
    if (extent.z < extent[axis]) axis = 2;
    Vector3 n;
    n[axis] = toA[axis] >= fromB[axis] ? 1.0f : -1.0f;
    return n;
}

// Touching test and contact for sphere a against box b (normal from b towards a).
bool sphereBox(Vector3 c, float r, const Bounds& box, ContactPoint& out) {
    Vector3 q = box.closestPoint(c);
    Vector3 d = c - q;
    float dist2 = d.sqrMagnitude();
    if (dist2 > r * r) return false;
    if (dist2 > 0) {
        out.normal = d.normalized();
        out.point = q;
    } else {
        out.normal = leastPenetrationNormal(box, box.center(), c);
        out.point = c;
    }
    return true;
}

bool touch(const Entry& a, const Entry& b, ContactPoint& out) {
    if (!a.sphere && !b.sphere) {
        Bounds overlap{Vector3::max(a.bounds.min, b.bounds.min), Vector3::min(a.bounds.max, b.bounds.max)};
        out.point = overlap.center();
        out.normal = leastPenetrationNormal(overlap, b.bounds.center(), a.bounds.center());
        return true;  // the bounds already overlap
    }
    if (a.sphere && b.sphere) {
        Vector3 ca = a.sphere->worldCenter(), cb = b.sphere->worldCenter();
        float ra = a.sphere->worldRadius(), rb = b.sphere->worldRadius();
        Vector3 d = ca - cb;
        if (d.sqrMagnitude() > (ra + rb) * (ra + rb)) return false;
        out.normal = d.sqrMagnitude() > 0 ? d.normalized() : Vector3{0, 1, 0};
        out.point = ((ca - out.normal * ra) + (cb + out.normal * rb)) * 0.5f;
        return true;
    }
    if (a.sphere) return sphereBox(a.sphere->worldCenter(), a.sphere->worldRadius(), b.bounds, out);
    if (!sphereBox(b.sphere->worldCenter(), b.sphere->worldRadius(), a.bounds, out)) return false;
    out.normal = -out.normal;
    return true;
}

Entry makeEntry(Collider* c) {
    return {c, c->attachedRigidbody(), dynamic_cast<const SphereCollider*>(c), c->bounds()};
}

void buildSweep(PhysicsState& s) {
    if (s.rebuild) {
        s.sweep.clear();
        s.sweep.reserve(s.colliders.size());
        for (Collider* c : s.colliders) s.sweep.push_back(makeEntry(c));
        std::sort(s.sweep.begin(), s.sweep.end(),
                  [](const Entry& a, const Entry& b) { return a.bounds.min.x < b.bounds.min.x; });
        s.rebuild = false;
        return;
    }
    for (Entry& e : s.sweep) e.bounds = e.collider->bounds();
    for (size_t i = 1; i < s.sweep.size(); ++i) {
        Entry e = s.sweep[i];
        size_t j = i;
        for (; j > 0 && s.sweep[j - 1].bounds.min.x > e.bounds.min.x; --j) s.sweep[j] = s.sweep[j - 1];
        s.sweep[j] = e;
    }
}

void deliver(const Event& ev) {
    const Contact& k = ev.contact;
    for (int side = 0; side < 2; ++side) {
        Collider* self = side == 0 ? k.a.get() : k.b.get();
        Collider* other = side == 0 ? k.b.get() : k.a.get();
        if (!self || !self->gameObject() || !self->gameObject()->activeInHierarchy()) continue;
        GameObject& go = *self->gameObject();
        if (k.trigger) {
            if (!other) continue;  // a trigger hook needs the other collider
            switch (ev.kind) {
                case HookKind::Enter: sendHook(go, "OnTriggerEnter", [&](Component& c) { c.OnTriggerEnter(*other); }); break;
                case HookKind::Stay: sendHook(go, "OnTriggerStay", [&](Component& c) { c.OnTriggerStay(*other); }); break;
                case HookKind::Exit: sendHook(go, "OnTriggerExit", [&](Component& c) { c.OnTriggerExit(*other); }); break;
            }
            continue;
        }
        Collision rec;
        rec.collider = other;
        rec.gameObject = other ? other->gameObject() : nullptr;
        rec.rigidbody = other ? other->attachedRigidbody() : nullptr;
        rec.relativeVelocity = side == 0 ? k.velocityB - k.velocityA : k.velocityA - k.velocityB;
        rec.contact = k.onA;
        if (side == 1) rec.contact.normal = -rec.contact.normal;
        switch (ev.kind) {
            case HookKind::Enter: sendHook(go, "OnCollisionEnter", [&](Component& c) { c.OnCollisionEnter(rec); }); break;
            case HookKind::Stay: sendHook(go, "OnCollisionStay", [&](Component& c) { c.OnCollisionStay(rec); }); break;
            case HookKind::Exit: sendHook(go, "OnCollisionExit", [&](Component& c) { c.OnCollisionExit(rec); }); break;
        }
    }
}

}  // namespace

void Physics::add(Collider* c) {
    auto& s = ps();
    if (c->registered_) return;
    c->registered_ = true;
    c->slot_ = s.colliders.size();
    s.colliders.push_back(c);
    s.rebuild = true;
}

void Physics::remove(Collider* c) {
    auto& s = ps();
    if (!c->registered_) return;
    c->registered_ = false;
    Collider* last = s.colliders.back();
    s.colliders[c->slot_] = last;
    last->slot_ = c->slot_;
    s.colliders.pop_back();
    s.rebuild = true;
}

void Physics::add(Rigidbody* b) {
    auto& s = ps();
    if (b->registered_) return;
    b->registered_ = true;
    b->slot_ = s.bodies.size();
    s.bodies.push_back(b);
    s.rebuild = true;
}

void Physics::remove(Rigidbody* b) {
    auto& s = ps();
    if (!b->registered_) return;
    b->registered_ = false;
    Rigidbody* last = s.bodies.back();
    s.bodies[b->slot_] = last;
    last->slot_ = b->slot_;
    s.bodies.pop_back();
    s.rebuild = true;
}

void Physics::Simulate(float dt) {
    auto& s = ps();
    ++s.step;
    for (Rigidbody* b : s.bodies) {
        GameObject* go = b->gameObject();
        go->setPosition(go->position() + b->velocity * dt);
    }
    buildSweep(s);

    s.events.clear();
    const size_t n = s.sweep.size();
    for (size_t i = 0; i < n; ++i) {
        const Entry& a = s.sweep[i];
        for (size_t j = i + 1; j < n && s.sweep[j].bounds.min.x <= a.bounds.max.x; ++j) {
            const Entry& b = s.sweep[j];
            if ((!a.body && !b.body) || a.body == b.body) continue;
            if (!a.bounds.intersects(b.bounds)) continue;
            ContactPoint cp;
            if (!touch(a, b, cp)) continue;
            bool aFirst = a.collider->instanceId() < b.collider->instanceId();
            const Entry& lo = aFirst ? a : b;
            const Entry& hi = aFirst ? b : a;
            if (!aFirst) cp.normal = -cp.normal;
            auto [it, fresh] = s.contacts.try_emplace(PairKey{lo.collider->instanceId(), hi.collider->instanceId()});
            Contact& k = it->second;
            k.a = lo.collider;
            k.b = hi.collider;
            k.trigger = lo.collider->isTrigger || hi.collider->isTrigger;
            k.onA = cp;
            k.velocityA = lo.body ? lo.body->velocity : Vector3{};
            k.velocityB = hi.body ? hi.body->velocity : Vector3{};
            k.seen = s.step;
            s.events.push_back({fresh ? HookKind::Enter : HookKind::Stay, k});
        }
    }
    for (auto it = s.contacts.begin(); it != s.contacts.end();) {
        if (it->second.seen == s.step) {
            ++it;
            continue;
        }
        s.events.push_back({HookKind::Exit, it->second});
        it = s.contacts.erase(it);
    }
    // Hooks may destroy, disable or add colliders; the list delivered is the one built above,
    // and each receiver is looked up again before its hook.
    auto events = std::move(s.events);
    for (const Event& ev : events) deliver(ev);
    events.clear();
    if (s.events.empty()) s.events = std::move(events);  // keep the capacity for the next step
}

bool Physics::Raycast(const Ray& ray, RaycastHit& hit, float maxDistance) {
    bool found = false;
    float best = maxDistance;
    for (Collider* c : ps().colliders) {
        float t;
        Vector3 normal;
        if (auto* sphere = dynamic_cast<SphereCollider*>(c)) {
            Vector3 center = sphere->worldCenter();
            float r = sphere->worldRadius();
            Vector3 m = ray.origin - center;
            float b = Vector3::dot(m, ray.direction);
            float cc = m.sqrMagnitude() - r * r;
            if (cc > 0 && b > 0) continue;
            float disc = b * b - cc;
            if (disc < 0) continue;
            t = std::max(0.0f, -b - std::sqrt(disc));
            normal = cc <= 0 ? -ray.direction : (ray.point(t) - center).normalized();
        } else {
            Bounds box = c->bounds();
            float tmin = 0, tmax = best;
            int axisHit = -1;
            bool miss = false;
            for (int axis = 0; axis < 3 && !miss; ++axis) {
                float o = ray.origin[axis], d = ray.direction[axis];
                if (std::fabs(d) < 1e-12f) {
                    miss = o < box.min[axis] || o > box.max[axis];
                    continue;
                }
                float t1 = (box.min[axis] - o) / d, t2 = (box.max[axis] - o) / d;
                if (t1 > t2) std::swap(t1, t2);
                if (t1 > tmin) {
                    tmin = t1;
                    axisHit = axis;
                }
                tmax = std::min(tmax, t2);
                miss = tmin > tmax;
            }
            if (miss) continue;
            t = tmin;
            if (axisHit < 0) {
                normal = -ray.direction;
            } else {
                normal = {};
                normal[axisHit] = ray.direction[axisHit] > 0 ? -1.0f : 1.0f;
            }
        }
        if (t > best || (found && t == best)) continue;
        best = t;
        found = true;
        hit = {c, ray.point(t), normal, t};
    }
    return found;
}

void Physics::OverlapSphere(Vector3 center, float radius, std::vector<Collider*>& out) {
    out.clear();
    for (Collider* c : ps().colliders) {
        if (auto* sphere = dynamic_cast<SphereCollider*>(c)) {
            float r = radius + sphere->worldRadius();
            if ((sphere->worldCenter() - center).sqrMagnitude() <= r * r) out.push_back(c);
        } else if ((c->bounds().closestPoint(center) - center).sqrMagnitude() <= radius * radius) {
            out.push_back(c);
        }
    }
}

size_t Physics::colliderCount() { return ps().colliders.size(); }
size_t Physics::bodyCount() { return ps().bodies.size(); }
size_t Physics::contactCount() { return ps().contacts.size(); }

}  // namespace moon::engine
