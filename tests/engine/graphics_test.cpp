// Graphics data, canvas drawing, the camera's image effects, 2D colliders and the cube primitive.
// Pictures come out as screenshots and are read back by ImageMagick, never by our own writer.
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

#include "engine/camera.h"
#include "engine/effects/image_effect_base.h"
#include "engine/engine_fixture.h"
#include "engine/gui/gui.h"
#include "engine/image_probe.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/physics/physics2d.h"
#include "engine/primitive.h"
#include "engine/raster/screenshot.h"
#include "engine/texture.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/image.h"

using namespace moon::engine;
using moon::test::Picture;
using moon::test::readPicture;
using moon::test::Rgba;
namespace fs = std::filesystem;

// Each texel stores its own x in red and y in green, so a sampled colour names the texel that was
// hit.
TEST(Texture, SamplesTheNearestTexelClampedWithTexelZeroAtTheBottomLeft) {
    Texture2D* t = Texture2D::Create(4, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) t->SetPixel32(x, y, {uint8_t(x), uint8_t(y), 0, 255});
    // Texel index is the coordinate times the size, rounded down: u 0.24 * 4 = 0.96 gives column
    // 0, while 0.25 * 4 = 1 gives column 1. A coordinate of exactly 1 would land one past the end
    // and is clamped to the last texel. NaN must end at 0 and the infinities at the ends, so no
    // input indexes outside the array.
    struct Row {
        float u, v;
        int x, y;
    } rows[] = {
        {0, 0, 0, 0},        {1, 1, 3, 1},          {0.24f, 0.49f, 0, 0}, {0.25f, 0.5f, 1, 1}, {0.99f, 0.01f, 3, 0},
        {-3, 0.2f, 0, 0},    {7, 9, 3, 1},          {NAN, NAN, 0, 0},     {INFINITY, -INFINITY, 3, 0},
    };
    for (auto& r : rows) {
        Color32 c = t->sample(r.u, r.v);
        EXPECT_EQ(c.r, r.x) << r.u << "," << r.v;
        EXPECT_EQ(c.g, r.y) << r.u << "," << r.v;
    }
    EXPECT_EQ(t->GetPixel32(-1, 5), (Color32{0, 1, 0, 255}));  // clamped read
    t->SetPixel32(4, 0, {9, 9, 9, 9});                          // outside: nothing written
    EXPECT_EQ(t->GetPixel32(3, 0), (Color32{3, 0, 0, 255}));
    // Float channels are clamped and then rounded: 2.0 becomes 255, -1.0 becomes 0, and 0.5 * 255
    // = 127.5 becomes 128.
    t->SetPixel(0, 0, {2.0f, -1.0f, 0.5f, 1});
    EXPECT_EQ(t->GetPixel32(0, 0), (Color32{255, 0, 128, 255}));
    PlayerLoop::shutdown();
}

TEST(Texture, MemoryViewsSeeTexturesAndMaterials) {
    // The world is emptied first because the exact list compared below would also pick up textures
    // left by an earlier test.
    PlayerLoop::shutdown();
    Texture2D* big = Texture2D::Create(64, 32);
    Texture2D* small = Texture2D::Create(1, 1);
    EXPECT_EQ(big->typeName(), "Texture2D");
    // Subtracting the 1 x 1 texture cancels any fixed overhead, leaving four bytes for each extra
    // texel: 2047 * 4 = 8188.
    EXPECT_EQ(big->runtimeMemorySize() - small->runtimeMemorySize(), (64 * 32 - 1) * 4);
    Material* m = Material::Create();
    EXPECT_EQ(m->typeName(), "Material");
    const int64_t bare = m->runtimeMemorySize();
    m->SetFloat("_Cutoff", 1);
    EXPECT_GT(m->runtimeMemorySize(), bare);
    // The list is compared in creation order, so a change to how objects are enumerated shows up
    // here.
    EXPECT_EQ(Object::FindObjectsOfType<Texture2D>(), (std::vector<Texture2D*>{big, small}));
    PlayerLoop::shutdown();
    EXPECT_TRUE(Object::FindObjectsOfType<Texture2D>().empty());
}

