// The information and loaded-object windows as widget-tree dumps under a fixed device profile,
// their number and text forms, the device queries, and the windows inside the overlay.
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <regex>

#include "diagnostics/information_windows.h"
#include "diagnostics/number_format.h"
#include "diagnostics/overlay_fixture.h"
#include "diagnostics/runtime_memory_window.h"
#include "engine/animation_clip.h"
#include "engine/application.h"
#include "engine/audio_clip.h"
#include "engine/device.h"
#include "engine/font.h"
#include "engine/log.h"
#include "engine/raster/raster.h"

using namespace moon::engine;
using namespace moon::diagnostics;

namespace {

// These tests feed a fixed device profile to the diagnostic windows, draw them in a GUI pass and
// compare the resulting widget tree as text. The fixture installs the profile built here before
// each of its tests and clears it afterwards, since it is state shared through Device. A drawing
// goes through drawn(), then through rows() for the wording or shape() for the layout, and
// rowValue() picks one row out. Memory windows also need TakeSample() before they list objects.
// Other tests check the formatting functions and the real device queries directly.
DeviceInfo testProfile() {
    DeviceInfo d;
    d.deviceUniqueIdentifier = "0123abcd";
    d.deviceName = "bench-host";
    d.deviceModel = "Model X";
    d.processorType = "Test CPU @ 2.00GHz";
    d.processorCount = 8;
    d.processorFrequency = 2000;
    d.systemMemorySize = 15872;
    d.operatingSystem = "Linux 6.1.0 Debian GNU/Linux 12 (bookworm) 64bit";
    d.batteryStatus = BatteryStatus::Discharging;
    d.batteryLevel = 0.5f;
    d.supportsAudio = true;
    d.graphicsMemorySize = 512;
    d.copyTextureSupport = CopyTextureSupport(int(CopyTextureSupport::Basic) | int(CopyTextureSupport::Copy3D));
    d.productName = "moonhost";
    d.version = "0.1.0";
    d.engineVersion = "1.0.0";
    d.systemLanguage = SystemLanguage::ChineseSimplified;
    d.currentResolution = {1920, 1080, 60};
    d.screenWidth = 1920;
    d.screenHeight = 1080;
    d.resolutions = {{1920, 1080, 60}};
    d.mousePosition = {100.5f, 200.25f, 0};
    d.mouseScrollDelta = {0, -1};
    d.inputString = "ab";
    d.touches = {{{1, 2}, {0.5f, 0}, {1, 2}, 1, TouchPhase::Moved}};
    d.profilerEnabled = true;
    d.enableBinaryLog = true;
    d.logFile = "trace.json";
    d.monoUsedSize = 1572864;
    d.monoHeapSize = 2097152;
    d.usedHeapSize = 1048575;
    d.totalAllocatedMemory = 0;
    d.totalReservedMemory = 3 * 1048576;
    d.totalUnusedReservedMemory = 1152;
    return d;
}

// A window's tree as text: one line per node below the window, indented by depth, with kind,
// style, fixed sizes, text and colour (rectangles have their own tests in the GUI's test).
std::string shape(const GuiNode& n, int depth = 0) {
    std::string out;
    for (const GuiNode& c : n.children) {
        // The strip is left out together with anything below it, and before the indentation is
        // written, so no stray spaces remain in the text.
        if (c.kind == GuiKind::DragStrip) continue;
        out.append(size_t(depth) * 2, ' ');
        out += guiKindName(c.kind);
        if (!c.style.empty()) out += " " + c.style;
        // A negative size means that none was set, so nothing is printed, while a fixed size of
        // zero would still show as w0.
        if (c.fixedWidth >= 0) out += " w" + std::to_string(int(c.fixedWidth));
        if (c.fixedHeight >= 0) out += " h" + std::to_string(int(c.fixedHeight));
        if (c.kind == GuiKind::Label || c.kind == GuiKind::Button) out += " \"" + c.text + "\" " + Gui::colorName(c.color);
        out += "\n";
        // A node's whole subtree is written before its next sibling, two spaces deeper per level,
        // so the text reads in the order the widgets were declared.
        out += shape(c, depth + 1);
    }
    return out;
}

// Label/value rows as "title | value" lines, headers and lone labels as themselves.
std::string rows(const GuiNode& n) {
    std::string out;
    // The lambda calls itself, so it is held in a named std::function and captured by reference.
    std::function<void(const GuiNode&)> walk = [&](const GuiNode& g) {
        // A horizontal group becomes one line and is not descended into further, so a group nested
        // inside a row leaves no text. A group without direct labels or buttons gives an empty
        // line.
        if (g.kind == GuiKind::Horizontal) {
            std::string line;
            // The separator is added once the line has text, so an empty value still shows:
            // "Composition String:" followed by an empty label gives "Composition String: | ". An
            // empty first cell would add neither text nor separator.
            for (const GuiNode& c : g.children)
                if (c.kind == GuiKind::Label || c.kind == GuiKind::Button) line += (line.empty() ? "" : " | ") + c.text;
            out += line + "\n";
            return;
        }
        if (g.kind == GuiKind::Label || g.kind == GuiKind::Button) out += g.text + "\n";
        for (const GuiNode& c : g.children) walk(c);
    };
    walk(n);
    return out;
}

// Runs one GUI pass with draw() inside a window and returns the window node.
const GuiNode& drawn(const std::function<void()>& draw) {
    Gui::beginPass();
    Gui::Window(7, {0, 0, 1200, 800}, [&](int) { draw(); }, "W");
    Gui::endPass();
    // This is a reference into the GUI's own tree, not a copy. Callers turn it into text before
    // they draw another pass.
    return Gui::tree().children.at(0);
}

// The value of the row titled `title`.
std::string rowValue(const std::string& dump, const std::string& title) {
    const std::string key = title + " | ";
    // A match counts at the start of the dump or right after a line break, so a title that ends
    // another title is not mistaken for it. Looking for "Touches:" first hits "Simulate Mouse With
    // Touches: | True", where a space comes before the match, and the search moves on to the real
    // row. The first row with the title wins.
    for (size_t at = 0; (at = dump.find(key, at)) != std::string::npos; at += key.size())
        if (at == 0 || dump[at - 1] == '\n') return dump.substr(at + key.size(), dump.find('\n', at) - at - key.size());
    // A missing row gives this marker rather than an empty string, because an empty value is a
    // valid result, as with a profile that has no resolutions.
    return "<no row " + title + ">";
}

}  // namespace

