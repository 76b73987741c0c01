// RawGraphic drawn on a canvas: a 4 × 4 texture with four distinct corner texels on an element
// scaled to 256 × 256 canvas pixels, read back from screenshots.
#include "presentation/raw_graphic.h"

#include "engine/texture.h"
#include "presentation/presentation_fixture.h"

using namespace moon::engine;
using moon::presentation::RawGraphic;
using moon::test::Picture;
using moon::test::Rgba;

namespace {
// Checks how a RawGraphic gets from its shared vertex, coordinate and texture fields to pixels on
// the canvas. SetUp paints the corner texels in different colours and the rest grey, so a flipped,
// shifted or missing quad shows in four sampled pixels. Some tests call UpdateMesh or Rebuild
// directly and look at the coordinates the CanvasRenderer holds; others let a frame run the
// pre-render pass and compare a screenshot. The last ones cover a lost mesh and who destroys it.
constexpr Color32 kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255},
    kGrey{128, 128, 128, 255};
Rgba rgba(Color32 c) { return {c.r, c.g, c.b, c.a}; }
}  // namespace

class RawGraphicTest : public PresentationTest {
protected:
    void SetUp() override {
        PresentationTest::SetUp();
        texture = Texture2D::Create(4, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) texture->SetPixel32(x, y, kGrey);
        texture->SetPixel32(0, 0, kRed);
        texture->SetPixel32(3, 0, kGreen);
        texture->SetPixel32(0, 3, kBlue);
        texture->SetPixel32(3, 3, kWhite);
        element = GameObject::Create("quad");
        element->setParent(canvas);
        element->setPosition({160, 160, 0});
        element->setLocalScale({256, 256, 1});
        // The rectangle restates position and scale in canvas pixels: 160 - 256 / 2 = 32 for the
        // left and bottom edges. Position, scale and rect are set separately, so a test that moves
        // the element has to change both position and rect.
        element->AddComponent<RectTransform>()->rect = {32, 32, 256, 256};
        graphic = element->AddComponent<RawGraphic>();
        graphic->texture = texture;
    }
    // The quad's four corner pixels: bottom left, bottom right, top left, top right.
    std::vector<Rgba> corners(const Picture& p) {
        // The quad covers 32 up to but not including 288, so 287 is the last pixel inside it.
        return {p.canvas(32, 32), p.canvas(287, 32), p.canvas(32, 287), p.canvas(287, 287)};
    }
    Texture2D* texture = nullptr;
    GameObject* element = nullptr;
    RawGraphic* graphic = nullptr;
};

TEST_F(RawGraphicTest, WakeUpBuildsTheQuadFromTheInitialArrays) {
    Mesh* m = graphic->mesh.get();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->vertices(), (std::vector<Vector3>{{-0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}}));
    EXPECT_EQ(m->uv(), (std::vector<Vector2>{{0, 0}, {1, 1}, {1, 0}, {0, 1}}));
    // Both triangles share the diagonal from vertex 0 (bottom left) to vertex 1 (top right) and
    // wind the same way, clockwise as seen with y up.
    EXPECT_EQ(m->triangles(), (std::vector<int32_t>{0, 1, 2, 1, 0, 3}));
    EXPECT_EQ(graphic->canvasRenderer()->mesh().uv, m->uv());  // handed over at wake-up
}