// A zero size is legal: reads return the default colour and writes do nothing. Only a negative
// size or one past the limit is refused, by an exception.
TEST(Texture, EmptyAndRefusedSizes) {
    Texture2D* empty = Texture2D::Create(0, 0);
    EXPECT_EQ(empty->sample(0.5f, 0.5f), Color32{});
    EXPECT_EQ(empty->GetPixel32(0, 0), Color32{});
    empty->SetPixel32(0, 0, {1, 1, 1, 1});
    EXPECT_THROW(Texture2D::Create(-1, 4), std::invalid_argument);
    EXPECT_THROW(Texture2D::Create(4, Texture2D::kMaxSize + 1), std::invalid_argument);
    Texture2D* white = Texture2D::whiteTexture();
    EXPECT_EQ(white->sample(0.3f, 0.7f), (Color32{255, 255, 255, 255}));
    // The white texture is handed out on request, so after its destruction the accessor has to
    // supply a live one instead of the old pointer.
    Object::Destroy(white);
    EXPECT_NE(Texture2D::whiteTexture(), nullptr);  // made again
    EXPECT_FALSE(Texture2D::whiteTexture()->destroyed());
    PlayerLoop::shutdown();
}

TEST(Mesh, AssigningCopiesAndSizeIsTheArrayBytes) {
    Mesh* m = Mesh::Create();
    std::vector<Vector3> v{{1, 2, 3}, {4, 5, 6}};
    std::vector<Vector2> uv{{0, 1}};
    std::vector<int32_t> tri{0, 1, 0};
    m->setVertices(v);
    m->setUv(uv);
    m->setTriangles(tri);
    // The source arrays are changed after the assignment. A mesh that kept references to them
    // would show 99 or 7 below.
    v[0].x = 99;
    uv[0].x = 99;
    tri[0] = 7;
    EXPECT_EQ(m->vertices()[0].x, 1);
    EXPECT_EQ(m->uv()[0].x, 0);
    EXPECT_EQ(m->triangles()[0], 0);
    // Two vertices at 12 bytes, one uv at 8 and three indices at 4 make 24 + 8 + 12 = 44.
    EXPECT_EQ(m->runtimeMemorySize(), 2 * 12 + 8 + 3 * 4);  // the array bytes
    EXPECT_EQ(m->typeName(), "Mesh");
    EXPECT_EQ(Object::FindObjectsOfType<Mesh>(), (std::vector<Mesh*>{m}));
    m->Clear();
    EXPECT_EQ(m->runtimeMemorySize(), 0);
    // Owned by the world: the id resolves until it is destroyed.
    uint64_t id = m->instanceId();
    EXPECT_EQ(Object::FindById(id), m);
    // The id was read beforehand, so the lookup after the destroy needs nothing from the pointer.
    Object::Destroy(m);
    EXPECT_EQ(Object::FindById(id), nullptr);
    PlayerLoop::shutdown();
}

// Reading a name that was never set gives 0 and a set count of 0, so HasProperty is what tells a
// missing float from a stored zero.
TEST(Material, FloatsByNameCountTheirSets) {
    Material* m = Material::Create();
    EXPECT_FALSE(m->HasProperty("_Cutoff"));
    EXPECT_EQ(m->GetFloat("_Cutoff"), 0);
    m->SetFloat("_Cutoff", 0.25f);
    m->SetFloat("_Cutoff", 0.5f);
    EXPECT_EQ(m->GetFloat("_Cutoff"), 0.5f);
    // Counts calls, not names: the second set replaced the value but still raised the count.
    EXPECT_EQ(m->setCount("_Cutoff"), 2);
    EXPECT_EQ(m->setCount("_Other"), 0);
    PlayerLoop::shutdown();
}