// Puts the fixed profile under each test that uses the overlay fixture. The base class is set up
// first and torn down last, so the profile is installed and cleared while the base fixture is in
// place.
class InformationTest : public OverlayTest {
protected:
    void SetUp() override {
        OverlayTest::SetUp();
        Gui::reset();
        Device::setProfile(testProfile());
    }
    void TearDown() override {
        // An empty optional brings the live values back. Without this the made-up profile would
        // stay set for tests that run later in the same process.
        Device::setProfile(std::nullopt);
        OverlayTest::TearDown();
    }
};

// Pins the rounding and the choice of unit. Ties are judged on the exact value: 1152 bytes are
// 1.125 KB and read 1.13 KB. The unit is picked before rounding, so 1048575 bytes stay in KB and
// read 1024.00 KB instead of 1.00 MB. TB is the largest unit, so 5 shifted left by 50 reads
// 5120.00 TB.
TEST(NumberFormat, FixedPercentVectorsAndSizes) {
    struct Case {
        std::string got, want;
    } cases[] = {
        {fixed(1.125f, 2), "1.13"},      // exact tie: away from zero (printf gives 1.12)
        {fixed(-1.125f, 2), "-1.13"},
        {fixed(1.005f, 2), "1.00"},      // the float is 1.00499999523...
        {fixed(9.999f, 2), "10.00"},     // carry into a new digit
        {fixed(-0.001f, 2), "0.00"},     // no minus on zero
        {fixed(96.0f, 2), "96.00"},
        {fixed(0.5f, 0), "1"},
        {fixed(1.0f / 3, 3), "0.333"},
        {percent0(0.5f), "50%"},
        {percent0(0.125f), "13%"},
        {percent0(1.0f), "100%"},
        {percent0(0.0f), "0%"},
        {percent0(0.005f), "0%"},        // the float is just below 0.005
        {vectorText(Vector3{100.5f, 200.25f, 0}), "(100.5, 200.3, 0.0)"},
        {vectorText(Vector2{-0.04f, -1}), "(0.0, -1.0)"},
        {RuntimeMemoryInformationBase::GetSizeString(0), "0 Bytes"},
        {RuntimeMemoryInformationBase::GetSizeString(1023), "1023 Bytes"},
        {RuntimeMemoryInformationBase::GetSizeString(1024), "1.00 KB"},
        {RuntimeMemoryInformationBase::GetSizeString(1152), "1.13 KB"},
        {RuntimeMemoryInformationBase::GetSizeString(1048575), "1024.00 KB"},
        {RuntimeMemoryInformationBase::GetSizeString(1572864), "1.50 MB"},
        {RuntimeMemoryInformationBase::GetSizeString(int64_t(1) << 30), "1.00 GB"},
        {RuntimeMemoryInformationBase::GetSizeString(int64_t(1) << 40), "1.00 TB"},
        {RuntimeMemoryInformationBase::GetSizeString(int64_t(5) << 50), "5120.00 TB"},
        {ProfilerInformationWindow::sizeText(1572864), "1.500 MB"},
        {ProfilerInformationWindow::sizeText(1152), "0.001 MB"},
        {shaderLevelText(30), "Shader Model 3.0"},
        {shaderLevelText(45), "Shader Model 4.5"},
        {sleepTimeoutText(-1), "Never Sleep"},
        {sleepTimeoutText(-2), "System Setting"},
        {sleepTimeoutText(30), "30"},
        {batteryLevelText(-1), "Unavailable"},
        {batteryLevelText(0.87f), "87%"},
        {nameOf(CopyTextureSupport::None), "None"},
        {nameOf(CopyTextureSupport(int(CopyTextureSupport::Basic) | int(CopyTextureSupport::RTToTexture))), "Basic, RTToTexture"},
    };
    // A failed EXPECT does not end the loop, so one run reports each wrong pair, and the wanted
    // text identifies the row.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(NumberFormat, CultureOrderIgnoresCaseFirstThenPutsLowerFirst) {
    std::vector<std::string> words{"Banana", "banana", "b", "Apple", "apple", "apples", "APPLE", "Zoo", "_x"};
    // std::sort needs a strict order, so the sign is tested with "less than zero". Equal strings
    // compare as 0 and neither goes before the other.
    std::sort(words.begin(), words.end(), [](const std::string& a, const std::string& b) { return cultureCompare(a, b) < 0; });
    // Case matters only between words whose letters are otherwise equal: "apple", "Apple" and
    // "APPLE" stay together, and "apples" follows all three although it is in lower case. The
    // underscore sorts before the letters.
    EXPECT_EQ(words, (std::vector<std::string>{"_x", "apple", "Apple", "APPLE", "apples", "b", "banana", "Banana", "Zoo"}));
    EXPECT_EQ(cultureCompare("same", "same"), 0);
}

