// The application: its directories, identity, frame-rate target and the quit request.
#pragma once

#include <functional>
#include <string>

namespace moon::engine {

class Application {
public:
    // Writable per-application data directory.
    static const std::string& persistentDataPath();
    // Files shipped with the application: a folder path, or for an application package
    // (a ZIP file) the URL "jar:file://PKG!/assets".
    static const std::string& streamingAssetsPath();
    static void setPersistentDataPath(std::string path);
    static void setStreamingAssetsPath(std::string path);
    // Sets the streaming directory to the "assets" folder inside the package file.
    static void setStreamingPackage(const std::string& packagePath);

    static const std::string& productName();
    static const std::string& version();
    static int targetFrameRate();
    static void setTargetFrameRate(int fps);

    // The log's message event: every line's text, stack trace and kind (numbered as the engine's
    // LogType: Error 0, Assert 1, Warning 2, Log 3, Exception 4), on the main thread (lines
    // from other threads at the start of the next frame). What the callback throws is logged
    // and goes no further; the lines it writes itself, that error line included, do not come
    // back to it. None stops the event.
    using LogCallback = std::function<void(std::string condition, std::string stackTrace, int type)>;
    static const LogCallback& logMessageReceived();
    static void setLogMessageReceived(LogCallback callback);

    // Asks the player loop to stop after the current frame; OnApplicationQuit runs first.
    static void Quit();
    static bool quitRequested();
    static void resetQuit();
};

}  // namespace moon::engine