TEST(Physics2D, PointQueryOverBoxesAndCircles) {
    PlayerLoop::shutdown();
    auto* boxObject = GameObject::Create("box");
    // The z of 5 plays no part: the query takes only x and y and must still find the box.
    boxObject->setPosition({10, 0, 5});
    boxObject->setLocalScale({2, 1, 1});
    auto* box = boxObject->AddComponent<BoxCollider2D>();
    // The object's scale multiplies the size, 2 * 2 by 2 * 1, so the box spans x 8 to 12 and y -1
    // to 1.
    box->size = {2, 2};  // world 4 x 2 around (10, 0)
    auto* circleObject = GameObject::Create("circle");
    circleObject->setPosition({-5, -5, 0});
    auto* circle = circleObject->AddComponent<CircleCollider2D>();
    circle->offset = {1, 0};
    circle->radius = 1;  // around (-4, -5)
    // Edges count as hits: (12, 1) is the box's corner and (-3, -5) lies exactly one radius from
    // the circle's centre. The point (-3.1, -4.4) is inside the circle's bounding square, but 0.81
    // + 0.36 = 1.17 exceeds the squared radius. The point (-5.5, -5) would hit only if the offset
    // were ignored.
    struct Row {
        Vector2 p;
        const char* hit;
    } rows[] = {
        {{10, 0}, "box"},  {{12, 1}, "box"},     {{12.01f, 0}, nullptr}, {{10, 1.01f}, nullptr},
        {{-4, -5}, "circle"}, {{-3, -5}, "circle"}, {{-3.1f, -4.4f}, nullptr}, {{-5.5f, -5}, nullptr},
    };
    for (auto& r : rows) {
        Collider2D* c = Physics2D::OverlapPoint(r.p);
        EXPECT_EQ(c ? c->name() : "", r.hit ? r.hit : "") << r.p.x << "," << r.p.y;
    }
    // Disabling the component is enough to take it out of queries; its object stays alive.
    box->setEnabled(false);
    EXPECT_EQ(Physics2D::OverlapPoint({10, 0}), nullptr);
    PlayerLoop::shutdown();
    // Shutdown must also empty the collider registry, or later queries would walk destroyed
    // components.
    EXPECT_EQ(Physics2D::colliderCount(), 0u);
}

TEST(Primitive, CubeIsAUnitMeshWithABoxCollider) {
    PlayerLoop::shutdown();
    GameObject* cube = Primitive::Create(PrimitiveType::Cube);
    EXPECT_EQ(cube->name(), "Cube");
    Mesh* m = cube->GetComponent<MeshFilter>()->sharedMesh.get();
    ASSERT_NE(m, nullptr);
    // Six faces with four corners each: the faces do not share vertices. Two triangles per face
    // give 6 * 2 * 3 = 36 indices.
    EXPECT_EQ(m->vertices().size(), 24u);
    EXPECT_EQ(m->triangles().size(), 36u);
    for (Vector3 v : m->vertices()) {
        EXPECT_EQ(std::fabs(v.x), 0.5f);
        EXPECT_EQ(std::fabs(v.y), 0.5f);
        EXPECT_EQ(std::fabs(v.z), 0.5f);
    }
    // Every triangle faces outwards: its normal points away from the centre.
    for (size_t t = 0; t < 36; t += 3) {
        Vector3 a = m->vertices()[size_t(m->triangles()[t])], b = m->vertices()[size_t(m->triangles()[t + 1])],
                c = m->vertices()[size_t(m->triangles()[t + 2])];
        // The normal follows from the winding order, so swapping two indices of a triangle would
        // flip its sign.
        Vector3 n = Vector3::cross(b - a, c - a);
        // The sum of the corners is three times the triangle's centroid. As the cube is centred on
        // the origin, that vector points from the centre to the face, and a positive dot product
        // means the normal does too.
        EXPECT_GT(Vector3::dot(n, a + b + c), 0) << t;
    }
    ASSERT_NE(cube->GetComponent<BoxCollider>(), nullptr);
    EXPECT_EQ(cube->GetComponent<BoxCollider>()->size, (Vector3{1, 1, 1}));
    // A second cube gets the very same mesh, so editing it through one cube would change the other
    // as well.
    EXPECT_EQ(Primitive::Create(PrimitiveType::Cube)->GetComponent<MeshFilter>()->sharedMesh.get(), m);  // shared
    PlayerLoop::shutdown();
}