TEST_F(InformationTest, EveryWindowsRowsUnderAFixedProfile) {
    struct Case {
        const char* name;
        std::function<void()> draw;
        const char* rows;
    };
    // The windows are declared outside the table because its lambdas capture them by reference and
    // run later, in the loop at the end.
    SystemInformationWindow system;
    EnvironmentInformationWindow environment;
    ScreenInformationWindow screen;
    GraphicsInformationWindow graphics;
    InputSummaryInformationWindow input;
    ProfilerInformationWindow profiler;
    QualityInformationWindow quality;
    // Each text is the complete output of one window, so adding, renaming or reordering a row
    // means changing it here, down to the blank after "px". Fields that testProfile() leaves alone
    // show the defaults of DeviceInfo, such as 96.00 for the dpi. In the profiler rows, 1048575
    // bytes round up to 1.000 MB and 1152 bytes round to 0.001 MB.
    const Case cases[] = {
        {"system", [&] { system.OnDrawScrollableWindow(); },
         "<b>System Information</b>\n"
         "Device Unique ID: | 0123abcd\n"
         "Device Name: | bench-host\n"
         "Device Type: | Desktop\n"
         "Device Model: | Model X\n"
         "Processor Type: | Test CPU @ 2.00GHz\n"
         "Processor Count: | 8\n"
         "Processor Frequency: | 2000 MHz\n"
         "Memory Size: | 15872 MB\n"
         "Operating System Family: | Linux\n"
         "Operating System: | Linux 6.1.0 Debian GNU/Linux 12 (bookworm) 64bit\n"
         "Battery Status: | Discharging\n"
         "Battery Level: | 50%\n"
         "Supports Audio: | True\n"
         "Supports Location Service: | False\n"
         "Supports Accelerometer: | False\n"
         "Supports Gyroscope: | False\n"
         "Supports Vibration: | False\n"},
        {"environment", [&] { environment.OnDrawScrollableWindow(); },
         "<b>系统属性</b>\n"
         "操作系统： | Linux 6.1.0 Debian GNU/Linux 12 (bookworm) 64bit\n"
         "系统内存： | 15872MB\n"
         "处理器： | Test CPU @ 2.00GHz\n"
         "处理器数量： | 8\n"
         "显卡： | Software Raster\n"
         "显卡类型： | Null\n"
         "显存： | 512MB\n"
         "显卡标识： | 0\n"
         "显卡供应商： | moonhost\n"
         "显卡供应商标识码： | 0\n"
         "设备模式： | Model X\n"
         "设备名称： | bench-host\n"
         "设备类型： | Desktop\n"
         "设备标识： | 0123abcd\n"
         "项目名称: | moonhost\n"
         "公司名称: | moonhost\n"
         "项目ID: | com.moonhost.client\n"
         "项目版本: | 0.1.0\n"
         "Moonhost Engine版本: | 1.0.0\n"
         "发布平台: | LinuxPlayer\n"
         "语言: | ChineseSimplified\n"},
        {"screen", [&] { screen.OnDrawScrollableWindow(); },
         "<b>屏幕信息</b>\n"
         "分辨率 | 1920 x 1080 @ 60Hz\n"
         "宽 | 1920 px \n"
         "高 | 1080 px \n"
         "屏幕 DPI | 96.00\n"
         "屏幕方向 | LandscapeLeft\n"
         "是否全屏 | False\n"
         "Sleep Timeout | System Setting\n"
         "Cursor Visible | True\n"
         "Cursor Lock State | None\n"
         "Auto Landscape Left | True\n"
         "Auto Landscape Right | True\n"
         "Auto Portrait | False\n"
         "Auto Portrait Upside Down | False\n"
         "支持分辨率 | 1920 x 1080 @ 60Hz\n"},
        {"graphics", [&] { graphics.OnDrawScrollableWindow(); },
         "<b>设备信息</b>\n"
         "Device ID: | 0\n"
         "Device Name: | Software Raster\n"
         "Device Vendor ID: | 0\n"
         "Device Vendor: | moonhost\n"
         "Device Type: | Null\n"
         "Device Version: | Software Raster 1.0\n"
         "Memory Size: | 512 MB\n"
         "Multi Threaded: | False\n"
         "Shader Level: | Shader Model 4.5\n"
         "NPOT Support: | Full\n"
         "Max Texture Size: | 16384\n"
         "Max Cubemap Size: | 16384\n"
         "Copy Texture Support: | Basic, Copy3D\n"
         "Supported Render Target Count: | 1\n"
         "Supports Sparse Textures: | False\n"
         "Supports 3D Textures: | False\n"
         "Supports 3D Render Textures: | False\n"
         "Supports 2D Array Textures: | False\n"
         "Supports Shadows: | False\n"
         "Supports Raw Shadow Depth Sampling: | False\n"
         "Supports Render To Cubemap: | False\n"
         "Supports Compute Shader: | False\n"
         "Supports Instancing: | False\n"
         "Supports Image Effects: | False\n"
         "Supports Cubemap Array Textures: | False\n"
         "Supports Motion Vectors: | False\n"
         "Graphics UV Starts At Top: | True\n"
         "Uses Reversed ZBuffer: | False\n"},
        {"input", [&] { input.OnDrawScrollableWindow(); },
         "<b>输入设备信息</b>\n"
         "Back Button Leaves App: | False\n"
         "Device Orientation: | Unknown\n"
         "Mouse Present: | True\n"
         "Mouse Position: | (100.5, 200.3, 0.0)\n"
         "Mouse Scroll Delta: | (0.0, -1.0)\n"
         "Any Key: | False\n"
         "Any Key Down: | False\n"
         "Input String: | ab\n"
         "IME Is Selected: | False\n"
         "IME Composition Mode: | Auto\n"
         "Compensate Sensors: | True\n"
         "Composition Cursor Position: | (0.0, 0.0)\n"
         "Composition String: | \n"
         "Touch Supported: | False\n"
         "Touch Pressure Supported: | False\n"
         "Stylus Touch Supported: | False\n"
         "Simulate Mouse With Touches: | True\n"
         "Multi Touch Enabled: | False\n"
         "Touch Count: | 1\n"
         "Touches: | (1.0, 2.0), (0.5, 0.0), (1.0, 2.0), 1.0, Moved\n"},
        {"profiler", [&] { profiler.OnDrawScrollableWindow(); },
         "<b>Profiler Information</b>\n"
         "Supported: | True\n"
         "Enabled: | True\n"
         "Enable Binary Log: | True, trace.json\n"
         "Mono Used Size: | 1.500 MB\n"
         "Mono Heap Size: | 2.000 MB\n"
         "Used Heap Size: | 1.000 MB\n"
         "Total Allocated Memory: | 0.000 MB\n"
         "Total Reserved Memory: | 3.000 MB\n"
         "Total Unused Reserved Memory: | 0.001 MB\n"
         "Temp Allocator Size: | 4.000 MB\n"},
        {"quality", [&] { quality.OnDrawScrollableWindow(); }, "退出\n"},
    };
    // rows() drops colours, styles and nesting, so a layout change alone does not fail here. The
    // layout test below covers those.
    for (const Case& c : cases) EXPECT_EQ(rows(drawn(c.draw)), c.rows) << c.name;
}

