// The developer overlay: a small draggable window with the frame rate that expands into a log
// console capturing every engine log line, with per-kind counts, filters and a detail view.
// An engine component the scene setup attaches; nothing else calls it.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/log.h"
#include "engine/math.h"
#include "engine/object.h"
#include "diagnostics/information_windows.h"
#include "diagnostics/runtime_memory_window.h"

namespace moon::diagnostics {

// Value names double as tab texts (hence the spellings).
enum class DebugType { Console = 0, Information = 1, Profiler = 2, Close = 3 };
enum class Information { System = 0, Environmen = 1, screen = 2, Graphic = 3, Input = 4, Other = 5 };
enum class ProfilerType { Summary = 0, Memory = 1 };
enum class ProfilerMenoryType { ALL = 0, Texture = 1, Mesh = 2, Material = 3, AnimitionClip = 4, AudioClip = 5, Font = 6, Componet = 7 };

struct LogData {
    std::string time;  // "HH:mm:ss", local
    std::string type;  // "Info", "Warning", "Error" or "Fatal"
    std::string message;
    std::string stackTrace;
};

class DebuggerX : public engine::Component {
public:
    static constexpr engine::Rect kShrunkSize{0, 0, 100, 60};
    static constexpr engine::Rect kExpandedSize{0, 0, 1200, 800};

    // allowDebugging is the master switch, read at creation: when false the overlay captures,
    // counts and draws nothing.
    explicit DebuggerX(bool allowDebugging = true);

    void Awake() override;
    void OnDestroy() override;
    void Update() override;
    void OnGUI() override;
    // Record + name + the captured messages (the list and each message's texts).
    int64_t runtimeMemorySize() const override;

    // The log-message handler (the engine delivers it on the main thread).
    void logHandler(std::string_view condition, std::string_view stackTrace, engine::LogKind kind);

    bool AllowDebugging;
    DebugType _debugType = DebugType::Console;
    ProfilerType _profilerType = ProfilerType::Summary;
    ProfilerMenoryType _profilerMenoryType = ProfilerMenoryType::ALL;
    Information _InformationType = Information::System;
    std::vector<LogData> _logInformations;
    int _currentLogIndex = -1;
    int _infoLogCount = 0, _warningLogCount = 0, _errorLogCount = 0, _fatalLogCount = 0;
    bool _showInfoLog = true, _showWarningLog = true, _showErrorLog = true, _showFatalLog = true;
    engine::Vector2 _scrollLogView, _scrollCurrentLogView;
    bool _expansion = false;
    engine::Rect _windowRect = kShrunkSize;
    static constexpr std::array<std::string_view, 4> debugTypes{"Console", "Information", "Profiler", "Close"};
    static constexpr std::array<std::string_view, 6> Informations{"System", "Environmen", "screen", "Graphic", "Input", "Other"};
    static constexpr std::array<std::string_view, 8> ProfilerMenorys{"ALL", "Texture", "Mesh", "Material", "AnimitionClip", "AudioClip", "Font", "Componet"};
    int _fps = 0;
    engine::Color _fpsColor{1, 1, 1, 1};
    int _frameNumber = 0;
    float _lastShowFPSTime = 0;

    SystemInformationWindow _systemWindow;
    EnvironmentInformationWindow _environmentWindow;
    ScreenInformationWindow _screenWindow;
    GraphicsInformationWindow _graphicsWindow;
    InputSummaryInformationWindow _inputWindow;
    QualityInformationWindow _qualityWindow;
    ProfilerInformationWindow _profilerWindow;
    // One per ProfilerMenoryType, in its order.
    std::array<std::unique_ptr<RuntimeMemoryInformationBase>, 8> _memoryWindows;

private:
    void shrunkContent();
    void expandedContent();
    void consoleContent();
    void informationContent();
    void profilerContent();
    void clear();
    // Whether the console lists m under the filters.
    bool shown(const LogData& m) const;

    int listener_ = 0;
    // The window content asks for a new size; it applies after the window call returns, so the
    // rectangle the window hands back (moved by a drag) keeps its position.
    bool resize_ = false;
    engine::Rect newSize_;
};

}  // namespace moon::diagnostics