TEST(Physics, SphereQueriesAreRecordedWhenAsked) {
    PlayerLoop::shutdown();
    GameObject::Create("a")->AddComponent<SphereCollider>();
    Physics::recordSphereQueries(true);
    EXPECT_TRUE(Physics::CheckSphere({0, 0, 0}, 0.01f));
    EXPECT_FALSE(Physics::CheckSphere({3, 0, 0}, 0.01f));
    std::vector<Collider*> out;
    Physics::OverlapSphere({0, 1, 0}, 2, out);
    // Two checks and one overlap make three. Both kinds of query go into one list in call order,
    // whether or not they hit anything.
    ASSERT_EQ(Physics::sphereQueries().size(), 3u);
    EXPECT_EQ(Physics::sphereQueries()[1].center, (Vector3{3, 0, 0}));
    EXPECT_EQ(Physics::sphereQueries()[2].radius, 2);
    Physics::recordSphereQueries(false);
    Physics::CheckSphere({0, 0, 0}, 1);
    // Once recording is off, neither the three earlier queries nor the check just made may be
    // listed.
    EXPECT_TRUE(Physics::sphereQueries().empty());
    PlayerLoop::shutdown();
}

namespace {

// Records which passes a graphic saw, in order.
class PassProbe : public MaskableGraphic {
public:
    std::vector<int> passes;
    void Rebuild(int update) override {
        passes.push_back(update);
        // The base still does the real work, so a probe also builds and draws its quad and can be
        // checked in screenshots.
        MaskableGraphic::Rebuild(update);
    }
};

// Puts yellow text in the top left corner of the screen, which the grayscale test uses to see
// whether the GUI keeps its colour.
class Label : public Component {
public:
    void OnGUI() override {
        Gui::Window(0, {0, 0, 60, 40}, [](int) {
            Gui::setContentColor(Gui::kYellow);
            Gui::Button("WWW");
        }, "");
    }
};

}  // namespace

// Gives each test a 128 x 96 screen with one root canvas. Tests add graphics with element() and
// turn the result into pixels with shoot(), which runs a frame itself, so pass counts must allow
// for it.
class CanvasTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Screenshot::reset();
        Screen::setSize(128, 96);
        // The process id keeps test processes running side by side from overwriting each other's
        // pictures.
        dir = fs::temp_directory_path() / ("moon-canvas-" + std::to_string(getpid()));
        fs::create_directories(dir);
        canvas = GameObject::Create("Canvas");
        canvas->AddComponent<Canvas>();
    }
    void TearDown() override {
        Screenshot::reset();
        fs::remove_all(dir);
        EngineTest::TearDown();
    }
    // Siblings are drawn in the order they are created, so the order of these calls decides which
    // graphic covers which.
    template <typename G = Image>
    G* element(const char* name, Rect rect, Color color) {
        GameObject* go = GameObject::Create(name);
        go->setParent(canvas);
        go->AddComponent<RectTransform>()->rect = rect;
        G* g = go->AddComponent<G>();
        g->color = color;
        return g;
    }
    // A screenshot after the next frame, read back by ImageMagick.
    Picture shoot(const std::string& name, const std::string& extra = "") {
        std::string path = (dir / name).string();
        // The request has to come before the frame that fulfils it, and finish() before the file
        // is read. An empty string from finish() means no error.
        Screenshot::request(path);
        frame();
        EXPECT_EQ(Screenshot::finish(), "");
        EXPECT_NE(moon::test::runCommand("pngcheck '" + path + "'").find("OK"), std::string::npos);
        // Kept so a test can read the same file again with other ImageMagick options.
        lastPath = path;
        return readPicture(path, extra);
    }
    GameObject* canvas = nullptr;
    fs::path dir;
    std::string lastPath;
};