TEST_F(InformationTest, RowsThatDependOnProfileValues) {
    struct Case {
        const char* name;
        std::function<void(DeviceInfo&)> tweak;
        const char* title;
        const char* value;
    };
    // Each case changes one part of the profile and names the row that must follow. The values
    // 440.125 and 0.25 are exact in binary and lie halfway, so they round away from zero to 440.13
    // and 0.3. Sleep timeouts of -1 and -2 have names, while 30 is printed as a number. Lists are
    // joined with "; " and an empty list leaves an empty value.
    const Case cases[] = {
        {"shader level 30", [](DeviceInfo& d) { d.graphicsShaderLevel = 30; }, "Shader Level:", "Shader Model 3.0"},
        {"shader level 45", [](DeviceInfo& d) { d.graphicsShaderLevel = 45; }, "Shader Level:", "Shader Model 4.5"},
        {"never sleeps", [](DeviceInfo& d) { d.sleepTimeout = -1; }, "Sleep Timeout", "Never Sleep"},
        {"system setting", [](DeviceInfo& d) { d.sleepTimeout = -2; }, "Sleep Timeout", "System Setting"},
        {"30 seconds", [](DeviceInfo& d) { d.sleepTimeout = 30; }, "Sleep Timeout", "30"},
        {"two resolutions", [](DeviceInfo& d) { d.resolutions = {{1280, 720, 60}, {1920, 1080, 120}}; }, "支持分辨率",
         "1280 x 720 @ 60Hz; 1920 x 1080 @ 120Hz"},
        {"no resolution", [](DeviceInfo& d) { d.resolutions.clear(); }, "支持分辨率", ""},
        {"battery unknown", [](DeviceInfo& d) { d.batteryLevel = -1; }, "Battery Level:", "Unavailable"},
        {"battery full", [](DeviceInfo& d) { d.batteryLevel = 1; }, "Battery Level:", "100%"},
        {"no trace file", [](DeviceInfo& d) { d.enableBinaryLog = false; }, "Enable Binary Log:", "False"},
        {"dpi", [](DeviceInfo& d) { d.dpi = 440.125f; }, "屏幕 DPI", "440.13"},
        {"two touches", [](DeviceInfo& d) { d.touches.push_back({{3, 4}, {}, {3, 4}, 0.25f, TouchPhase::Began}); }, "Touches:",
         "(1.0, 2.0), (0.5, 0.0), (1.0, 2.0), 1.0, Moved; (3.0, 4.0), (0.0, 0.0), (3.0, 4.0), 0.3, Began"},
    };
    // The windows are built once, before any tweaked profile is set, so the cases pass only if the
    // windows read the device while drawing rather than when constructed.
    SystemInformationWindow system;
    ScreenInformationWindow screen;
    GraphicsInformationWindow graphics;
    InputSummaryInformationWindow input;
    ProfilerInformationWindow profiler;
    for (const Case& c : cases) {
        // Each case starts from a fresh profile, so a tweak does not carry over into the next one.
        DeviceInfo d = testProfile();
        c.tweak(d);
        Device::setProfile(d);
        // Five windows share one pass, so the lookup needs no window name. The titles in the table
        // must therefore be unique among these five: "Memory Size:" appears in both the system and
        // the graphics window, and a lookup would return the system one.
        std::string all = rows(drawn([&] {
            system.OnDrawScrollableWindow();
            screen.OnDrawScrollableWindow();
            graphics.OnDrawScrollableWindow();
            input.OnDrawScrollableWindow();
            profiler.OnDrawScrollableWindow();
        }));
        EXPECT_EQ(rowValue(all, c.title), c.value) << c.name;
    }
}

