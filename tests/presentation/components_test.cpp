// BurnToFadeOut, Rotate, Test2 and the CommonInterface graphics operations, placed on objects the
// way templates place them.
#include "engine/camera.h"
#include "engine/effects/image_effect_base.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/physics/physics2d.h"
#include "engine/primitive.h"
#include "engine/ui/image.h"
#include "presentation/burn_to_fade_out.h"
#include "presentation/common_interface_graphics.h"
#include "presentation/presentation_fixture.h"
#include "presentation/rotate.h"
#include "presentation/test2.h"

using namespace moon::engine;
using namespace moon::presentation;

using ComponentsTest = PresentationTest;

// Puts components on game objects, runs frames and checks what they leave behind: material writes,
// rotations, child cubes and log lines. The fixture supplies frame() and the collected lines and
// errors. The Test2 tests also use the physics system's record of sphere queries, a global switch
// that their own fixture turns on and off. The tests of the graphics operations call static
// functions directly and need no frames; setUV works through a scratch list shared between calls,
// which is reset first.
TEST_F(ComponentsTest, BurnToFadeOutAppliesTheCutoffOnChangeOnly) {
    GameObject* go = GameObject::Create("burn");
    go->AddComponent<Image>();
    auto* burn = go->AddComponent<BurnToFadeOut>();
    Material* m = burn->material.get();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m, go->GetComponent<Image>()->material());
    // -1 means nothing applied yet. It differs from the starting cutoff of 0, so the first frame
    // writes that 0 even though nobody changed it.
    EXPECT_EQ(burn->lastApplied(), -1.0f);
    frame();
    EXPECT_EQ(m->setCount("_Cutoff"), 1);
    EXPECT_EQ(m->GetFloat("_Cutoff"), 0.0f);
    // Five frames with the same cutoff add no write; the count stays at 1.
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(m->setCount("_Cutoff"), 1);
    burn->alphaCutoff = 0.375f;
    frame();
    frame();
    EXPECT_EQ(m->setCount("_Cutoff"), 2);
    EXPECT_EQ(m->GetFloat("_Cutoff"), 0.375f);
    // Back to -1, the starting mark, is a change like any other.
    burn->alphaCutoff = -1.0f;
    frame();
    EXPECT_EQ(m->setCount("_Cutoff"), 3);
}

TEST_F(ComponentsTest, BurnToFadeOutWithoutAnImageOrMaterialAppliesNothing) {
    auto* bare = GameObject::Create("bare")->AddComponent<BurnToFadeOut>();
    EXPECT_EQ(bare->material.get(), nullptr);
    GameObject* go = GameObject::Create("gone");
    go->AddComponent<Image>();
    auto* burn = go->AddComponent<BurnToFadeOut>();
    // The second way to have no material: the component took one from its Image, and it is
    // destroyed afterwards. The held reference must then count as empty.
    Object::Destroy(burn->material.get());
    bare->alphaCutoff = burn->alphaCutoff = 0.5f;
    frame();
    frame();
    // The mark stays at -1: a cutoff that reached no material is not recorded as applied.
    EXPECT_EQ(bare->lastApplied(), -1.0f);
    EXPECT_EQ(burn->lastApplied(), -1.0f);
    EXPECT_TRUE(errors.empty());
}

TEST_F(ComponentsTest, RotateSpinsAboutYAtAHundredDegreesPerSecond) {
    GameObject* go = GameObject::Create("spinner");
    go->setEulerAngles({10, 20, 30});
    auto* rotate = go->AddComponent<Rotate>();
    // 1/64 is exact in binary, so 80 steps add up to exactly 1.25 seconds and the tolerance only
    // has to cover the component's own float sums.
    const double dt = 1.0 / 64;
    for (int n = 1; n <= 80; ++n) {
        frame(dt);
        const float t = float(n) / 64;
        EXPECT_NEAR(rotate->angle.x, 10, 1e-3);
        // The first frame already turns the object: n = 1 gives 20 + 100 / 64 = 21.5625, and n =
        // 80 gives 145.
        EXPECT_NEAR(rotate->angle.y, 20 + 100 * t, 1e-3);  // grows past 360 without wrapping
        EXPECT_NEAR(rotate->angle.z, 30, 1e-3);
    }
    EXPECT_GT(rotate->angle.y, 140);
    // The applied rotation, by the directions it maps.
    Quaternion want = Quaternion::euler({10, 20 + 100 * 80.0f / 64, 30});
    // Compared by what the rotations do to the axes, because a quaternion and its negative are the
    // same rotation and comparing components could fail on equal ones.
    for (Vector3 axis : {Vector3{1, 0, 0}, Vector3{0, 1, 0}, Vector3{0, 0, 1}}) {
        Vector3 got = go->rotation() * axis, expected = want * axis;
        EXPECT_NEAR(got.x, expected.x, 1e-4);
        EXPECT_NEAR(got.y, expected.y, 1e-4);
        EXPECT_NEAR(got.z, expected.z, 1e-4);
    }
    // The angles are read once, at start: turning the object meanwhile is overridden.
    go->setEulerAngles({0, 0, 0});
    // One frame puts x back from 0 to 10: the component writes its own stored angles over whatever
    // the object has.
    frame(dt);
    EXPECT_NEAR(go->eulerAngles().x, 10, 1e-3);
}

