// Screenshots of a GUI pass through FreeType and the machine's fonts, read back by ImageMagick
// (convert ... txt:) and checked by pngcheck, never by our own PNG writer.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/engine_fixture.h"
#include "engine/gui/gui.h"
#include "engine/object.h"
#include "engine/raster/raster.h"
#include "engine/raster/screenshot.h"

using namespace moon::engine;
namespace fs = std::filesystem;

namespace {

// Draws small GUI windows to PNG files and checks the pixels that outside tools read back. A test
// hands a GUI function to shoot, which hangs it on a Panel, requests a screenshot, steps two
// frames and returns the path. region then crops that picture through run and parses the text into
// Pixels for anyNear or a lambda to judge. Two tests also draw the GUI tree with a Raster directly
// and index its RGBA bytes. The scratch directory carries the process id, so test processes
// running side by side do not overwrite each other's pictures.
std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    // A command that cannot be launched gives empty output, so the caller's check on the text is
    // what fails.
    if (!p) return out;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
    return out;
}

struct Pixel {
    int r, g, b, a;
};

// The pixels of a region, as ImageMagick reads them.
std::vector<Pixel> region(const std::string& png, int x, int y, int w, int h) {
    // The crop argument is WIDTHxHEIGHT+X+Y, and txt:- prints one line per pixel to standard
    // output, row by row.
    std::string text = run("convert '" + png + "' -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
                           std::to_string(x) + "+" + std::to_string(y) + " txt:-");
    std::vector<Pixel> out;
    // The search starts at 1 because the output opens with a header line that itself begins with
    // '#'. After it, each '#' introduces the hex colour of one pixel.
    for (size_t at = text.find('#', 1); at != std::string::npos; at = text.find('#', at + 1)) {
        if (text.size() < at + 9) break;
        // Reads the i-th two-digit channel after the '#': in #FFEB04FF, hex(1) is EB, which is
        // 235.
        auto hex = [&](size_t i) { return std::stoi(text.substr(at + 1 + 2 * i, 2), nullptr, 16); };
        out.push_back({hex(0), hex(1), hex(2), hex(3)});
    }
    return out;
}

// Compares red, green and blue, each within the inclusive tolerance, and ignores alpha. One
// matching pixel is enough; an empty list gives false.
bool anyNear(const std::vector<Pixel>& px, Pixel want, int tolerance) {
    for (auto& p : px)
        if (std::abs(p.r - want.r) <= tolerance && std::abs(p.g - want.g) <= tolerance && std::abs(p.b - want.b) <= tolerance)
            return true;
    return false;
}

class Panel : public Component {
public:
    std::function<void()> gui;
    void OnGUI() override {
        if (gui) gui();
    }
};