TEST_F(InformationTest, WindowLayoutsHeaderBoxTitleWidthScrollView) {
    InputSummaryInformationWindow input;
    SystemInformationWindow system;
    // Colour comes from the caller for the system window, white for the others.
    const GuiNode& w = drawn([&] {
        Gui::setContentColor(Gui::kGray);
        // The system window is drawn straight after the gray is set, before the input window can
        // change the colour, so its labels show what the caller chose.
        system.OnDrawScrollableWindow();
        input.OnDrawScrollableWindow();
    });
    const std::string s = shape(w);
    const std::string systemStart =
        "label \"<b>System Information</b>\" gray\n"
        "vertical box\n"
        "  horizontal\n"
        "    label w240 \"Device Unique ID:\" gray\n"
        "    label \"0123abcd\" gray\n"
        "  horizontal\n"
        "    label w240 \"Device Name:\" gray\n";
    // Comparing just the beginning fixes the title, the box and the 240 wide title column without
    // repeating every row, so rows added further down do not matter here.
    EXPECT_EQ(s.substr(0, systemStart.size()), systemStart);
    // The box is one level deeper than in the system window, because here it sits inside a scroll
    // view with a fixed height of 300.
    const std::string inputStart =
        "label \"<b>输入设备信息</b>\" white\n"
        "scrollview h300\n"
        "  vertical box\n"
        "    horizontal\n"
        "      label w240 \"Back Button Leaves App:\" white\n"
        "      label \"False\" white\n"
        "    horizontal\n";
    const size_t at = s.find("label \"<b>输入设备信息</b>\"");
    // This must stop the test when the title is missing, since substr() with npos as its start
    // would throw.
    ASSERT_NE(at, std::string::npos) << s;
    EXPECT_EQ(s.substr(at, inputStart.size()), inputStart);
}

