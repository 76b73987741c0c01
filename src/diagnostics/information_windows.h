// The overlay's information windows: each draws a titled box of label/value rows into the
// current GUI layout when the overlay asks (OnDrawScrollableWindow, once per pass while its
// tab is selected). Values come from engine::Device; formats are number_format.h's.
#pragma once

#include <string>
#include <string_view>

#include "engine/math.h"

namespace moon::diagnostics {

class ScrollableDebuggerWindowBase {
public:
    static constexpr float TitleWidth = 240;
    virtual ~ScrollableDebuggerWindowBase() = default;
    virtual void OnDrawScrollableWindow() {}

protected:
    // One row: title in a label TitleWidth wide, then content in a label.
    static void DrawItem(std::string_view title, std::string_view content);
};

class EnvironmentInformationWindow : public ScrollableDebuggerWindowBase {
public:
    void OnDrawScrollableWindow() override;
};

class ScreenInformationWindow : public ScrollableDebuggerWindowBase {
public:
    void OnDrawScrollableWindow() override;
};

class GraphicsInformationWindow : public ScrollableDebuggerWindowBase {
public:
    void OnDrawScrollableWindow() override;
};

class InputSummaryInformationWindow : public ScrollableDebuggerWindowBase {
public:
    void OnDrawScrollableWindow() override;
    engine::Vector2 _scrollSystemView;
};

// The overlay's "Other" tab: the quit button.
class QualityInformationWindow : public ScrollableDebuggerWindowBase {
public:
    void OnDrawScrollableWindow() override;
    bool m_ApplyExpensiveChanges = false;
};

class SystemInformationWindow {
public:
    static constexpr float TitleWidth = 240;
    void OnDrawScrollableWindow();

private:
    static void DrawItem(std::string_view title, std::string_view content);
};

class ProfilerInformationWindow {
public:
    static constexpr int64_t MBSize = 1048576;
    static constexpr float TitleWidth = 240;
    void OnDrawScrollableWindow();
    // Bytes as MiB: bytes / MBSize as a 32-bit float, "F3", then " MB".
    static std::string sizeText(int64_t bytes);

private:
    static void DrawItem(std::string_view title, std::string_view content);
};

// "{0} x {1} @ {2}Hz".
std::string resolutionText(int width, int height, int refreshRate);
// "Never Sleep" for -1, "System Setting" for -2, else the number.
std::string sleepTimeoutText(int timeout);
// "Shader Model {0}.{1}" from the level's tens and units (45 → "Shader Model 4.5").
std::string shaderLevelText(int level);
// "Unavailable" when negative, else the level (0 to 1) as a whole percent.
std::string batteryLevelText(float level);

}  // namespace moon::diagnostics