class Test2Test : public PresentationTest {
protected:
    void SetUp() override {
        PresentationTest::SetUp();
        Physics::recordSphereQueries(true);
    }
    void TearDown() override {
        Physics::recordSphereQueries(false);
        PresentationTest::TearDown();
    }
    // Cells are one unit apart, so a sphere of radius 0.2 at a cell's centre is met by that cell's
    // 0.01 probe and by no neighbour's.
    void occupy(Vector3 at) {
        GameObject* go = GameObject::Create("occupied");
        go->setPosition(at);
        go->AddComponent<SphereCollider>()->radius = 0.2f;
    }
    // A probe placed the way a template places it: fields set before it is enabled.
    Test2* probe(Vector2 col, Vector2 row) {
        GameObject* go = GameObject::Create("probe");
        // An offset and a scale on the owner, so cubes placed relative to it instead of in world
        // space would land on the wrong cells.
        go->setPosition({5, 1, -2});
        go->setLocalScale({2, 2, 2});
        // Inactive while the component is added; otherwise it would probe with its default ranges
        // before col and row are set.
        go->SetActive(false);
        auto* t = go->AddComponent<Test2>();
        t->col = col;
        t->row = row;
        // Starts a fresh record, so probed() returns this probe's queries alone when a test makes
        // several.
        Physics::recordSphereQueries(true);
        go->SetActive(true);
        return t;
    }
    std::vector<Vector3> probed() const {
        std::vector<Vector3> out;
        for (auto& q : Physics::sphereQueries()) {
            EXPECT_EQ(q.radius, 0.01f);
            out.push_back(q.center);
        }
        return out;
    }
};

TEST_F(Test2Test, ProbesTheCellsInOrderAndMarksTheOccupiedOnes) {
    for (float x : {0.0f, 1.0f, 2.0f}) occupy({x, 0, 0});
    // Both ends of a range are included: 0 to 2 gives three cells along x, and 0 to 0 a single one
    // along z.
    Test2* t = probe({0, 2}, {0, 0});
    EXPECT_EQ(probed(), (std::vector<Vector3>{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}));
    GameObject* list = t->list.get();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->parent(), t->gameObject());
    EXPECT_EQ(list->localPosition(), (Vector3{0, 0, 0}));
    ASSERT_EQ(list->children().size(), 3u);
    for (int c = 0; c < 3; ++c) {
        GameObject* cube = list->children()[size_t(c)];
        EXPECT_EQ(cube->name(), "Cube");
        // A cube that kept its collider would itself make the cell look occupied to later probes.
        EXPECT_EQ(cube->GetComponent<Collider>(), nullptr);
        EXPECT_NE(cube->GetComponent<MeshFilter>(), nullptr);
        Vector3 p = cube->position();
        EXPECT_NEAR(p.x, float(c), 1e-5);
        EXPECT_NEAR(p.y, 0, 1e-5);
        EXPECT_NEAR(p.z, 0, 1e-5);
    }
}

TEST_F(Test2Test, RangesAreTruncatedTowardZeroAndAnEmptyRangeProbesNothing) {
    occupy({1, 0, 0});
    // A start past its end is empty, for columns and rows alike. -0.9 to 1.9 becomes 0 to 1, where
    // rounding down would begin at -1; -1.5 to 1 becomes -1 to 1, three cells. A NaN bound counts
    // as 0. Only the cell at {1, 0, 0} is occupied, so a row that reaches it gets one cube.
    struct Row {
        Vector2 col, row;
        std::vector<Vector3> probes;
        size_t cubes;
    } rows[] = {
        {{2, 0}, {0, 0}, {}, 0},
        {{0, 0}, {1, 0}, {}, 0},
        {{-0.9f, 1.9f}, {0.5f, 0.7f}, {{0, 0, 0}, {1, 0, 0}}, 1},
        {{1, 1}, {-1.5f, 1}, {{1, 0, -1}, {1, 0, 0}, {1, 0, 1}}, 1},
        {{NAN, 0}, {0, 0}, {{0, 0, 0}}, 0},
    };
    for (auto& r : rows) {
        Test2* t = probe(r.col, r.row);
        EXPECT_EQ(probed(), r.probes) << r.col.x << ".." << r.col.y;
        // The container is made even for an empty range; it just has no children.
        EXPECT_EQ(t->list->children().size(), r.cubes) << r.col.x << ".." << r.col.y;
        Object::Destroy(t->gameObject());
        frame();
    }
}