namespace {
// Alpha and Beta add nothing to the base class and differ only in type name. The sample test
// relies on both reporting the same size, so giving one of them a size of its own would break its
// sums.
struct Alpha : Component {};
struct Beta : Component {};
// The fixed 5000 bytes put this component at the top of the list and give a known text: 5000 /
// 1024 is 4.8828, shown as 4.88 KB.
struct Heavy : Component {
    int64_t runtimeMemorySize() const override { return 5000; }
};
// Gives each component a game object of its own, because the sampled row shows that object's name
// next to the component's type.
template <typename T>
void attachTo(const char* name) {
    GameObject::Create(name)->AddComponent<T>();
}
}  // namespace

TEST_F(InformationTest, MemoryWindowBeforeAndAfterASample) {
    RuntimeMemoryInformationWindow<Component> components;
    EXPECT_EQ(shape(drawn([&] { components.OnDrawScrollableWindow(); })),
              "label \"<b>Component Runtime Memory Information</b>\" white\n"
              "scrollview Box\n"
              "  vertical box\n"
              "    button h30 \"Take Sample for Component\" white\n"
              "    label \"<b>Please take sample for Component first.</b>\" white\n");

    // The objects are created out of their sorted order, so the expected list proves that the
    // sample is sorted. The two named "a" are the intended duplicate pair, and "A" checks that a
    // difference in case keeps a sample from counting as one.
    attachTo<Beta>("b");
    attachTo<Alpha>("A");
    attachTo<Alpha>("a");
    attachTo<Heavy>("big");
    attachTo<Alpha>("a");
    components.TakeSample();
    // The size of a plain component is read at run time, so the test does not depend on how large
    // the class is on a given build. Four of the five components have this size.
    const int64_t small = int64_t(GameObject::Find("b")->components()[0]->runtimeMemorySize());
    const std::string smallText = RuntimeMemoryInformationBase::GetSizeString(small);
    EXPECT_EQ(components.m_SampleSize, 5000 + 4 * small);
    // The first of two equal samples is the original and only the later one counts, so the pair
    // gives 1 and its size is added once.
    EXPECT_EQ(components.m_DuplicateSimpleCount, 1);
    EXPECT_EQ(components.m_DuplicateSampleSize, small);
    const std::string total = RuntimeMemoryInformationBase::GetSizeString(5000 + 4 * small);
    // Size decides first, so "big" leads. Among the equal sizes Alpha comes before Beta, and
    // within Alpha the lower case names come before "A". The second "a" has each of its cells
    // wrapped in the yellow tag.
    EXPECT_EQ(rows(drawn([&] { components.OnDrawScrollableWindow(); })),
              "<b>Component Runtime Memory Information</b>\n"
              "Take Sample for Component\n"
              "<b>5 Components (" + total + ") obtained at 2026-12-23 12:34:56, while 1 Components (" + smallText +
                  ") might be duplicated.</b>\n"
              "<b>Component Name</b> | <b>Type</b> | <b>Size</b>\n"
              "big | Heavy | 4.88 KB\n"
              "a | Alpha | " + smallText + "\n"
              "<color=yellow>a</color> | <color=yellow>Alpha</color> | <color=yellow>" + smallText + "</color>\n"
              "A | Alpha | " + smallText + "\n"
              "b | Beta | " + smallText + "\n");
}

TEST_F(InformationTest, SamplesSortBySizeThenTypeThenNameCultureLike) {
    // The sizes 1 << 20 and 1 fix the first and last places. The four samples of size 10 are then
    // split by type, where Cubemap puts "z" ahead of "a", and the two that share Texture2D are
    // split by name, with "b" before "B".
    std::vector<Sample> samples{{"b", "Texture2D", 10}, {"B", "Texture2D", 10}, {"a", "texture2D", 10},
                                {"z", "Cubemap", 10},  {"small", "A", 1},      {"huge", "Z", 1 << 20}};
    std::sort(samples.begin(), samples.end(), RuntimeMemoryInformationBase::SampleComparer);
    std::string order;
    for (const Sample& s : samples) order += s.Name() + " ";
    // "texture2D" and "Texture2D" tie on case-blind letters; lower case goes first.
    EXPECT_EQ(order, "huge z a b B small ");
}

