// The rows of the system, environment, screen, graphics, input, profiler and quality windows.
#include "diagnostics/information_windows.h"

#include <fmt/format.h>

#include "diagnostics/number_format.h"
#include "engine/application.h"
#include "engine/device.h"
#include "engine/gui/gui.h"

namespace moon::diagnostics {

using engine::Device;
using engine::DeviceInfo;
using engine::Gui;
using engine::nameOf;

namespace {

// Draws the overlay's tabs of label/value rows and holds the text forms they need beyond
// number_format.h. Each method that shows values copies Device::current() into a local, so all its
// rows come from one snapshot, then turns the fields into text and passes them to its class's
// DrawItem. The three DrawItem methods end in this shared function, which makes a row from a
// horizontal group, a title label of fixed width and a content label. Groups nest, so each one
// opened must be closed in reverse order before its method returns. The input window also carries
// its scroll position from one pass to the next.
void drawItem(float titleWidth, std::string_view title, std::string_view content) {
    Gui::BeginHorizontal();
    Gui::Label(title, {Gui::Width(titleWidth)});
    Gui::Label(content);
    Gui::EndHorizontal();
}

// The 64-bit parameter lets narrower integer fields and container sizes share one helper. Digits
// are not grouped: 16384 gives "16384".
std::string num(int64_t v) { return std::to_string(v); }

}  // namespace

// Both the current mode and the list of supported modes go through here, so they read alike: 1920,
// 1080 and 60 give "1920 x 1080 @ 60Hz".
std::string resolutionText(int width, int height, int refreshRate) {
    return fmt::format("{0} x {1} @ {2}Hz", width, height, refreshRate);
}

// Only -1 and -2 have words of their own. Any other value, 0 and further negatives included, is
// printed as it is, so -3 gives "-3".
std::string sleepTimeoutText(int timeout) {
    if (timeout == -1) return "Never Sleep";
    if (timeout == -2) return "System Setting";
    return std::to_string(timeout);
}

// Integer division and remainder split the level: 50 / 10 is 5 and 50 % 10 is 0, giving "Shader
// Model 5.0". A level below 10 has major number 0.
std::string shaderLevelText(int level) { return fmt::format("Shader Model {0}.{1}", level / 10, level % 10); }

// The sign test has to come before percent0, which would print -1 as "-100%". Zero is a real level
// and gives "0%"; 0.756 gives "76%".
std::string batteryLevelText(float level) { return level < 0 ? "Unavailable" : percent0(level); }

// The views may point at temporaries built in the caller's argument list. Those live until the
// call returns, so nothing below may keep a view for later.
void ScrollableDebuggerWindowBase::DrawItem(std::string_view title, std::string_view content) {
    drawItem(TitleWidth, title, content);
}

// This class does not derive from ScrollableDebuggerWindowBase, so it needs its own forwarder,
// which uses its own TitleWidth. Changing the base's width does not move these rows.
void SystemInformationWindow::DrawItem(std::string_view title, std::string_view content) {
    drawItem(TitleWidth, title, content);
}

// Standalone like the system window: the width comes from this class's TitleWidth, not from the
// base's.
void ProfilerInformationWindow::DrawItem(std::string_view title, std::string_view content) {
    drawItem(TitleWidth, title, content);
}

// 1572864 bytes / 1048576 is 1.5 and prints as "1.500 MB". The conversion to float keeps 24
// significant bits, so for sizes above 16 MiB the byte count may already be rounded before the
// division.
std::string ProfilerInformationWindow::sizeText(int64_t bytes) {
    return fmt::format("{0} MB", fixed(float(bytes) / float(MBSize), 3));
}

// Unlike the windows that set white first, this one draws in whatever content colour is current
// when it is called.
void SystemInformationWindow::OnDrawScrollableWindow() {
    const DeviceInfo d = Device::current();
    Gui::Label("<b>System Information</b>");
    Gui::BeginVertical("box");
    DrawItem("Device Unique ID:", d.deviceUniqueIdentifier);
    DrawItem("Device Name:", d.deviceName);
    DrawItem("Device Type:", nameOf(d.deviceType));
    DrawItem("Device Model:", d.deviceModel);
    DrawItem("Processor Type:", d.processorType);
    DrawItem("Processor Count:", num(d.processorCount));
    DrawItem("Processor Frequency:", fmt::format("{0} MHz", d.processorFrequency));
    DrawItem("Memory Size:", fmt::format("{0} MB", d.systemMemorySize));
    DrawItem("Operating System Family:", nameOf(d.operatingSystemFamily));
    DrawItem("Operating System:", d.operatingSystem);
    DrawItem("Battery Status:", nameOf(d.batteryStatus));
    DrawItem("Battery Level:", batteryLevelText(d.batteryLevel));
    DrawItem("Supports Audio:", boolText(d.supportsAudio));
    DrawItem("Supports Location Service:", boolText(d.supportsLocationService));
    DrawItem("Supports Accelerometer:", boolText(d.supportsAccelerometer));
    DrawItem("Supports Gyroscope:", boolText(d.supportsGyroscope));
    DrawItem("Supports Vibration:", boolText(d.supportsVibration));
    Gui::EndVertical();
}

void EnvironmentInformationWindow::OnDrawScrollableWindow() {
    const DeviceInfo d = Device::current();
    // Sets the colour so that the rows do not depend on what was drawn before. It is not put back
    // at the end of the method.
    Gui::setContentColor(Gui::kWhite);
    Gui::Label("<b>系统属性</b>");
    Gui::BeginVertical("box");
    DrawItem("操作系统：", d.operatingSystem);
    // Joined without a space, so 8192 reads "8192MB" here but "8192 MB" in the system window.
    DrawItem("系统内存：", num(d.systemMemorySize) + "MB");
    DrawItem("处理器：", d.processorType);
    DrawItem("处理器数量：", num(d.processorCount));
    DrawItem("显卡：", d.graphicsDeviceName);
    DrawItem("显卡类型：", nameOf(d.graphicsDeviceType));
    DrawItem("显存：", num(d.graphicsMemorySize) + "MB");
    DrawItem("显卡标识：", num(d.graphicsDeviceID));
    DrawItem("显卡供应商：", d.graphicsDeviceVendor);
    DrawItem("显卡供应商标识码：", num(d.graphicsDeviceVendorID));
    DrawItem("设备模式：", d.deviceModel);
    DrawItem("设备名称：", d.deviceName);
    DrawItem("设备类型：", nameOf(d.deviceType));
    DrawItem("设备标识：", d.deviceUniqueIdentifier);
    DrawItem("项目名称:", d.productName);
    DrawItem("公司名称:", d.companyName);
    DrawItem("项目ID:", d.identifier);
    DrawItem("项目版本:", d.version);
    // The name is turned into a std::string so that + can join it to the suffix. The joined text
    // is a temporary that lasts for the whole DrawItem call.
    DrawItem(std::string(Device::kEngineName) + "版本:", d.engineVersion);
    DrawItem("发布平台:", nameOf(d.platform));
    DrawItem("语言:", nameOf(d.systemLanguage));
    Gui::EndVertical();
}

void ScreenInformationWindow::OnDrawScrollableWindow() {
    const DeviceInfo d = Device::current();
    Gui::setContentColor(Gui::kWhite);
    Gui::Label("<b>屏幕信息</b>");
    Gui::BeginVertical("box");
    // Refers into the local snapshot d, so it stays valid until the method returns.
    const engine::Resolution& r = d.currentResolution;
    DrawItem("分辨率", resolutionText(r.width, r.height, r.refreshRate));
    // Width and height come from the screen fields, not from the resolution above, so the two need
    // not agree.
    DrawItem("宽", fmt::format("{0} px ", d.screenWidth));
    DrawItem("高", fmt::format("{0} px ", d.screenHeight));
    DrawItem("屏幕 DPI", fixed(d.dpi, 2));
    DrawItem("屏幕方向", nameOf(d.orientation));
    DrawItem("是否全屏", boolText(d.fullScreen));
    DrawItem("Sleep Timeout", sleepTimeoutText(d.sleepTimeout));
    DrawItem("Cursor Visible", boolText(d.cursorVisible));
    DrawItem("Cursor Lock State", nameOf(d.cursorLockState));
    DrawItem("Auto Landscape Left", boolText(d.autorotateToLandscapeLeft));
    DrawItem("Auto Landscape Right", boolText(d.autorotateToLandscapeRight));
    DrawItem("Auto Portrait", boolText(d.autorotateToPortrait));
    DrawItem("Auto Portrait Upside Down", boolText(d.autorotateToPortraitUpsideDown));
    // The supported modes are joined into one row, such as "1280 x 720 @ 60Hz; 1920 x 1080 @
    // 60Hz". With no modes the row is still drawn, with empty content.
    std::string all;
    for (const engine::Resolution& res : d.resolutions) {
        // An empty string marks the first entry, which works because resolutionText never returns
        // empty text. The separator thus stands only between entries.
        if (!all.empty()) all += "; ";
        all += resolutionText(res.width, res.height, res.refreshRate);
    }
    DrawItem("支持分辨率", all);
    Gui::EndVertical();
}

// Counts and sizes go through num, flags through boolText and enumerations through nameOf. A new
// row needs the form that matches its field's type, since DrawItem takes text only.
void GraphicsInformationWindow::OnDrawScrollableWindow() {
    const DeviceInfo d = Device::current();
    Gui::setContentColor(Gui::kWhite);
    Gui::Label("<b>设备信息</b>");
    Gui::BeginVertical("box");
    DrawItem("Device ID:", num(d.graphicsDeviceID));
    DrawItem("Device Name:", d.graphicsDeviceName);
    DrawItem("Device Vendor ID:", num(d.graphicsDeviceVendorID));
    DrawItem("Device Vendor:", d.graphicsDeviceVendor);
    DrawItem("Device Type:", nameOf(d.graphicsDeviceType));
    DrawItem("Device Version:", d.graphicsDeviceVersion);
    DrawItem("Memory Size:", fmt::format("{0} MB", d.graphicsMemorySize));
    DrawItem("Multi Threaded:", boolText(d.graphicsMultiThreaded));
    DrawItem("Shader Level:", shaderLevelText(d.graphicsShaderLevel));
    DrawItem("NPOT Support:", nameOf(d.npotSupport));
    DrawItem("Max Texture Size:", num(d.maxTextureSize));
    DrawItem("Max Cubemap Size:", num(d.maxCubemapSize));
    DrawItem("Copy Texture Support:", nameOf(d.copyTextureSupport));
    DrawItem("Supported Render Target Count:", num(d.supportedRenderTargetCount));
    DrawItem("Supports Sparse Textures:", boolText(d.supportsSparseTextures));
    DrawItem("Supports 3D Textures:", boolText(d.supports3DTextures));
    DrawItem("Supports 3D Render Textures:", boolText(d.supports3DRenderTextures));
    DrawItem("Supports 2D Array Textures:", boolText(d.supports2DArrayTextures));
    DrawItem("Supports Shadows:", boolText(d.supportsShadows));
    DrawItem("Supports Raw Shadow Depth Sampling:", boolText(d.supportsRawShadowDepthSampling));
    DrawItem("Supports Render To Cubemap:", boolText(d.supportsRenderToCubemap));
    DrawItem("Supports Compute Shader:", boolText(d.supportsComputeShaders));
    DrawItem("Supports Instancing:", boolText(d.supportsInstancing));
    DrawItem("Supports Image Effects:", boolText(d.supportsImageEffects));
    DrawItem("Supports Cubemap Array Textures:", boolText(d.supportsCubemapArrayTextures));
    DrawItem("Supports Motion Vectors:", boolText(d.supportsMotionVectors));
    DrawItem("Graphics UV Starts At Top:", boolText(d.graphicsUVStartsAtTop));
    DrawItem("Uses Reversed ZBuffer:", boolText(d.usesReversedZBuffer));
    Gui::EndVertical();
}

void InputSummaryInformationWindow::OnDrawScrollableWindow() {
    const DeviceInfo d = Device::current();
    Gui::setContentColor(Gui::kWhite);
    Gui::Label("<b>输入设备信息</b>");
    // The position goes in and the updated one is stored back; dropping the result would lose the
    // user's scrolling. The view opens outside the box, so the box must be closed first at the
    // end.
    _scrollSystemView = Gui::BeginScrollView(_scrollSystemView, {}, {Gui::Height(300)});
    Gui::BeginVertical("box");
    DrawItem("Back Button Leaves App:", boolText(d.backButtonLeavesApp));
    DrawItem("Device Orientation:", nameOf(d.deviceOrientation));
    DrawItem("Mouse Present:", boolText(d.mousePresent));
    DrawItem("Mouse Position:", vectorText(d.mousePosition));
    DrawItem("Mouse Scroll Delta:", vectorText(d.mouseScrollDelta));
    DrawItem("Any Key:", boolText(d.anyKey));
    DrawItem("Any Key Down:", boolText(d.anyKeyDown));
    DrawItem("Input String:", d.inputString);
    DrawItem("IME Is Selected:", boolText(d.imeIsSelected));
    DrawItem("IME Composition Mode:", nameOf(d.imeCompositionMode));
    DrawItem("Compensate Sensors:", boolText(d.compensateSensors));
    DrawItem("Composition Cursor Position:", vectorText(d.compositionCursorPos));
    DrawItem("Composition String:", d.compositionString);
    DrawItem("Touch Supported:", boolText(d.touchSupported));
    DrawItem("Touch Pressure Supported:", boolText(d.touchPressureSupported));
    DrawItem("Stylus Touch Supported:", boolText(d.stylusTouchSupported));
    DrawItem("Simulate Mouse With Touches:", boolText(d.simulateMouseWithTouches));
    DrawItem("Multi Touch Enabled:", boolText(d.multiTouchEnabled));
    DrawItem("Touch Count:", num(int64_t(d.touches.size())));
    // Each touch gives five fields: position, movement, raw position, pressure to one decimal, and
    // phase. The vectors contain commas themselves, so "; " is what marks where one touch ends and
    // the next begins.
    std::string touches;
    for (const engine::Touch& t : d.touches) {
        if (!touches.empty()) touches += "; ";
        touches += fmt::format("{0}, {1}, {2}, {3}, {4}", vectorText(t.position), vectorText(t.deltaPosition),
                               vectorText(t.rawPosition), fixed(t.pressure, 1), nameOf(t.phase));
    }
    DrawItem("Touches:", touches);
    Gui::EndVertical();
    Gui::EndScrollView();
}

// The size rows share sizeText, so they all show three decimals and the same unit and can be
// compared directly.
void ProfilerInformationWindow::OnDrawScrollableWindow() {
    const DeviceInfo d = Device::current();
    Gui::Label("<b>Profiler Information</b>");
    Gui::BeginVertical("box");
    DrawItem("Supported:", boolText(d.profilerSupported));
    DrawItem("Enabled:", boolText(d.profilerEnabled));
    // The log file's name is shown only while the binary log is on, after "True, ". Otherwise the
    // row is just "False", whatever logFile holds.
    DrawItem("Enable Binary Log:", d.enableBinaryLog ? fmt::format("True, {0}", d.logFile) : "False");
    DrawItem("Mono Used Size:", sizeText(d.monoUsedSize));
    DrawItem("Mono Heap Size:", sizeText(d.monoHeapSize));
    DrawItem("Used Heap Size:", sizeText(d.usedHeapSize));
    DrawItem("Total Allocated Memory:", sizeText(d.totalAllocatedMemory));
    DrawItem("Total Reserved Memory:", sizeText(d.totalReservedMemory));
    DrawItem("Total Unused Reserved Memory:", sizeText(d.totalUnusedReservedMemory));
    DrawItem("Temp Allocator Size:", sizeText(d.tempAllocatorSize));
    Gui::EndVertical();
}

void QualityInformationWindow::OnDrawScrollableWindow() {
    Gui::BeginHorizontal();
    // The button's result triggers the quit directly, with no confirmation step. EndHorizontal
    // still follows, so the group is closed if Quit returns.
    if (Gui::Button("退出")) engine::Application::Quit();
    Gui::EndHorizontal();
}

}  // namespace moon::diagnostics
