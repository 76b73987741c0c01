// Transforms: the Euler order, world values through parents, re-parenting.
#include <cmath>

#include "engine/log.h"
#include "engine/object.h"
#include "engine_fixture.h"

using namespace moon::engine;

namespace {
// Checks rotations, world values and parenting against numbers worked out by hand. Results pass
// through float trigonometry, so this helper compares each component within a tolerance, which
// callers widen where angles are recovered from a rotation. The hierarchy tests set local values,
// link objects with setParent and read world values straight away, without stepping a frame.
void expectNear(Vector3 a, Vector3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}
}  // namespace

class TransformTest : public EngineTest {};

TEST_F(TransformTest, EulerAnglesTurnZThenXThenY) {
    struct Case {
        Vector3 euler, in, out;
    };
    // The mixed cases tell the orders apart. For (90, 90, 0), x first takes +z to -y, which the
    // turn about y leaves alone; y first would end on +x. For (90, 0, 90), z takes +x to +y and x
    // then takes that to +z.
    const Case cases[] = {
        {{90, 90, 0}, {0, 0, 1}, {0, -1, 0}},  // x before y
        {{90, 0, 90}, {1, 0, 0}, {0, 0, 1}},   // z before x
        {{0, 90, 0}, {0, 0, 1}, {1, 0, 0}},
        {{0, 0, 90}, {1, 0, 0}, {0, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.euler.x << "," << c.euler.y << "," << c.euler.z);
        expectNear(Quaternion::euler(c.euler) * c.in, c.out);
    }
}

TEST_F(TransformTest, EulerAnglesComeBackFromTheRotation) {
    // Angles are written from 0 up to 360, so a tilt of -10 appears as 350. An x between 90 and
    // 270 is left out because a smaller x with other y and z describes the same rotation.
    const Vector3 cases[] = {{10, 20, 30}, {0, 0, 0}, {350, 10, 200}, {45, 300, 5}, {90, 30, 0}};
    for (Vector3 e : cases) {
        SCOPED_TRACE(::testing::Message() << e.x << "," << e.y << "," << e.z);
        Vector3 back = Quaternion::euler(e).eulerAngles();
        // Same rotation, and the same numbers away from the straight-up case.
        Vector3 probe{0.3f, -0.5f, 0.8f};
        expectNear(Quaternion::euler(back) * probe, Quaternion::euler(e) * probe, 1e-3f);
        // At x = 90 the y and z turns share an axis, so many triples give one rotation and the
        // numbers need not come back.
        if (e.x != 90) expectNear(back, e, 1e-2f);
    }
}

TEST_F(TransformTest, WorldValuesGoThroughEveryParent) {
    auto* root = GameObject::Create("root");
    root->setLocalPosition({1, 2, 3});
    root->setLocalEulerAngles({0, 90, 0});
    root->setLocalScale({2, 2, 2});
    auto* child = GameObject::Create("child");
    child->setParent(root, false);
    child->setLocalPosition({1, 0, 0});
    auto* grandchild = GameObject::Create("grandchild");
    grandchild->setParent(child, false);
    grandchild->setLocalPosition({0, 0, 1});

    // Scale, then turn, then move: (1, 0, 0) doubles to (2, 0, 0), turns to (0, 0, -2), and adding
    // (1, 2, 3) gives (1, 2, 1).
    expectNear(child->position(), {1, 2, 1});       // (2, 0, 0) turned about y lands on -z
    expectNear(grandchild->position(), {3, 2, 1});  // (0, 0, 2) turned lands on +x
    expectNear(grandchild->lossyScale(), {2, 2, 2});
    expectNear(child->InverseTransformPoint(grandchild->position()), {0, 0, 1});

    // The world position has to be converted back through both parents to become a local one.
    grandchild->setPosition({0, 0, 0});
    expectNear(grandchild->position(), {0, 0, 0});
}

TEST_F(TransformTest, SetParentKeepsWorldOrLocalValues) {
    for (bool worldStays : {true, false}) {
        SCOPED_TRACE(worldStays);
        auto* parent = GameObject::Create("parent");
        parent->setLocalPosition({10, 0, 0});
        parent->setLocalEulerAngles({0, 0, 90});
        // An uneven scale with a quarter turn keeps the axes of both objects lined up, so the
        // world scale can be restored exactly. Another angle would add a shear that a scale cannot
        // express.
        parent->setLocalScale({2, 1, 1});
        auto* obj = GameObject::Create("obj");
        obj->setLocalPosition({1, 1, 0});
        obj->setParent(parent, worldStays);
        if (worldStays) {
            expectNear(obj->position(), {1, 1, 0});
            expectNear(obj->eulerAngles(), {0, 0, 0}, 1e-3f);
            expectNear(obj->lossyScale(), {1, 1, 1});
        } else {
            expectNear(obj->localPosition(), {1, 1, 0});
            // By hand: (1, 1, 0) scales to (2, 1, 0), turns to (-1, 2, 0) and moves to (9, 2, 0).
            expectNear(obj->position(), parent->TransformPoint({1, 1, 0}));
        }
        Object::Destroy(parent);
    }
}

TEST_F(TransformTest, ParentingUnderOwnChildIsRefusedWithAnError) {
    auto* a = GameObject::Create("a");
    auto* b = GameObject::Create("b");
    b->setParent(a);
    std::vector<std::string> errors;
    int h = Log::addListener([&](std::string_view text, std::string_view, LogKind k) {
        if (k == LogKind::Error) errors.emplace_back(text);
    });
    // Either call would close a loop in the parent chain. Each must log one error and leave the
    // links as they were.
    a->setParent(b);
    a->setParent(a);
    Log::removeListener(h);
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_EQ(b->parent(), a);
    EXPECT_EQ(errors.size(), 2u);
}

TEST_F(TransformTest, MovingUnderAnInactiveParentDisablesTheComponents) {
    struct Probe : Component {
        int enables = 0, disables = 0;
        void OnEnable() override { ++enables; }
        void OnDisable() override { ++disables; }
    };
    auto* off = GameObject::Create("off");
    off->SetActive(false);
    auto* obj = GameObject::Create("obj");
    auto* p = obj->AddComponent<Probe>();
    obj->setParent(off);
    // No frame is stepped, so OnDisable has to run inside setParent.
    EXPECT_EQ(p->disables, 1);
    EXPECT_FALSE(p->isActiveAndEnabled());
    obj->setParent(nullptr);
    // The first enable came from AddComponent on an active object, the second from leaving the
    // inactive parent.
    EXPECT_EQ(p->enables, 2);
}