TEST_F(InformationTest, SameNamedAssetsGiveOneHighlightedRowAndTheDuplicateSentence) {
    AudioClip::Create("hit", 100, 1, 8000);
    AudioClip::Create("hit", 100, 1, 8000);
    // This clip shares the name and type but is shorter, so it differs in size and must not count
    // as a duplicate. Of the three clips just one is highlighted.
    AudioClip::Create("hit", 50, 1, 8000);
    RuntimeMemoryInformationWindow<AudioClip> clips;
    clips.TakeSample();
    const std::string dump = rows(drawn([&] { clips.OnDrawScrollableWindow(); }));
    EXPECT_EQ(clips.m_DuplicateSimpleCount, 1);
    size_t highlighted = 0;
    // Stepping one character past each hit keeps the search from finding the same tag again.
    for (size_t at = 0; (at = dump.find("<color=yellow>hit</color>", at)) != std::string::npos; ++at) ++highlighted;
    EXPECT_EQ(highlighted, 1u) << dump;
    EXPECT_NE(dump.find(", while 1 AudioClips ("), std::string::npos) << dump;

    // A sample without duplicates takes the short sentence, and a new sample forgets the old.
    Object::Destroy(Object::FindObjectsOfType<AudioClip>()[0]);
    // No frame runs after the Destroy call, so the destroyed clip has to be absent from the sample
    // at once. One long and one short clip remain, which differ in size and so are no duplicates.
    clips.TakeSample();
    EXPECT_EQ(clips.m_DuplicateSimpleCount, 0);
    const std::string again = rows(drawn([&] { clips.OnDrawScrollableWindow(); }));
    EXPECT_NE(again.find("<b>2 AudioClips ("), std::string::npos) << again;
    // The full stop directly after the time shows that the duplicate clause is gone, not just that
    // its count is zero.
    EXPECT_NE(again.find(") obtained at 2026-12-23 12:34:56.</b>\n"), std::string::npos) << again;
    EXPECT_EQ(again.find("yellow"), std::string::npos) << again;
}

TEST_F(InformationTest, AtMostThreeHundredRowsAreDrawn) {
    // One clip more than the limit, with different names so that no row is a duplicate.
    for (int i = 0; i < 301; ++i) AnimationClip::Create("clip" + std::to_string(i));
    RuntimeMemoryInformationWindow<AnimationClip> clips;
    clips.TakeSample();
    // The limit applies to drawing alone. The sample keeps all 301 entries and the sentence above
    // the list reports that number, while the text has 304 lines in all.
    EXPECT_EQ(clips.m_Samples.size(), 301u);
    const std::string dump = rows(drawn([&] { clips.OnDrawScrollableWindow(); }));
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 3 + 1 + 300) << "title, button, sentence, header, rows";
    EXPECT_NE(dump.find("<b>301 AnimationClips ("), std::string::npos);
}

TEST_F(InformationTest, OverlayTabsDrawTheirWindowsAndQuitQuits) {
    attach();
    frame();
    press("FPS:0");
    press("Information");
    struct Tab {
        const char* tab;
        const char* header;
    } tabs[] = {{"System", "<b>System Information</b>"}, {"Environmen", "<b>系统属性</b>"}, {"screen", "<b>屏幕信息</b>"},
                {"Graphic", "<b>设备信息</b>"},          {"Input", "<b>输入设备信息</b>"}};
    // The tab texts must match the buttons as they are drawn, including "Environmen" and the lower
    // case "screen". Each header belongs to one window, so finding it proves that the tab
    // switched.
    for (const Tab& t : tabs) {
        press(t.tab);
        ASSERT_NE(find(t.header), nullptr) << t.tab << "\n" << Gui::dumpTree();
    }
    press("Profiler");
    EXPECT_NE(find("<b>Profiler Information</b>"), nullptr);
    press("内存");
    EXPECT_NE(find("<b>Object Runtime Memory Information</b>"), nullptr);
    // The font has to exist before the sample is taken, as a sample lists the objects alive at
    // that moment.
    Font::Create("ui", {"DejaVu Sans"}, 12);
    press("Font");
    press("Take Sample for Font");
    EXPECT_NE(find("ui"), nullptr) << Gui::dumpTree();
    press("Componet");
    // Each type has a window with a sample of its own, so sampling fonts leaves the component
    // window still asking for its first one.
    EXPECT_NE(find("<b>Please take sample for Component first.</b>"), nullptr);

    press("Information");
    press("Other");
    // Checked before the press, so that the flag turning true below can be put down to the button.
    EXPECT_FALSE(Application::quitRequested());
    press("退出");
    EXPECT_TRUE(Application::quitRequested());
}

TEST(Device, SystemValuesComeFromLinux) {
    const DeviceInfo& d = Device::system();
    EXPECT_EQ(d.processorCount, int(sysconf(_SC_NPROCESSORS_ONLN)));
    // The page count is widened to 64 bits before the multiplication, so the byte total does not
    // overflow where long has 32 bits. With pages of 4096 bytes, 4063232 pages give 15872 MB, and
    // a remainder is cut off.
    EXPECT_EQ(d.systemMemorySize, int(int64_t(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE) / 1048576));
    // With a start position of 0, rfind() can match only at the very beginning, which makes this a
    // prefix test.
    EXPECT_EQ(d.operatingSystem.rfind("Linux ", 0), 0u) << d.operatingSystem;
    char host[256] = {};
    // One byte less than the zeroed buffer is offered, so the name stays terminated even when it
    // is cut short.
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(d.deviceName, host);
    EXPECT_TRUE(std::regex_match(d.deviceUniqueIdentifier, std::regex("[0-9a-f]{32}"))) << d.deviceUniqueIdentifier;
    EXPECT_FALSE(d.processorType.empty());
    // There is no lower bound, because a machine without a known battery reports a negative level,
    // shown elsewhere as "Unavailable".
    EXPECT_LE(d.batteryLevel, 1.0f);
}