TEST_F(Test2Test, ReEnablingReplacesTheContainer) {
    occupy({0, 0, 0});
    Test2* t = probe({0, 0}, {0, 0});
    GameObject* first = t->list.get();
    ASSERT_NE(first, nullptr);
    t->setEnabled(false);
    t->setEnabled(true);
    EXPECT_TRUE(first->destroyed());
    ASSERT_NE(t->list.get(), nullptr);
    EXPECT_NE(t->list.get(), first);
    EXPECT_EQ(t->list->children().size(), 1u);
    frame();
    size_t live = 0;
    // Destroyed children are left out of the count, so this holds whether or not the parent still
    // lists the old container.
    for (GameObject* child : t->gameObject()->children()) live += !child->destroyed();
    EXPECT_EQ(live, 1u);
}

TEST_F(Test2Test, ATwoDimensionalColliderAtItsPlaceIsLoggedEveryFrame) {
    // The column range 1 to 0 is empty, so no cells are probed and only the per-frame check is at
    // work.
    Test2* t = probe({1, 0}, {0, 0});
    frame();
    EXPECT_EQ(count(lines, "marker"), 0);
    GameObject* marker = GameObject::Create("marker");
    marker->setPosition({5, 1, 40});  // z does not matter on the plane
    marker->AddComponent<CircleCollider2D>()->radius = 0.5f;
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(count(lines, "marker"), 3);
    // Far outside the marker's 0.5 radius, so the check must follow the object's current place,
    // not the one it started at.
    t->gameObject()->setPosition({9, 9, 0});
    frame();
    EXPECT_EQ(count(lines, "marker"), 3);
}

TEST_F(ComponentsTest, SetUvCopiesTheFourItemsThroughTheSharedList) {
    CommonInterfaceGraphics::reset();
    Mesh* mesh = Mesh::Create();
    std::vector<Vector2> items{{0.25f, 0.5f}, {1, 0}, {0, 1}, {0.75f, 0.125f}};
    std::vector<int> asked;
    // The reader is asked for items 1 to 4, counted from one, hence the i - 1 into the vector.
    CommonInterfaceGraphics::setUV(*mesh, [&](int i) {
        asked.push_back(i);
        return items[size_t(i - 1)];
    });
    EXPECT_EQ(asked, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(mesh->uv(), items);
    auto& s = CommonInterfaceGraphics::scratch();
    EXPECT_EQ(s.list, items);
    EXPECT_EQ(s.temp, items[3]);
    s.list[0] = {9, 9};  // the mesh keeps its copy
    EXPECT_EQ(mesh->uv()[0], (Vector2{0.25f, 0.5f}));
    // A failing read leaves the mesh's coordinates as they were.
    EXPECT_THROW(CommonInterfaceGraphics::setUV(*mesh, [&](int i) -> Vector2 {
        // Items 1 and 2 have been read as {7, 7} by now; the mesh may be written only once all
        // four are in.
        if (i == 3) throw std::runtime_error("Vector2 expected, got number");
        return {7, 7};
    }), std::runtime_error);
    EXPECT_EQ(mesh->uv(), items);
}

TEST_F(ComponentsTest, CameraGraySwitchesTheEffectOrRefuses) {
    GameObject* go = GameObject::Create("Main Camera");
    auto* camera = go->AddComponent<Camera>();
    // EXPECT_THROW checks the type alone, so the inner catch compares the text and throws again
    // for the outer check.
    EXPECT_THROW(
        {
            try {
                CommonInterfaceGraphics::cameraGray(camera, true);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "cameraGray: camera 'Main Camera' has no grayscale effect");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_THROW(CommonInterfaceGraphics::cameraGray(nullptr, true), std::runtime_error);
    auto* gray = go->AddComponent<GrayscaleEffect>();
    // Off first, then on: switching on alone would prove nothing if the effect starts out enabled.
    CommonInterfaceGraphics::cameraGray(camera, false);
    EXPECT_FALSE(gray->enabled());
    CommonInterfaceGraphics::cameraGray(camera, true);
    EXPECT_TRUE(gray->enabled());
}