TEST_F(CanvasTest, PassesRunInOrderEveryFrameAndTheRectQuadIsDrawn) {
    auto* probe = element<PassProbe>("probe", {8, 8, 16, 16}, {1, 0, 0, 1});
    frame();
    // A single frame runs the five passes 0 to 4 once each. This is checked before shoot() adds
    // another frame.
    EXPECT_EQ(probe->passes, (std::vector<int>{0, 1, 2, 3, 4}));
    Picture p = shoot("quad.png");
    ASSERT_EQ(p.width, 128);
    EXPECT_EQ(p.canvas(8, 8), (Rgba{255, 0, 0, 255}));
    // The rect starts at 8 and is 16 wide, so its last pixel is 8 + 16 - 1 = 23.
    EXPECT_EQ(p.canvas(23, 23), (Rgba{255, 0, 0, 255}));
    EXPECT_NE(p.canvas(24, 23), (Rgba{255, 0, 0, 255}));  // the rect's right edge is outside
    EXPECT_NE(p.canvas(7, 8), (Rgba{255, 0, 0, 255}));
    // A moved rect makes the graphic dirty: the quad follows at the next frame.
    probe->rectTransform()->rect = {40, 40, 8, 8};
    p = shoot("moved.png");
    EXPECT_EQ(p.canvas(40, 40), (Rgba{255, 0, 0, 255}));
    // The old place must be clear as well, which shows the quad moved and was not drawn twice.
    EXPECT_NE(p.canvas(8, 8), (Rgba{255, 0, 0, 255}));
}

TEST_F(CanvasTest, LaterGraphicsDrawOverEarlierOnesAndAlphaBlends) {
    element("under", {0, 0, 64, 64}, {0, 0, 1, 1});
    element("over", {0, 0, 32, 32}, {1, 0, 0, 0.5f});
    Picture p = shoot("blend.png");
    // Half of 255 is 127.5, rounded to 128: that much red is added and that much blue remains. The
    // picture itself stays opaque.
    EXPECT_EQ(p.canvas(10, 10), (Rgba{128, 0, 128, 255}));
    EXPECT_EQ(p.canvas(40, 40), (Rgba{0, 0, 255, 255}));
}

TEST_F(CanvasTest, AnElementWhollyOffTheCanvasIsCulledAndRebuildsNothing) {
    // Spans x -100 to -50, so no part of it reaches the canvas.
    auto* off = element<PassProbe>("off", {-100, 10, 50, 10}, {1, 1, 1, 1});
    auto* edge = element<PassProbe>("edge", {-10, 10, 11, 10}, {0, 1, 0, 1});  // one column on screen
    // Coordinates far beyond the range of an int have to be culled like any other.
    auto* far = element<PassProbe>("far", {1e30f, -1e30f, 1e30f, 1e30f}, {1, 1, 1, 1});
    frame();
    EXPECT_TRUE(off->canvasRenderer()->cull);
    EXPECT_FALSE(off->canvasRenderer()->hasMesh());
    EXPECT_TRUE(far->canvasRenderer()->cull);
    EXPECT_FALSE(edge->canvasRenderer()->cull);
    Picture p = shoot("cull.png");
    EXPECT_EQ(p.canvas(0, 10), (Rgba{0, 255, 0, 255}));
    // Back on the canvas: no longer culled, and the quad is built.
    off->rectTransform()->rect = {60, 60, 4, 4};
    // One frame is enough both to clear the cull flag and to build the mesh.
    frame();
    EXPECT_FALSE(off->canvasRenderer()->cull);
    EXPECT_TRUE(off->canvasRenderer()->hasMesh());
}

TEST_F(CanvasTest, ADisabledGraphicIsNotDrawnAndAChildCanvasDrawsItsOwnSubtreeOnTop) {
    auto* hidden = element("hidden", {0, 0, 20, 20}, {1, 0, 0, 1});
    GameObject* top = GameObject::Create("top");
    top->setParent(canvas);
    // A higher order than the root canvas, so this whole subtree is drawn after it.
    top->AddComponent<Canvas>()->sortingOrder = 5;
    GameObject* g = GameObject::Create("green");
    g->setParent(top);
    g->AddComponent<RectTransform>()->rect = {30, 0, 20, 20};
    g->AddComponent<Image>()->color = {0, 1, 0, 1};
    element("under", {30, 0, 20, 20}, {0, 0, 1, 1});  // drawn by the lower canvas, later in its order
    hidden->setEnabled(false);
    Picture p = shoot("order.png");
    EXPECT_NE(p.canvas(5, 5), (Rgba{255, 0, 0, 255}));
    // Blue was created last in the same place. If the two canvases were drawn as one hierarchy, it
    // would cover the green.
    EXPECT_EQ(p.canvas(35, 5), (Rgba{0, 255, 0, 255}));
}

