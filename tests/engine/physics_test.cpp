// Physics: bodies move, pairs get enter / stay / exit with a record, queries.
#include <cmath>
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

namespace {
// Every hook as "kind receiver<-other", in delivery order.
std::vector<std::string> hookLog;
struct Logger : Component {
    void note(const char* kind, const Collision& c) {
        hookLog.push_back(std::string(kind) + " " + gameObject()->name() + "<-" + (c.gameObject ? c.gameObject->name() : "?"));
    }
    void OnCollisionEnter(const Collision& c) override { note("enter", c); }
    void OnCollisionStay(const Collision& c) override { note("stay", c); }
    void OnCollisionExit(const Collision& c) override { note("exit", c); }
};
}  // namespace

// A cloud of spheres and boxes of many sizes (one long, one covering very many cells) against
// a plain test of every pair: each touching pair enters once, on both sides, wherever it lies
// against the grid's cells, and nothing else does. The cloud alone lies in a block of a few
// cells per collider; with a touching pair far away it does not, and its cells are hashed.
class PhysicsCloudTest : public PhysicsTest, public ::testing::WithParamInterface<bool> {};
INSTANTIATE_TEST_SUITE_P(Grids, PhysicsCloudTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "WithAFarPair" : "Compact"; });

TEST_P(PhysicsCloudTest, EveryTouchingPairOfACloudEntersOnceOnBothSides) {
    uint32_t seed = 12345;
    auto next = [&seed](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * float(seed >> 8) / float(1u << 24);
    };
    struct Shape {
        GameObject* go;
        bool sphere, body;
        Vector3 at, half;  // a sphere's radius is half.x
    };
    std::vector<Shape> shapes;
    std::map<std::pair<std::string, std::string>, int> enters;
    struct Counter : Component {
        std::map<std::pair<std::string, std::string>, int>* enters = nullptr;
        void OnCollisionEnter(const Collision& c) override { ++(*enters)[{gameObject()->name(), c.gameObject->name()}]; }
    };
    auto add = [&](bool sphere, bool body, Vector3 at, Vector3 half) {
        auto* go = GameObject::Create("s" + std::to_string(shapes.size()));
        go->setPosition(at);
        if (sphere) go->AddComponent<SphereCollider>()->radius = half.x;
        else go->AddComponent<BoxCollider>()->size = half * 2;
        if (body) go->AddComponent<Rigidbody>();
        go->AddComponent<Counter>()->enters = &enters;
        shapes.push_back({go, sphere, body, at, half});
    };
    for (int i = 0; i < 400; ++i) {
        Vector3 at{next(-12, 12), next(-12, 12), next(-3, 3)};
        if (i % 4 == 0) at.z = 0;  // on the plane through the origin
        if (i % 3 == 0) add(false, i % 2 == 0, at, {next(0.1f, 1), next(0.1f, 1), next(0.1f, 1)});
        else {
            float r = next(0.1f, 1);
            add(true, i % 5 != 0, at, {r, r, r});
        }
    }
    add(false, false, {0, 0, 0}, {20, 0.3f, 0.3f});  // long: many cells along x
    add(false, true, {0, 0, 0}, {30, 30, 30});       // covers very many cells
    if (GetParam()) {
        add(true, true, {1e5f, 0, 0}, {0.5f, 0.5f, 0.5f});
        add(false, false, {1e5f + 0.6f, 0, 0}, {0.25f, 0.25f, 0.25f});
    }
    steps(1);
    auto touching = [](const Shape& a, const Shape& b) {
        auto sphereBox = [](const Shape& s, const Shape& box) {
            Vector3 lo = box.at - box.half, hi = box.at + box.half;
            Vector3 q = Vector3::min(Vector3::max(s.at, lo), hi);
            return (s.at - q).sqrMagnitude() <= s.half.x * s.half.x;
        };
        if (a.sphere && b.sphere) return (a.at - b.at).sqrMagnitude() <= (a.half.x + b.half.x) * (a.half.x + b.half.x);
        if (a.sphere) return sphereBox(a, b);
        if (b.sphere) return sphereBox(b, a);
        Vector3 alo = a.at - a.half, ahi = a.at + a.half, blo = b.at - b.half, bhi = b.at + b.half;
        return alo.x <= bhi.x && blo.x <= ahi.x && alo.y <= bhi.y && blo.y <= ahi.y && alo.z <= bhi.z && blo.z <= ahi.z;
    };
    std::map<std::pair<std::string, std::string>, int> expected;
    for (size_t i = 0; i < shapes.size(); ++i)
        for (size_t j = i + 1; j < shapes.size(); ++j) {
            const Shape &a = shapes[i], &b = shapes[j];
            if ((!a.body && !b.body) || !touching(a, b)) continue;
            expected[{a.go->name(), b.go->name()}] = 1;
            expected[{b.go->name(), a.go->name()}] = 1;
        }
    EXPECT_GT(expected.size(), 400u);
    EXPECT_EQ(enters, expected);
    EXPECT_EQ(Physics::contactCount(), expected.size() / 2);
}

