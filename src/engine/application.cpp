// Application settings held for the process.
#include "engine/application.h"

#include <atomic>

#include "engine/dispatch.h"
#include "engine/log.h"

namespace moon::engine {
namespace {
// Keeps the process-wide settings in one function-local static that the Application accessors read
// and write. Only the quit flag is atomic; the strings, frame rate and callback have no lock, and
// the string getters return references into this state, so a later set changes what a held
// reference shows. Setting a log callback also installs a main-thread log listener, which forwards
// lines to whichever callback is set at that moment.
struct AppState {
    std::string persistent = ".";
    std::string streaming = ".";
    std::string product = "moonhost";
    std::string version = "0.1.0";
    int targetFrameRate = 60;
    std::atomic<bool> quit{false};
    Application::LogCallback logCallback;
    int logListener = 0;  // the main-thread log listener while a callback is set
};
AppState& app() {
    static AppState s;
    return s;
}
}  // namespace

const std::string& Application::persistentDataPath() { return app().persistent; }
const std::string& Application::streamingAssetsPath() { return app().streaming; }
void Application::setPersistentDataPath(std::string path) { app().persistent = std::move(path); }
void Application::setStreamingAssetsPath(std::string path) { app().streaming = std::move(path); }
void Application::setStreamingPackage(const std::string& packagePath) {
    app().streaming = "jar:file://" + packagePath + "!/assets";
}
const std::string& Application::productName() { return app().product; }
const std::string& Application::version() { return app().version; }
int Application::targetFrameRate() { return app().targetFrameRate; }
void Application::setTargetFrameRate(int fps) { app().targetFrameRate = fps; }
namespace {
int logTypeOf(LogKind kind) {
    switch (kind) {
        case LogKind::Error: return 0;
        case LogKind::Assert: return 1;
        case LogKind::Warning: return 2;
        case LogKind::Info: return 3;
        case LogKind::Exception: return 4;
    }
    // Reached only by a value outside the listed kinds, which then counts as plain Info.
    return 3;
}
}  // namespace

const Application::LogCallback& Application::logMessageReceived() { return app().logCallback; }

void Application::setLogMessageReceived(LogCallback callback) {
    AppState& s = app();
    s.logCallback = std::move(callback);
    // One listener serves successive callbacks: replacing a set callback with another takes
    // neither branch, and the listener looks the callback up anew for each line.
    if (s.logCallback && !s.logListener) {
        s.logListener = Log::addMainThreadListener([](std::string_view text, std::string_view trace, LogKind kind) {
            // A copy: the callback may replace itself.
            Application::LogCallback cb = app().logCallback;
            if (cb) contain("logMessageReceived", nullptr, [&] { cb(std::string(text), std::string(trace), logTypeOf(kind)); });
        });
    } else if (!s.logCallback && s.logListener) {
        Log::removeMainThreadListener(s.logListener);
        // Zero stands for no listener, so the next non-empty callback adds one again.
        s.logListener = 0;
    }
}

void Application::Quit() { app().quit.store(true); }
bool Application::quitRequested() { return app().quit.load(); }
void Application::resetQuit() { app().quit.store(false); }

}  // namespace moon::engine