TEST_F(CanvasTest, GrayscaleRunsOverTheCanvasAndTheGuiIsDrawnAfterIt) {
    GameObject* cam = GameObject::Create("Main Camera");
    cam->AddComponent<Camera>();
    auto* gray = cam->AddComponent<GrayscaleEffect>();
    // The effect starts disabled so that the first picture is the plain frame the grey one is
    // compared with.
    gray->setEnabled(false);
    element("red", {0, 0, 16, 16}, {1, 0, 0, 1});
    element("green", {16, 0, 16, 16}, {0, 1, 0, 1});
    element("blue", {32, 0, 16, 16}, {0, 0, 1, 1});
    element("white", {48, 0, 16, 16}, {1, 1, 1, 1});
    GameObject::Create("gui")->AddComponent<Label>();
    Picture colour = shoot("colour.png");
    // Must run before the next shoot(), while lastPath still names the colour picture.
    Picture reference = readPicture(lastPath, "-grayscale Rec601Luma");
    gray->setEnabled(true);
    Picture grey = shoot("grey.png");
    struct Row {
        // Rec. 601 weights times 255: red 0.299 gives 76.2, green 0.587 gives 149.7, blue 0.114
        // gives 29.1, each rounded to the nearest whole number.
        int x, y;
        int want;
    } rows[] = {{4, 4, 76}, {20, 4, 150}, {36, 4, 29}, {52, 4, 255}};
    for (auto& r : rows) EXPECT_EQ(grey.canvas(r.x, r.y), (Rgba{r.want, r.want, r.want, 255})) << r.x;
    // Every pixel under the GUI window matches ImageMagick's Rec. 601 luma of the plain frame.
    int worst = 0;
    // at() counts rows from the top, so starting at 40 skips the rows the GUI window occupies.
    for (int y = 40; y < grey.height; ++y)
        for (int x = 0; x < grey.width; ++x) worst = std::max(worst, std::abs(grey.at(x, y).r - reference.at(x, y).r));
    // A difference of one step is allowed for rounding.
    EXPECT_LE(worst, 1);
    // The GUI window (top left, 60 x 40) is drawn after the effect: its yellow text keeps its colour.
    int yellow = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            EXPECT_EQ(grey.at(x, y), colour.at(x, y));
            // Yellow has high red and low blue, while a grey pixel has a difference of 0 and is
            // never counted.
            yellow += grey.at(x, y).r - grey.at(x, y).b > 100;
        }
    // Without this, a window that drew no text would pass the equality check above.
    EXPECT_GT(yellow, 10);
}

TEST_F(CanvasTest, TheCanvasCallbackRunsBeforeThePasses) {
    auto* probe = element<PassProbe>("probe", {0, 0, 4, 4}, {1, 1, 1, 1});
    std::vector<size_t> seen;
    // Notes how many passes had run when the callback fired: 0 in the first frame and 5, one full
    // set, in the second.
    Canvas::willRenderCanvases() = [&] { seen.push_back(probe->passes.size()); };
    frame();
    frame();
    EXPECT_EQ(seen, (std::vector<size_t>{0, 5}));
}

// A raising canvas callback is contained: the passes still run, frame after frame.
TEST_F(CanvasTest, ARaisingCanvasCallbackLeavesThePassesRunning) {
    auto* probe = element<PassProbe>("probe", {0, 0, 4, 4}, {1, 1, 1, 1});
    int calls = 0;
    Canvas::willRenderCanvases() = [&] {
        ++calls;
        throw std::runtime_error("canvas callback");
    };
    frame();
    frame();
    // The lambda refers to locals of this test, so it is removed before they go out of scope.
    Canvas::willRenderCanvases() = nullptr;
    EXPECT_EQ(calls, 2);
    // Two frames of five passes each, although the callback threw in both.
    EXPECT_EQ(probe->passes.size(), 10u);
}