// Within a step the hooks go pair by pair in the order of the pairs' colliders (the one made
// first, then the other), whatever each pair's hook is; the collider made first hears first.
TEST_F(PhysicsTest, HooksOfAStepGoInTheOrderOfThePairsColliders) {
    hookLog.clear();
    auto make = [](const char* name, Vector3 at, bool body) {
        auto* go = GameObject::Create(name);
        go->setPosition(at);
        go->AddComponent<BoxCollider>();
        go->AddComponent<Logger>();
        if (body) go->AddComponent<Rigidbody>();
        return go;
    };
    // Made far apart and in this order; a, c and e move (a body each), the others stay.
    GameObject* a = make("a", {100, 0, 0}, true);
    make("b", {0.5f, 0, 0}, false);
    GameObject* c = make("c", {-100, 0, 0}, true);
    make("d", {50, 50, 0}, false);
    make("e", {0, 0, 0}, true);  // touches b from the start
    steps(1);
    EXPECT_EQ(hookLog, (std::vector<std::string>{"enter b<-e", "enter e<-b"}));
    // Next step: c and a arrive on d, e stays on b: three pairs, delivered by their colliders.
    hookLog.clear();
    c->setPosition({49.4f, 50, 0});
    a->setPosition({50.6f, 50, 0});
    steps(1);
    EXPECT_EQ(hookLog, (std::vector<std::string>{"enter a<-d", "enter d<-a", "stay b<-e", "stay e<-b", "enter c<-d",
                                                 "enter d<-c"}));
    // Then a leaves, e stays and c stays: the exit takes its pair's place.
    hookLog.clear();
    a->setPosition({200, 0, 0});
    steps(1);
    EXPECT_EQ(hookLog, (std::vector<std::string>{"exit a<-d", "exit d<-a", "stay b<-e", "stay e<-b", "stay c<-d",
                                                 "stay d<-c"}));
}

// A hook that gives a collider a body or takes one away changes what the later hooks of the
// same step report as that collider's body.
TEST_F(PhysicsTest, BodiesChangedByAHookShowInTheLaterHooksOfTheStep) {
    struct Changer : Component {
        std::vector<std::string> seen;  // "other:its body or none", in order
        void OnCollisionEnter(const Collision& c) override {
            seen.push_back(c.gameObject->name() + ":" + (c.rigidbody ? c.rigidbody->gameObject()->name() : "none"));
            if (c.gameObject->name() != "b") return;
            GameObject::Find("c")->AddComponent<Rigidbody>();
            Object::Destroy(GameObject::Find("d")->GetComponent<Rigidbody>());
        }
    };
    auto* a = GameObject::Create("a");
    a->AddComponent<BoxCollider>();
    a->AddComponent<Rigidbody>();
    auto* changer = a->AddComponent<Changer>();
    for (const char* name : {"b", "c", "d"}) {
        auto* go = GameObject::Create(name);
        go->setPosition({0.5f + float(go->instanceId() % 3) * 0.1f, 0, 5});
        go->AddComponent<SphereCollider>();
        if (std::string(name) == "d") go->AddComponent<Rigidbody>();
    }
    a->setPosition({0.5f, 0, 5});
    steps(1);
    EXPECT_EQ(changer->seen, (std::vector<std::string>{"b:none", "c:c", "d:none"}));
}
