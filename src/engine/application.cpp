// Application settings held for the process.
#include "engine/application.h"

#include <atomic>

namespace moon::engine {
namespace {
struct AppState {
    std::string persistent = ".";
    std::string streaming = ".";
    std::string product = "moonhost";
    std::string version = "0.1.0";
    int targetFrameRate = 60;
    std::atomic<bool> quit{false};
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
void Application::Quit() { app().quit.store(true); }
bool Application::quitRequested() { return app().quit.load(); }
void Application::resetQuit() { app().quit.store(false); }

}  // namespace moon::engine
