// Test2: the grid probe and the 2D look-up.
#include "presentation/test2.h"

#include <algorithm>
#include <cmath>

#include "engine/log.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/physics/physics2d.h"
#include "engine/primitive.h"

namespace moon::presentation {

using namespace engine;

namespace {
// Toward zero, kept inside the int range (a NaN bound reads 0).
int bound(float v) {
    // NaN is the one value unequal to itself; it must be caught here because converting it to int
    // is undefined.
    if (!(v == v)) return 0;
    // 2147483520 is the largest float below 2^31; the int maximum itself would round up to 2^31
    // and overflow. So -2.7 gives -2.
    return int(std::clamp(std::trunc(v), -2147483648.0f, 2147483520.0f));
}
}  // namespace

void Test2::OnEnable() {
    if (GameObject* old = list.get()) Object::Destroy(old);
    GameObject* container = GameObject::Create("list");
    container->setParent(gameObject(), false);
    list = container;
    const int c0 = bound(col.x), c1 = bound(col.y), r0 = bound(row.x), r1 = bound(row.y);
    for (int64_t c = c0; c <= c1; ++c) {
        for (int64_t r = r0; r <= r1; ++r) {
            const Vector3 at{float(c), 0, float(r)};
            if (!Physics::CheckSphere(at, kProbeRadius)) continue;
            GameObject* cube = Primitive::Create(PrimitiveType::Cube);
            // Without its collider a marker does not count as an occupied cell in a later probe.
            Object::Destroy(cube->GetComponent<Collider>());
            cube->setPosition(at);
            cube->setParent(container, true);
        }
    }
}

void Test2::Update() {
    const Vector3 p = gameObject()->position();
    // The z coordinate is dropped, as the 2D query takes only x and y.
    if (Collider2D* hit = Physics2D::OverlapPoint({p.x, p.y})) logInfo(hit->name());
}

}  // namespace moon::presentation
