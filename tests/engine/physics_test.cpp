// Physics: bodies move, pairs get enter / stay / exit with a record, queries.
#include <map>
#include <string>
#include <vector>

#include "engine/physics/physics.h"
#include "engine_fixture.h"

using namespace moon::engine;

namespace {
struct Counts {
    int enter = 0, stay = 0, exit = 0;
    int firstEnter = -1, firstExit = -1;
    int triggers = 0;
    Collision last;
};
std::map<std::string, Counts> counts;
int stepNo = 0;

struct Recorder : Component {
    Counts& mine() { return counts[name()]; }
    void FixedUpdate() override {
        if (name() == "clock") ++stepNo;
    }
    void OnCollisionEnter(const Collision& c) override {
        auto& m = mine();
        ++m.enter;
        if (m.firstEnter < 0) m.firstEnter = stepNo;
        m.last = c;
    }
    void OnCollisionStay(const Collision& c) override {
        ++mine().stay;
        mine().last = c;
    }
    void OnCollisionExit(const Collision& c) override {
        auto& m = mine();
        ++m.exit;
        if (m.firstExit < 0) m.firstExit = stepNo;
        m.last = c;
    }
    void OnTriggerEnter(Collider&) override { ++mine().triggers; }
    void OnTriggerStay(Collider&) override { ++mine().triggers; }
    void OnTriggerExit(Collider&) override { ++mine().triggers; }
};

enum class Shape { Box, Sphere };
}  // namespace

class PhysicsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        counts.clear();
        stepNo = 0;
        GameObject::Create("clock")->AddComponent<Recorder>();
    }
    // A unit shape (box side 1, sphere radius 0.5).
    Collider* shape(const std::string& name, Shape s, Vector3 at) {
        auto* go = GameObject::Create(name);
        go->setPosition(at);
        go->AddComponent<Recorder>();
        if (s == Shape::Box) return go->AddComponent<BoxCollider>();
        return go->AddComponent<SphereCollider>();
    }
    void steps(int n) {
        for (int i = 0; i < n; ++i) frame(0.02);
    }
};

TEST_F(PhysicsTest, ABodyCrossingAWallEntersStaysAndExitsOnExactSteps) {
    // The body starts at x = -2.1 and moves 0.2 per step: centres within 1 of the wall's touch
    // on steps 6 (x = -0.9) to 15 (x = 0.9).
    for (Shape bodyShape : {Shape::Box, Shape::Sphere})
        for (Shape wallShape : {Shape::Box, Shape::Sphere}) {
            SCOPED_TRACE(::testing::Message() << int(bodyShape) << int(wallShape));
            PlayerLoop::shutdown();
            SetUp();
            shape("wall", wallShape, {0, 0, 0});
            Collider* body = shape("body", bodyShape, {-2.1f, 0, 0});
            body->gameObject()->AddComponent<Rigidbody>()->velocity = {10, 0, 0};
            steps(20);
            for (const char* who : {"body", "wall"}) {
                SCOPED_TRACE(who);
                const Counts& c = counts[who];
                EXPECT_EQ(c.enter, 1);
                EXPECT_EQ(c.firstEnter, 6);
                EXPECT_EQ(c.stay, 9);
                EXPECT_EQ(c.exit, 1);
                EXPECT_EQ(c.firstExit, 16);
            }
            EXPECT_EQ(Physics::contactCount(), 0u);
        }
}

TEST_F(PhysicsTest, TheRecordIsFromTheReceiversSide) {
    shape("wall", Shape::Box, {0, 0, 0});
    Collider* body = shape("body", Shape::Box, {-1.1f, 0, 0});
    body->gameObject()->AddComponent<Rigidbody>()->velocity = {10, 0, 0};
    steps(1);
    const Collision& onBody = counts["body"].last;
    const Collision& onWall = counts["wall"].last;
    EXPECT_EQ(onBody.gameObject.get()->name(), "wall");
    EXPECT_EQ(onWall.gameObject.get()->name(), "body");
    EXPECT_EQ(onWall.rigidbody.get(), body->attachedRigidbody());
    EXPECT_EQ(onBody.rigidbody.get(), nullptr);
    EXPECT_EQ(onBody.relativeVelocity, (Vector3{-10, 0, 0}));
    EXPECT_EQ(onWall.relativeVelocity, (Vector3{10, 0, 0}));
    EXPECT_EQ(onBody.contact.normal, (Vector3{-1, 0, 0}));  // pushes the body back out
    EXPECT_EQ(onWall.contact.normal, (Vector3{1, 0, 0}));
    EXPECT_NEAR(onBody.contact.point.x, -0.45f, 1e-5f);  // middle of the overlap [-0.5, -0.4]
    EXPECT_EQ(onWall.contact.point, onBody.contact.point);
}

TEST_F(PhysicsTest, TriggersGetTriggerHooksOnlyAndStaticPairsNothing) {
    Collider* zone = shape("zone", Shape::Box, {0, 0, 0});
    zone->isTrigger = true;
    shape("rock", Shape::Box, {0.2f, 0, 0});  // static against static: never a pair
    Collider* body = shape("body", Shape::Sphere, {0, 0, 0});
    body->gameObject()->AddComponent<Rigidbody>();
    steps(3);
    EXPECT_EQ(counts["zone"].triggers, 3);  // enter, stay, stay
    EXPECT_EQ(counts["zone"].enter, 0);
    EXPECT_EQ(counts["body"].enter, 1);  // with the rock
    EXPECT_EQ(counts["rock"].stay, 2);
    EXPECT_EQ(counts["body"].triggers, 3);
    EXPECT_EQ(counts["rock"].triggers, 0);
}