TEST_F(InformationTest, LiveValuesFollowTheEngineAndTheProfileReplacesThem) {
    // Removes the profile that the fixture installed, as otherwise the engine's own values would
    // stay hidden behind it.
    Device::setProfile(std::nullopt);
    Screen::setSize(800, 600);
    Input::pointerMove(12, 34);
    Input::text("q");
    frame();
    DeviceInfo d = Device::current();
    EXPECT_EQ(d.screenWidth, 800);
    EXPECT_EQ(d.currentResolution.height, 600);
    EXPECT_EQ(vectorText(d.mousePosition), "(12.0, 34.0, 0.0)");
    EXPECT_EQ(d.inputString, "q");
    EXPECT_EQ(d.productName, Application::productName());

    Device::setProfile(testProfile());
    // The variable holds a copy, so it has to be fetched again to see the profile. The engine is
    // still 800 wide at this point, and reading 1920 shows that the profile takes precedence over
    // the live values.
    d = Device::current();
    EXPECT_EQ(d.screenWidth, 1920);
    EXPECT_EQ(d.deviceName, "bench-host");
    EXPECT_EQ(d.inputString, "ab");
}

TEST_F(InformationTest, TheOverlayCountsItsCapturedMessages) {
    Log::setConsole(false);
    DebuggerX* d = attach();
    // Measured before the message is logged, so the fixed cost of the overlay cancels out in the
    // difference below.
    const int64_t empty = d->runtimeMemorySize();
    logInfo(std::string(1000, 'm'));
    Log::setConsole(true);
    // The text needs 1000 characters and a terminator, on top of the record that holds it. This is
    // a lower bound because strings and containers may reserve more than they use.
    EXPECT_GE(d->runtimeMemorySize() - empty, 1001 + int64_t(sizeof(LogData)));
    EXPECT_EQ(d->typeName(), "DebuggerX");
}

TEST_F(InformationTest, OddDeviceTextsAndObjectNamesDrawAndRaster) {
    DeviceInfo d = testProfile();
    // The explicit length keeps the zero byte and the "b" after it. Built from the literal alone,
    // the string would end at "a".
    d.deviceName = std::string("a\0b", 3);
    d.processorType = std::string(1 << 20, 'p');
    d.operatingSystem = "\xff\xfe broken \xc3";
    d.batteryLevel = std::numeric_limits<float>::quiet_NaN();
    d.dpi = std::numeric_limits<float>::infinity();
    d.graphicsShaderLevel = -45;
    // A thousand entries are joined into one value, which makes a single very long label.
    d.resolutions.assign(1000, {1, 1, 1});
    Device::setProfile(d);
    AudioClip::Create(std::string(100000, 'n'), 1, 1, 8000);
    AudioClip::Create("\xff\xfe", 1, 1, 8000);
    AudioClip::Create(std::string("x\0y", 3), 1, 1, 8000);
    SystemInformationWindow system;
    EnvironmentInformationWindow environment;
    ScreenInformationWindow screen;
    GraphicsInformationWindow graphics;
    RuntimeMemoryInformationWindow<AudioClip> clips;
    // Without a sample the window would draw its prompt and the odd object names would not reach
    // the text or the raster.
    clips.TakeSample();
    const std::string dump = rows(drawn([&] {
        system.OnDrawScrollableWindow();
        environment.OnDrawScrollableWindow();
        screen.OnDrawScrollableWindow();
        graphics.OnDrawScrollableWindow();
        clips.OnDrawScrollableWindow();
    }));
    EXPECT_EQ(rowValue(dump, "Battery Level:"), "NaN");
    EXPECT_EQ(rowValue(dump, "屏幕 DPI"), "Infinity");
    // Integer division in C++ truncates toward zero and the remainder keeps the sign, so -45
    // splits into -4 and -5. The test pins this text for a negative level.
    EXPECT_EQ(rowValue(dump, "Shader Level:"), "Shader Model -4.-5");
    EXPECT_EQ(clips.m_Samples.size(), 3u);
    // The tree still holds the pass made by drawn() above, so the odd texts go through the raster
    // as well. Only the buffer size is checked, four bytes for each pixel, because the point is
    // that drawing them completes.
    Frame f = Raster().draw(Gui::tree(), 1920, 1080);
    EXPECT_EQ(f.rgba.size(), size_t(1920) * 1080 * 4);
}