TEST_F(RawGraphicTest, TextureCoordinatesDecideWhatEachCornerShows) {
    // The two lists run in different corner orders: uv[1] belongs to the top right, want[1] to the
    // bottom right. In the mirrored row uv[0] = {1, 0} shows texel (3, 0) at the bottom left, so
    // want[0] is green. In the clamped row {9, -2} reads as {1, 0}, green again.
    struct Row {
        const char* name;
        std::vector<Vector2> uv;  // for vertices bottom left, top right, bottom right, top left
        std::vector<Color32> want;  // bottom left, bottom right, top left, top right
    } rows[] = {
        {"unflipped", {{0, 0}, {1, 1}, {1, 0}, {0, 1}}, {kRed, kGreen, kBlue, kWhite}},
        {"mirrored", {{1, 0}, {0, 1}, {0, 0}, {1, 1}}, {kGreen, kRed, kWhite, kBlue}},
        {"upside down", {{0, 1}, {1, 0}, {1, 1}, {0, 0}}, {kBlue, kWhite, kRed, kGreen}},
        {"outside 0..1, clamped", {{-3, -1}, {2, 5}, {9, -2}, {-1, 1.5f}}, {kRed, kGreen, kBlue, kWhite}},
        {"one texel", {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}}, {kGrey, kGrey, kGrey, kGrey}},
    };
    for (auto& r : rows) {
        *graphic->uv = r.uv;  // the shared array's elements, as a script changes them
        graphic->UpdateMesh();
        EXPECT_EQ(graphic->canvasRenderer()->mesh().uv, r.uv) << r.name;  // at once, no frame needed
        Picture p = shoot(std::string("uv-") + r.name + ".png");
        std::vector<Rgba> want;
        for (Color32 c : r.want) want.push_back(rgba(c));
        EXPECT_EQ(corners(p), want) << r.name;
    }
}

TEST_F(RawGraphicTest, APreRenderRebuildWhileCulledKeepsTheOldCoordinates) {
    // A copy by value, because the next line edits the shared array in place and a second pointer
    // to it would change too.
    const std::vector<Vector2> before = *graphic->uv;
    *graphic->uv = {{1, 0}, {0, 1}, {0, 0}, {1, 1}};
    CanvasRenderer* r = graphic->canvasRenderer();
    // No frame runs in this test, so the flag stays as set by hand.
    r->cull = true;
    graphic->Rebuild(kPreRender);
    EXPECT_EQ(r->mesh().uv, before);
    r->cull = false;
    graphic->Rebuild(kLayout);  // not the pre-render pass
    EXPECT_EQ(r->mesh().uv, before);
    graphic->Rebuild(kPreRender);
    EXPECT_EQ(r->mesh().uv, *graphic->uv);
}

TEST_F(RawGraphicTest, VerticesAfterWakeUpChangeNothing) {
    (*graphic->vertices)[0] = {-5, -5, 0};
    // The first write changes an element of the shared array, this one swaps the array itself. The
    // mesh took its positions at wake-up, so neither reaches it; a mesh rebuilt from this single
    // vertex would leave indices 1 to 3 pointing at nothing.
    graphic->vertices = std::make_shared<std::vector<Vector3>>(std::vector<Vector3>{{9, 9, 9}});
    Picture p = shoot("vertices.png");
    EXPECT_EQ(graphic->mesh->vertices()[0], (Vector3{-0.5f, -0.5f, 0}));
    EXPECT_EQ(corners(p), (std::vector<Rgba>{rgba(kRed), rgba(kGreen), rgba(kBlue), rgba(kWhite)}));
    EXPECT_NE(p.canvas(31, 31), rgba(kRed));  // nothing drawn beyond the quad
    EXPECT_NE(p.canvas(288, 288), rgba(kWhite));
}

TEST_F(RawGraphicTest, MainTextureFallsBackToTheDefault) {
    EXPECT_EQ(graphic->mainTexture(), texture);
    graphic->texture = nullptr;
    EXPECT_EQ(graphic->mainTexture(), Texture2D::whiteTexture());
    graphic->texture = texture;
    // The field still points at the texture after this, so mainTexture has to treat a destroyed
    // object like null.
    Object::Destroy(texture);
    EXPECT_EQ(graphic->mainTexture(), Texture2D::whiteTexture());
    Picture p = shoot("white.png");
    EXPECT_EQ(corners(p), (std::vector<Rgba>(4, rgba(kWhite))));
}