TEST_F(PhysicsTest, AColliderThatGoesAwayGivesTheOtherAnExit) {
    struct Case {
        const char* what;
        void (*away)(GameObject* wall);
        bool recordKeepsCollider;
        int wallExits;  // an object still active hears the pair end too
    };
    const Case cases[] = {
        {"destroyed", [](GameObject* w) { Object::Destroy(w); }, false, 0},
        {"disabled", [](GameObject* w) { w->GetComponent<BoxCollider>()->setEnabled(false); }, true, 1},
        {"deactivated", [](GameObject* w) { w->SetActive(false); }, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerLoop::shutdown();
        SetUp();
        Collider* wall = shape("wall", Shape::Box, {0, 0, 0});
        shape("body", Shape::Box, {0, 0, 0})->gameObject()->AddComponent<Rigidbody>();
        steps(2);
        c.away(wall->gameObject());
        steps(2);
        EXPECT_EQ(counts["body"].exit, 1);
        EXPECT_EQ(counts["body"].stay, 1);
        EXPECT_EQ(bool(counts["body"].last.collider), c.recordKeepsCollider);
        EXPECT_EQ(counts["wall"].exit, c.wallExits);
    }
}

TEST_F(PhysicsTest, HooksThatDestroyTheOtherBodyDeliverNothingTwice) {
    struct Killer : Component {
        void OnCollisionEnter(const Collision& c) override {
            if (auto* go = c.gameObject.get()) Object::Destroy(go);
        }
        void OnCollisionStay(const Collision&) override { throw std::runtime_error("never twice"); }
    };
    Collider* wall = shape("wall", Shape::Box, {0, 0, 0});
    static_cast<BoxCollider*>(wall)->size = {10, 1, 1};
    wall->gameObject()->AddComponent<Killer>();
    for (int i = 0; i < 3; ++i) {  // apart from each other, each on the wall
        auto* b = shape("body" + std::to_string(i), Shape::Sphere, {3.0f * float(i - 1), 0, 0});
        b->gameObject()->AddComponent<Rigidbody>();
    }
    steps(3);
    EXPECT_EQ(counts["wall"].enter, 3);
    EXPECT_EQ(counts["wall"].stay, 0);
    EXPECT_EQ(counts["wall"].exit, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(counts["body" + std::to_string(i)].enter, 0) << i;
    EXPECT_EQ(Physics::bodyCount(), 0u);
}

TEST_F(PhysicsTest, ColliderUnderABodyUpTheParents) {
    auto* car = GameObject::Create("car");
    car->AddComponent<Rigidbody>()->velocity = {0, 0, 0};
    auto* wheel = shape("wheel", Shape::Sphere, {0, 0, 0});
    auto* hub = shape("hub", Shape::Sphere, {0, 0, 0});
    wheel->gameObject()->setParent(car);
    hub->gameObject()->setParent(car);
    EXPECT_EQ(wheel->attachedRigidbody(), car->GetComponent<Rigidbody>());
    shape("post", Shape::Box, {0, 0, 0});
    steps(1);
    EXPECT_EQ(counts["wheel"].enter, 1);  // with the post, never with the hub
    EXPECT_EQ(counts["hub"].enter, 1);
    EXPECT_EQ(counts["post"].enter, 2);
}

TEST_F(PhysicsTest, RaycastFindsTheNearestAndOverlapSphereEveryToucher) {
    shape("far", Shape::Box, {0, 0, 10});
    shape("near", Shape::Sphere, {0, 0, 3});
    shape("aside", Shape::Box, {5, 0, 0});
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast({{0, 0, -10}, {0, 0, 1}}, hit));
    EXPECT_EQ(hit.collider->gameObject()->name(), "near");
    EXPECT_NEAR(hit.distance, 12.5f, 1e-4f);
    EXPECT_NEAR(hit.normal.z, -1, 1e-4f);
    EXPECT_FALSE(Physics::Raycast({{0, 0, -10}, {0, 0, 1}}, hit, 12));
    ASSERT_TRUE(Physics::Raycast({{-10, 0, 0}, {1, 0, 0}}, hit));
    EXPECT_EQ(hit.collider->gameObject()->name(), "aside");
    EXPECT_EQ(hit.normal, (Vector3{-1, 0, 0}));
    ASSERT_TRUE(Physics::Raycast({{5, 0, 0}, {0, 1, 0}}, hit));  // from inside
    EXPECT_EQ(hit.distance, 0);

    std::vector<Collider*> out;
    Physics::OverlapSphere({0, 0, 6.5f}, 3, out);
    std::vector<std::string> names;
    for (auto* c : out) names.push_back(c->gameObject()->name());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"far", "near"}));
}

TEST_F(PhysicsTest, ColliderParentedUnderAMovingBodyMovesWithIt) {
    Collider* body = shape("body", Shape::Sphere, {0, 0, 0});
    body->gameObject()->AddComponent<Rigidbody>()->velocity = {0, 10, 0};  // 0.2 up per step
    steps(1);
    Collider* rider = shape("rider", Shape::Box, {5, 0.2f, 0});
    rider->gameObject()->setParent(body->gameObject());  // keeps its place, then rides along
    shape("ceiling", Shape::Box, {5, 2.1f, 0});          // the rider meets it at y >= 1.1
    steps(4);
    EXPECT_EQ(counts["rider"].enter, 0);
    steps(1);  // rider at y = 1.2
    EXPECT_NEAR(rider->gameObject()->position().y, 1.2f, 1e-4f);
    EXPECT_EQ(counts["rider"].enter, 1);
    EXPECT_EQ(counts["ceiling"].enter, 1);
}