class RasterTest : public EngineTest {
protected:
    // Screenshot state is reset both before and after a test, so a request left pending by a
    // failed test cannot reach the next one. The 320 by 160 screen is the size the raw pixel
    // indexing further down relies on.
    void SetUp() override {
        EngineTest::SetUp();
        Screenshot::reset();
        Screen::setSize(320, 160);
        dir = fs::temp_directory_path() / ("moon-raster-" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        Screenshot::reset();
        fs::remove_all(dir);
        EngineTest::TearDown();
    }
    // The panel is not removed here, so a second call within one test would leave both GUI
    // functions drawing. The checks are EXPECTs, so the path is returned even when one of them
    // fails.
    std::string shoot(const std::function<void()>& gui, const std::string& name) {
        std::string path = (dir / name).string();
        GameObject::Create("panel")->AddComponent<Panel>()->gui = gui;
        Screenshot::request(path, 1);
        frame();
        frame();
        EXPECT_FALSE(Screenshot::pending());
        EXPECT_EQ(Screenshot::finish(), "");
        EXPECT_NE(run("pngcheck '" + path + "'").find("OK"), std::string::npos);
        return path;
    }
    fs::path dir;
};

TEST_F(RasterTest, ButtonTextInItsContentColourInsideTheWindow) {
    std::string png = shoot([] {
        Gui::Window(0, {10, 10, 300, 120}, [](int) {
            Gui::Button("WWW");
            Gui::setContentColor(Gui::kYellow);
            Gui::Button("WWW");
            Gui::setContentColor(Gui::kRed);
            Gui::Button("WWW");
        }, "");
    }, "buttons.png");
    // The three buttons are at y 30, 54 and 78, each 20 high.
    struct Row {
        int y;
        Pixel colour;
    };
    const Row rows[] = {{30, {255, 255, 255, 255}}, {54, {255, 235, 4, 255}}, {78, {255, 0, 0, 255}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.y);
        // The window is centred on x 160, so columns 140 to 179 cross the middle of each button.
        // Starting 2 below the top and taking 16 rows stays clear of the button's borders.
        auto px = region(png, 140, r.y + 2, 40, 16);
        // 40 by 16 pixels. A failed conversion would give an empty list, and this stops the test
        // there.
        ASSERT_EQ(px.size(), 640u);
        EXPECT_TRUE(anyNear(px, r.colour, 12));
    }
    // Yellow text has no red glyph pixels and the other way round.
    EXPECT_FALSE(anyNear(region(png, 140, 56, 40, 16), {255, 0, 0, 255}, 40));
    // The window's size: its edge at x 10 and x 309, the screen's background beyond.
    Pixel edge{140, 140, 140, 255}, background{31, 33, 38, 255};
    EXPECT_TRUE(anyNear(region(png, 10, 60, 1, 1), edge, 2));
    EXPECT_TRUE(anyNear(region(png, 309, 60, 1, 1), edge, 2));
    EXPECT_TRUE(anyNear(region(png, 311, 60, 1, 1), background, 2));
    EXPECT_TRUE(anyNear(region(png, 100, 131, 1, 1), background, 2));
}

TEST_F(RasterTest, CjkLabelsDrawFromTheFallbackFace) {
    // Counts pixels with a bright red channel, which picks out light text on the dark window.
    auto lit = [](const std::vector<Pixel>& px) {
        int n = 0;
        for (auto& p : px) n += p.r > 150;
        return n;
    };
    auto gui = [] { Gui::Window(0, {0, 0, 200, 60}, [](int) { Gui::Label("内存 <b>总体</b>"); }, ""); };
    std::string png = shoot(gui, "cjk.png");
    auto glyphs = region(png, 4, 22, 90, 16);
    EXPECT_GT(lit(glyphs), 40);
    // The Latin face alone draws its missing-glyph boxes instead: a different picture.
    Raster latinOnly(FontNames{"DejaVu Sans", "DejaVu Sans", "DejaVu Sans"});
    // The tree still holds the window from the last frame that shoot stepped, so both pictures
    // come from the same layout and differ by font.
    Frame f = latinOnly.draw(Gui::tree(), 320, 160);
    int same = 0, total = 0;
    for (int y = 22; y < 38; ++y)
        for (int x = 4; x < 94; ++x, ++total) {
            // Four bytes per pixel, rows of 320 pixels; p[0] is red.
            const uint8_t* p = &f.rgba[(size_t(y) * 320 + size_t(x)) * 4];
            // The crop began at (4, 22) and is 90 wide, so screen pixel (10, 23) is entry 1 * 90 +
            // 6 = 96.
            const Pixel& q = glyphs[size_t(y - 22) * 90 + size_t(x - 4)];
            same += std::abs(p[0] - q.r) < 8;
        }
    EXPECT_LT(same, total);
}

TEST_F(RasterTest, MissingFontsAndUnwritablePathsAreClearErrors) {
    try {
        // The missing family must be reported by the request itself, before any frame is drawn.
        Screenshot::request((dir / "x.png").string(), -1, FontNames{"DejaVu Sans", "DejaVu Sans", "No Such Family 42"});
        FAIL() << "no error";
    } catch (const FontError& e) {
        EXPECT_STREQ(e.what(), "font \"No Such Family 42\" not found; install a package that has it (tools/install-deps)");
    }
    EXPECT_THROW(Screenshot::request((dir / "missing" / "x.png").string()), std::runtime_error);
    // Neither failed request may stay queued.
    EXPECT_FALSE(Screenshot::pending());
}

TEST_F(RasterTest, HugeAndBrokenTextsDrawClipped) {
    std::string huge(200000, 'x');
    std::string png = shoot([&] {
        Gui::Window(0, {0, 0, 100, 60}, [&](int) {
            Gui::Label(huge);
            // The explicit length keeps the NUL byte, where a plain C string would end: 4 raw
            // bytes, a 15-byte opening tag, the g, an 8-byte closing tag and a 12-byte bad tag
            // make 40. Neither 0xff nor 0xc3 followed by '<' is valid UTF-8.
            Gui::Label(std::string("a\0\xff\xc3<color=#00FF00>g</color><color=nope>", 40));
        }, "");
    }, "huge.png");
    // Nothing spills out of the window.
    auto beside = region(png, 101, 0, 50, 60);
    for (auto& p : beside) ASSERT_TRUE(p.r == 31 && p.g == 33 && p.b == 38);
}

}  // namespace

TEST_F(RasterTest, LabelsSizedByTheirTextRunOnFixedWidthsCut) {
    // "W" is wider in the face than the GUI's fixed metric, so both labels are short of their text.
    Gui::beginPass();
    Gui::Window(0, {0, 0, 320, 100}, [](int) {
        // The first row becomes child 0, the fixed one child 1 and the row with the neighbour
        // child 2; the lookups below depend on this order.
        for (bool fixedWidth : {false, true}) {
            Gui::BeginHorizontal();
            if (fixedWidth) Gui::Label("WWWWWWWW", {Gui::Width(64)});
            else Gui::Label("WWWWWWWW");
            Gui::EndHorizontal();
        }
        // Followed by a neighbour: it runs on only up to the neighbour's left edge.
        Gui::BeginHorizontal();
        Gui::Label("WWWWWWWW");
        Gui::Label("", {Gui::Width(100)});
        Gui::EndHorizontal();
    }, "");
    Gui::endPass();
    const GuiNode& window = Gui::tree().children.at(0);
    const Rect free = window.children.at(0).children.at(0).rect, fixed = window.children.at(1).children.at(0).rect;
    const Rect neighbour = window.children.at(2).children.at(1).rect;
    // Eight characters at 8 each give 64, the same as the fixed width, so the two rects differ in
    // how they were sized and not in size.
    ASSERT_EQ(free.width, 64);
    Frame f = Raster().draw(Gui::tree(), 320, 160);
    // Counts bright pixels in the 30 columns just right of the rect, over its height.
    auto litBeyond = [&](const Rect& r) {
        int n = 0;
        for (int y = int(r.y); y < int(r.y + r.height); ++y)
            for (int x = int(r.x + r.width); x < int(r.x + r.width) + 30; ++x) n += f.rgba[(size_t(y) * 320 + size_t(x)) * 4] > 150;
        return n;
    };
    EXPECT_GT(litBeyond(free), 20);
    EXPECT_EQ(litBeyond(fixed), 0);
    // A rect one pixel wide that ends at the neighbour's left edge makes the count begin exactly
    // there.
    EXPECT_EQ(litBeyond({neighbour.x - 1, neighbour.y, 1, neighbour.height}), 0);
}
