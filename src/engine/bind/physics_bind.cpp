// Engine.Physics, the collision record and contact point, and the collider and body classes,
// which are registered the first time a script names one of them or the host hands one out.
#include <cmath>

#include "engine/bind/engine_bind.h"
#include "engine/physics/physics.h"
#include "vellum/registry.h"

namespace moon::engine {
namespace {

// Binds physics queries, collision records and the collider and body classes. The classes listed
// here are deferred: bindPhysics leaves a lazy entry for each name, and whichever is used first
// runs ensurePhysicsClasses, which registers them all. Getters and queries that hand out a
// collider or body call the same function first, so the class exists before a script receives the
// value. The names must match those defined in ensurePhysicsClasses.
constexpr const char* kLazyClasses[] = {"Collider", "BoxCollider", "SphereCollider", "Rigidbody"};

// Registers the four classes at once (a collider's class needs its base, and a record hands out
// colliders and bodies before any script named them).
void ensurePhysicsClasses(vellum::Registry& r) {
    auto& c = r.context();
    // Collider stands for the whole group, since the classes are only registered together. This
    // makes repeated calls cheap and keeps the classes from being defined twice.
    if (c.classOf(vellum::detail::typeId<Collider>())) return;
    auto& engineTable = vellum::detail::tableAt(c, "Engine");
    // All pending entries are dropped, not just the one that was named. Otherwise, after a script
    // used BoxCollider, the entry for Rigidbody would still be waiting although its class was
    // already defined.
    for (const char* name : kLazyClasses) engineTable.lazy.erase(std::string(name));
    // Collider comes first because the box and sphere classes name it as their base.
    r.defineClass<Collider>("Engine.Collider")
        .variable("isTrigger", &Collider::isTrigger)
        .property("attachedRigidbody", [](const Collider& k) { return k.attachedRigidbody(); });
    r.defineClass<BoxCollider, Collider>("Engine.BoxCollider")
        .variable("center", &BoxCollider::center)
        .variable("size", &BoxCollider::size);
    r.defineClass<SphereCollider, Collider>("Engine.SphereCollider")
        .variable("center", &SphereCollider::center)
        .variable("radius", &SphereCollider::radius);
    r.defineClass<Rigidbody>("Engine.Rigidbody").variable("velocity", &Rigidbody::velocity);
}

}  // namespace

void bindPhysics(vellum::Registry& r) {
    for (const char* name : kLazyClasses)
        r.defineLazy(std::string("Engine.") + name, [](vellum::Registry& reg) { ensurePhysicsClasses(reg); });

    r.defineClass<ContactPoint>("Engine.ContactPoint")
        .variable("point", &ContactPoint::point)
        .variable("normal", &ContactPoint::normal);

    // The lambdas run long after this function returns, so they capture a copy of this pointer;
    // the registry has to outlive them.
    vellum::Registry* reg = &r;
    r.defineClass<Collision>("Engine.Collision")
        .property("collider",
                  [reg](const Collision& k) {
                      ensurePhysicsClasses(*reg);
                      return k.collider.get();
                  })
        .property("rigidbody",
                  [reg](const Collision& k) {
                      ensurePhysicsClasses(*reg);
                      return k.rigidbody.get();
                  })
        .property("gameObject", [](const Collision& k) { return k.gameObject.get(); })
        .property("relativeVelocity", [](const Collision& k) { return k.relativeVelocity; })
        .property("contactCount", [](const Collision&) { return 1; })
        .property("contacts", [](const Collision& k) { return std::vector<ContactPoint>{k.contact}; })
        .method("GetContact", [](const Collision& k, int index) {
            // A record carries a single contact, so 0 is the only valid index and the message
            // reports a count of 1. contactCount and contacts rest on the same fact, so the three
            // must change together.
            if (index != 0) throw vellum::ArgumentError(vellum::msg::format(vellum::msg::kIndexOutOfRange, index, 1));
            return k.contact;
        });

    r.defineClass<RaycastHit>("Engine.RaycastHit")
        .property("collider",
                  [reg](const RaycastHit& h) {
                      ensurePhysicsClasses(*reg);
                      return h.collider.get();
                  })
        .variable("point", &RaycastHit::point)
        .variable("normal", &RaycastHit::normal)
        .variable("distance", &RaycastHit::distance);

    r.defineClass<Physics>("Engine.Physics")
        // The nearest hit along the ray, or nil.
        .function("Raycast",
                  [](Vector3 origin, Vector3 direction, std::optional<float> maxDistance) -> std::optional<RaycastHit> {
                      RaycastHit hit;
                      // The direction is scaled to length 1, so (0,0,5) becomes (0,0,1) and
                      // maxDistance is measured in world units, not in multiples of the given
                      // vector.
                      Ray ray{origin, direction.normalized()};
                      // A direction that normalizes to zero points nowhere; it counts as a miss
                      // and never reaches the physics query.
                      if (ray.direction.sqrMagnitude() == 0) return std::nullopt;
                      // With no maxDistance the limit is 1e30, which is in effect unlimited yet
                      // still a finite float.
                      if (!Physics::Raycast(ray, hit, maxDistance.value_or(1e30f))) return std::nullopt;
                      return hit;
                  })
        .function("OverlapSphere", [reg](Vector3 center, float radius) {
            // The list returned below holds colliders directly, so their class must exist by then.
            // Raycast needs no such call, because the collider getter of RaycastHit makes it.
            ensurePhysicsClasses(*reg);
            std::vector<Collider*> out;
            Physics::OverlapSphere(center, radius, out);
            return out;
        });
}

}  // namespace moon::engine