TEST_F(RawGraphicTest, TinyTexturesDrawWithoutFault) {
    Texture2D* one = Texture2D::Create(1, 1);
    one->SetPixel32(0, 0, kBlue);
    graphic->texture = one;
    Picture p = shoot("one.png");
    EXPECT_EQ(corners(p), (std::vector<Rgba>(4, rgba(kBlue))));
    graphic->texture = Texture2D::Create(0, 0);  // transparent: the background shows
    // Pixel (5, 5) lies outside the quad, which starts at 32, so it gives the plain canvas colour
    // to compare with.
    Rgba background = p.canvas(5, 5);
    p = shoot("none.png");
    EXPECT_EQ(corners(p), (std::vector<Rgba>(4, background)));
}

TEST_F(RawGraphicTest, FarOffTheCanvasItIsCulledAndDrawsNothing) {
    element->setPosition({1e6f, 1e6f, 0});
    // The rect moves along with the position, again by half of 256, and the frame then culls the
    // element. Since the pre-render pass skips a culled graphic, the mirrored coordinates set
    // below stay out of the renderer.
    element->GetComponent<RectTransform>()->rect = {1e6f - 128, 1e6f - 128, 256, 256};
    *graphic->uv = {{1, 0}, {0, 1}, {0, 0}, {1, 1}};
    Picture p = shoot("far.png");
    EXPECT_TRUE(graphic->canvasRenderer()->cull);
    EXPECT_EQ(graphic->canvasRenderer()->mesh().uv, (std::vector<Vector2>{{0, 0}, {1, 1}, {1, 0}, {0, 1}}));
    EXPECT_NE(p.canvas(32, 32), rgba(kRed));
}

TEST_F(RawGraphicTest, WithoutAMeshThePassLogsOnceAndGoesOn) {
    GameObject* other = GameObject::Create("other");
    other->setParent(canvas);
    other->setPosition({10, 10, 0});
    other->setLocalScale({8, 8, 1});
    auto* second = other->AddComponent<RawGraphic>();
    // Kept so that the same mesh can be put back after the field is cleared.
    Mesh* m = graphic->mesh.get();
    graphic->mesh = nullptr;
    frame();
    frame();
    // Two frames without a mesh give one error, so the report is made on the loss and not repeated
    // per frame.
    EXPECT_EQ(errors, (std::vector<std::string>{"RawGraphic 'quad': no mesh to draw; the pre-render pass skips it"}));
    *second->uv = {{1, 1}, {1, 1}, {1, 1}, {1, 1}};
    frame();
    EXPECT_EQ(second->canvasRenderer()->mesh().uv, *second->uv);  // the pass went on to the next graphic
    // A direct call throws where the frame's own pass only logs and moves on.
    EXPECT_THROW(graphic->UpdateMesh(), std::runtime_error);
    EXPECT_THROW(graphic->RebuildFromScript(kPreRender), std::runtime_error);
    graphic->RebuildFromScript(kLayout);  // other passes never reach UpdateMesh
    // A mesh back: drawn again, and a later loss is reported again.
    graphic->mesh = m;
    frame();
    // A destroyed mesh counts as lost just like a null one. Drawing with the mesh in the frame
    // before re-armed the report, hence two errors in all.
    Object::Destroy(m);
    frame();
    EXPECT_EQ(errors.size(), 2u);
    EXPECT_EQ(second->canvasRenderer()->mesh().uv, *second->uv);
}

// Ownership follows who made the mesh, not what the field holds at the end. The graphic destroys
// the mesh it built at wake-up even after the field was pointed elsewhere, and leaves an assigned
// mesh to its maker.
TEST_F(RawGraphicTest, TheMeshItMadeGoesWithIt) {
    Mesh* own = graphic->mesh.get();
    Mesh* assigned = Mesh::Create();
    auto* other = GameObject::Create("other")->AddComponent<RawGraphic>();
    Mesh* otherOwn = other->mesh.get();
    other->mesh = assigned;
    Object::Destroy(element);
    Object::Destroy(other->gameObject());
    EXPECT_TRUE(own->destroyed());
    EXPECT_TRUE(otherOwn->destroyed());
    EXPECT_FALSE(assigned->destroyed());
}
