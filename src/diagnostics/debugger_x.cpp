// The overlay's capture, counting, frame-rate sampling and its two window contents.
#include "diagnostics/debugger_x.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <string>
#include <utility>

#include "engine/animation_clip.h"
#include "engine/audio_clip.h"
#include "engine/font.h"
#include "engine/gui/gui.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/texture.h"
#include "engine/time.h"
#include "engine/wall_clock.h"

namespace moon::diagnostics {

using engine::Gui;

namespace {

engine::Color tabColor(bool selected) { return selected ? Gui::kWhite : Gui::kGray; }

// One row of tab buttons, 30 high; returns the index pressed, or -1.
template <size_t N>
int tabRow(const std::array<std::string_view, N>& texts, size_t selected) {
    // The loop runs on after a press, so every pass declares the same N buttons. The highlight
    // follows the selection passed in, so a newly pressed tab turns white on the next pass.
    int pressed = -1;
    Gui::BeginHorizontal();
    for (size_t i = 0; i < N; ++i) {
        Gui::setContentColor(tabColor(i == selected));
        if (Gui::Button(texts[i], {Gui::Height(30)})) pressed = int(i);
    }
    Gui::EndHorizontal();
    Gui::setContentColor(Gui::kWhite);
    return pressed;
}

// The message list: its height, and its rows (one line and the spacing below it, each made of
// kControlsPerRow controls).
constexpr float kLogListHeight = 165;
constexpr float kRowPitch = Gui::kLineHeight + Gui::kSpacing;
constexpr int kControlsPerRow = 6;

// The rows of the list that any part of the view shows at a scroll position from top to
// bottom, as [from, to), with a row to spare on each side.
std::pair<size_t, size_t> rowsInView(float top, float bottom) {
    // Row r starts at kPadding + r * kRowPitch and is kLineHeight high; first and last solve that
    // for the two edges of the view. Both arguments are scroll positions, so the list's height is
    // added to bottom to reach the lower edge.
    const float first = std::floor((top - Gui::kPadding - Gui::kLineHeight) / kRowPitch);
    const float last = std::ceil((bottom + kLogListHeight - Gui::kPadding) / kRowPitch);
    // Clamped before the cast, since converting a negative float to size_t is undefined: at scroll
    // position 0 first is below zero and the range starts at row 0. The end may lie past the last
    // row; the caller's loop stops at the last message anyway.
    return {size_t(std::max(0.f, first)), size_t(std::max(0.f, last)) + 1};
}

// Matches the type texts logHandler stores, as shown() does, so a renamed or added kind must
// change in all three places.
engine::Color kindColor(std::string_view type) {
    if (type == "Fatal" || type == "Error") return Gui::kRed;
    if (type == "Warning") return Gui::kYellow;
    return Gui::kWhite;
}

}  // namespace

DebuggerX::DebuggerX(bool allowDebugging) : AllowDebugging(allowDebugging) {
    // Slots are indexed by ProfilerMenoryType, the same index the tab row in profilerContent
    // yields, so enum, tab texts and array must keep one order and length.
    auto& w = _memoryWindows;
    w[size_t(ProfilerMenoryType::ALL)] = std::make_unique<RuntimeMemoryInformationWindow<engine::Object>>();
    w[size_t(ProfilerMenoryType::Texture)] = std::make_unique<RuntimeMemoryInformationWindow<engine::Texture>>();
    w[size_t(ProfilerMenoryType::Mesh)] = std::make_unique<RuntimeMemoryInformationWindow<engine::Mesh>>();
    w[size_t(ProfilerMenoryType::Material)] = std::make_unique<RuntimeMemoryInformationWindow<engine::Material>>();
    w[size_t(ProfilerMenoryType::AnimitionClip)] = std::make_unique<RuntimeMemoryInformationWindow<engine::AnimationClip>>();
    w[size_t(ProfilerMenoryType::AudioClip)] = std::make_unique<RuntimeMemoryInformationWindow<engine::AudioClip>>();
    w[size_t(ProfilerMenoryType::Font)] = std::make_unique<RuntimeMemoryInformationWindow<engine::Font>>();
    w[size_t(ProfilerMenoryType::Componet)] = std::make_unique<RuntimeMemoryInformationWindow<engine::Component>>();
}

int64_t DebuggerX::runtimeMemorySize() const {
    int64_t bytes = memoryOf(sizeof(*this)) + heapBytes(_logInformations);
    // The list's own storage is counted above; this adds what each message's four texts hold.
    for (const LogData& m : _logInformations)
        bytes += heapBytes(m.time) + heapBytes(m.type) + heapBytes(m.message) + heapBytes(m.stackTrace);
    return bytes;
}

void DebuggerX::Awake() {
    if (!AllowDebugging) return;
    // The listener captures this, so it must not outlive the component; OnDestroy uses the kept
    // handle to remove it.
    listener_ = engine::Log::addMainThreadListener(
        [this](std::string_view text, std::string_view trace, engine::LogKind kind) { logHandler(text, trace, kind); });
}

void DebuggerX::OnDestroy() {
    if (AllowDebugging && listener_) engine::Log::removeMainThreadListener(listener_);
    // Zero stands for no listener, so a second call removes nothing.
    listener_ = 0;
}

void DebuggerX::logHandler(std::string_view condition, std::string_view stackTrace, engine::LogKind kind) {
    std::string time = engine::WallClock::timeOfDay();
    const char* type = "Info";
    // Five engine kinds fold into four types: Assert is listed as Fatal, and Exception shares both
    // the text and the count of Error.
    switch (kind) {
        case engine::LogKind::Error: type = "Error"; ++_errorLogCount; break;
        case engine::LogKind::Assert: type = "Fatal"; ++_fatalLogCount; break;
        case engine::LogKind::Warning: type = "Warning"; ++_warningLogCount; break;
        case engine::LogKind::Info: type = "Info"; ++_infoLogCount; break;
        case engine::LogKind::Exception: type = "Error"; ++_errorLogCount; break;
    }
    _logInformations.push_back({std::move(time), type, std::string(condition), std::string(stackTrace)});
    // The checks run from mild to severe, so red wins once both counts are above zero. The counts
    // only grow until clear(), so the colour stays after the line that caused it.
    if (_warningLogCount > 0) _fpsColor = Gui::kYellow;
    if (_errorLogCount > 0) _fpsColor = Gui::kRed;
}

void DebuggerX::Update() {
    if (!AllowDebugging) return;
    ++_frameNumber;
    const float now = float(engine::Time::realtimeSinceStartup());
    const float elapsed = now - _lastShowFPSTime;
    if (elapsed >= 1.0f) {
        // The cast drops the fraction: 100 frames in 1.5 s give 66. Dividing by the real elapsed
        // time, not by one second, keeps a late sample right.
        _fps = int(float(_frameNumber) / elapsed);
        _frameNumber = 0;
        _lastShowFPSTime = now;
    }
}

void DebuggerX::OnGUI() {
    if (!AllowDebugging) return;
    resize_ = false;
    _windowRect = Gui::Window(0, _windowRect, [this](int) { _expansion ? expandedContent() : shrunkContent(); }, "DEBUGGER");
    // Only width and height are taken over. A window dragged to x 300, y 200 therefore expands to
    // 1200 by 800 at that same place, although newSize_ itself carries a zero position.
    if (resize_) {
        _windowRect.width = newSize_.width;
        _windowRect.height = newSize_.height;
    }
}

void DebuggerX::shrunkContent() {
    Gui::DragWindow({0, 0, 10000, 20});
    // Formatted on the stack, as the button is declared every frame (an int takes at most 11).
    char fps[16] = "FPS:";
    // to_chars writes no terminator, so the returned end gives the length: a rate of 60 makes
    // "FPS:60", 6 characters.
    const char* end = std::to_chars(fps + 4, std::end(fps), _fps).ptr;
    Gui::setContentColor(_fpsColor);
    if (Gui::Button(std::string_view(fps, size_t(end - fps)), {Gui::Width(80), Gui::Height(30)})) {
        _expansion = true;
        // After a collapse _debugType still holds Close; without this reset the first expanded
        // pass would collapse the window again.
        _debugType = DebugType::Console;
        resize_ = true;
        newSize_ = kExpandedSize;
    }
    Gui::setContentColor(Gui::kWhite);
}

void DebuggerX::expandedContent() {
    Gui::DragWindow({0, 0, 10000, 20});
    // A pressed tab takes effect in this same pass, as the switch below reads the new value. The
    // cast relies on debugTypes listing its texts in enum order.
    if (int t = tabRow(debugTypes, size_t(_debugType)); t >= 0) _debugType = DebugType(t);
    switch (_debugType) {
        case DebugType::Console: consoleContent(); break;
        case DebugType::Information: informationContent(); break;
        case DebugType::Profiler: profilerContent(); break;
        // Close is an action rather than a page: it draws nothing and asks for the small size,
        // which OnGUI applies after the window call.
        case DebugType::Close:
            _expansion = false;
            resize_ = true;
            newSize_ = kShrunkSize;
            break;
    }
}

void DebuggerX::clear() {
    _logInformations.clear();
    _infoLogCount = _warningLogCount = _errorLogCount = _fatalLogCount = 0;
    // The selection is an index into the list just emptied; left alone, it would pick out an
    // unrelated later message.
    _currentLogIndex = -1;
    _fpsColor = Gui::kWhite;
}

bool DebuggerX::shown(const LogData& m) const {
    return (m.type == "Info" && _showInfoLog) || (m.type == "Warning" && _showWarningLog) ||
           (m.type == "Error" && _showErrorLog) || (m.type == "Fatal" && _showFatalLog);
}

void DebuggerX::consoleContent() {
    Gui::BeginHorizontal();
    // Clearing comes before the filters are drawn, so their labels already read zero in this pass.
    if (Gui::Button("Clear")) clear();
    // The label brings the opening bracket: "Info [" with a count of 12 reads "Info [12]".
    auto filter = [](bool& on, const char* label, int count) {
        Gui::setContentColor(on ? Gui::kWhite : Gui::kGray);
        on = Gui::Toggle(on, label + std::to_string(count) + "]");
    };
    filter(_showInfoLog, "Info [", _infoLogCount);
    filter(_showWarningLog, "Warning [", _warningLogCount);
    filter(_showErrorLog, "Error [", _errorLogCount);
    filter(_showFatalLog, "Fatal [", _fatalLogCount);
    Gui::EndHorizontal();
    Gui::setContentColor(Gui::kWhite);

    // Every row is one line high, so the rows in view follow from the scroll position: only
    // they are declared, and empty room of the same height with the same count of control
    // numbers stands in for the others, so what is drawn and what a click reaches stay the
    // same. Rows in view at the last pass's position are declared too: a click found there
    // reaches its row even when the list scrolls in the same frame.
    const engine::Vector2 before = _scrollLogView;
    _scrollLogView = Gui::BeginScrollView(_scrollLogView, "Box", {Gui::Height(kLogListHeight)});
    // The range spans both positions, so a long jump also declares every row between them for that
    // one pass.
    const auto [from, to] = rowsInView(std::min(before.y, _scrollLogView.y), std::max(before.y, _scrollLogView.y));
    size_t row = 0;    // rows of shown messages so far
    size_t hidden = 0;  // rows stood in for since the last declared one
    auto standIn = [&hidden] {
        if (hidden == 0) return;
        // The layout puts its own spacing after the gap, as after a row, so one spacing is taken
        // off. The gap itself uses one control number: 3 hidden rows stand for 18 controls, 1 for
        // the gap and 17 skipped.
        Gui::Space(float(hidden) * kRowPitch - Gui::kSpacing);
        Gui::skipControls(int(hidden) * kControlsPerRow - 1);
        hidden = 0;
    };
    for (size_t i = 0; i < _logInformations.size(); ++i) {
        const LogData& m = _logInformations[i];
        if (!shown(m)) continue;
        // row counts only messages that pass the filters, while i counts all of them; the scroll
        // range is in the former, the selection in the latter.
        if (const size_t r = row++; r < from || r >= to) {
            ++hidden;
            continue;
        }
        // Rows passed over since the last declared one must take their room first, or this row
        // would be drawn too high.
        standIn();
        // kControlsPerRow controls.
        Gui::BeginHorizontal();
        Gui::setContentColor(Gui::kWhite);
        // Works as a radio button: a click on the selected row returns false and leaves the
        // selection as it was. Storing i rather than the row number keeps the selection on its
        // message when filters change.
        if (Gui::Toggle(_currentLogIndex == int(i), "")) _currentLogIndex = int(i);
        Gui::setContentColor(kindColor(m.type));
        Gui::Label("[" + m.type + "] ");
        Gui::Label("[" + m.time + "] ");
        Gui::Label(m.message);
        Gui::FlexibleSpace();
        Gui::EndHorizontal();
        Gui::setContentColor(Gui::kWhite);
    }
    // The rows below the view still need their room, or the content would end early and the scroll
    // range shrink.
    standIn();
    Gui::EndScrollView();

    _scrollCurrentLogView = Gui::BeginScrollView(_scrollCurrentLogView, "Box", {Gui::Height(100)});
    // Nothing is selected at -1. The filters are not asked here, so a selected message keeps its
    // detail when its kind is hidden.
    if (_currentLogIndex >= 0 && size_t(_currentLogIndex) < _logInformations.size()) {
        const LogData& m = _logInformations[size_t(_currentLogIndex)];
        Gui::Label(m.message + "\r\n\r\n" + m.stackTrace);
    }
    Gui::EndScrollView();
}

void DebuggerX::informationContent() {
    if (int t = tabRow(Informations, size_t(_InformationType)); t >= 0) _InformationType = Information(t);
    Gui::BeginHorizontal();
    switch (_InformationType) {
        case Information::System: _systemWindow.OnDrawScrollableWindow(); break;
        case Information::Environmen: _environmentWindow.OnDrawScrollableWindow(); break;
        case Information::screen: _screenWindow.OnDrawScrollableWindow(); break;
        case Information::Graphic: _graphicsWindow.OnDrawScrollableWindow(); break;
        case Information::Input: _inputWindow.OnDrawScrollableWindow(); break;
        case Information::Other: _qualityWindow.OnDrawScrollableWindow(); break;
    }
    Gui::EndHorizontal();
}

void DebuggerX::profilerContent() {
    Gui::BeginHorizontal();
    // Each button's colour is read just before it is drawn, so pressing the first already greys
    // the second in this pass.
    Gui::setContentColor(tabColor(_profilerType == ProfilerType::Summary));
    if (Gui::Button("总体", {Gui::Height(30)})) _profilerType = ProfilerType::Summary;
    Gui::setContentColor(tabColor(_profilerType == ProfilerType::Memory));
    if (Gui::Button("内存", {Gui::Height(30)})) _profilerType = ProfilerType::Memory;
    Gui::EndHorizontal();
    Gui::setContentColor(Gui::kWhite);
    if (_profilerType == ProfilerType::Summary) {
        Gui::setContentColor(Gui::kWhite);
        _profilerWindow.OnDrawScrollableWindow();
        return;
    }
    // Reached only on the memory page, as the summary returns above. The chosen kind is kept while
    // the summary is shown.
    if (int t = tabRow(ProfilerMenorys, size_t(_profilerMenoryType)); t >= 0) _profilerMenoryType = ProfilerMenoryType(t);
    Gui::setContentColor(Gui::kWhite);
    if (auto& window = _memoryWindows[size_t(_profilerMenoryType)]) window->OnDrawScrollableWindow();
}

}  // namespace moon::diagnostics
