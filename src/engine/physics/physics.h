// The physics world: bodies move, then touching pairs get their hooks, once per physics step
// right after FixedUpdate. A pair is two colliders of which at least one belongs to a body
// (two colliders of the same body never pair). A pair with a trigger on either side gets
// OnTriggerEnter / Stay / Exit, any other pair OnCollisionEnter / Stay / Exit: enter on the
// first step it touches, stay on every later step it still touches, exit on the first step it
// no longer does or one of its colliders went away (disabled, inactive or destroyed). Both
// objects receive each hook; an object that was destroyed or made inactive meanwhile receives
// nothing. A trigger exit whose other collider was destroyed is not sent (there is no
// collider to pass). Within a step the hooks go pair by pair, in the order of the pairs'
// colliders (by the instance id of the one made first, then of the other), whatever hook
// each pair gets; of a pair, the object of the collider made first hears first.
//
// Queries (Raycast, OverlapSphere, CheckSphere) see every registered collider, triggers included.
// For tests the sphere queries can be recorded (centre and radius, in order); recording is off
// unless asked for.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/math.h"
#include "engine/physics/collider.h"

namespace moon::engine {

struct ContactPoint {
    Vector3 point;   // world space, inside both shapes' overlap
    Vector3 normal;  // unit, pointing from the other collider towards the receiver
};

// One side's view of a touching pair.
struct Collision {
    ObjectRef<Collider> collider;      // the other collider (none once it was destroyed)
    ObjectRef<GameObject> gameObject;  // its object
    ObjectRef<Rigidbody> rigidbody;    // its body, or none
    Vector3 relativeVelocity;          // the other body's velocity minus the receiver's
    ContactPoint contact;
};

struct RaycastHit {
    ObjectRef<Collider> collider;
    Vector3 point;
    Vector3 normal;
    float distance = 0;
};

class Physics {
public:
    // Moves every body and sends the pair hooks. The player loop calls it after FixedUpdate.
    static void Simulate(float dt);

    // The nearest collider the ray meets within maxDistance (a ray starting inside a shape
    // meets it at distance 0).
    static bool Raycast(const Ray& ray, RaycastHit& hit, float maxDistance = 1e30f);
    // Every collider touching the sphere, in no particular order, into out (cleared first).
    static void OverlapSphere(Vector3 center, float radius, std::vector<Collider*>& out);
    // Whether any collider touches the sphere.
    static bool CheckSphere(Vector3 center, float radius);

    struct SphereQuery {
        Vector3 center;
        float radius = 0;
    };
    // Starts (clearing what was kept) or stops recording sphere queries.
    static void recordSphereQueries(bool on);
    static const std::vector<SphereQuery>& sphereQueries();

    static size_t colliderCount();
    static size_t bodyCount();
    static size_t contactCount();  // pairs touching after the last step

private:
    friend class Collider;
    friend class Rigidbody;
    static void add(Collider* c);
    static void remove(Collider* c);
    static void add(Rigidbody* b);
    static void remove(Rigidbody* b);
};

}  // namespace moon::engine
