// moonhost: the command line around the player loop. Picks the directories, loads the first
// scene and runs frames until the scripts quit or a limit is reached.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/first_scene.h"
#include "app/new_tree.h"
#include "app/tree_check.h"
#include "net/socket_manager.h"
#include "resources/lzma_helper.h"
#include "resources/update_guard.h"
#include "resources/web_download.h"
#include "transcode/bundle_file.h"
#include "transcode/bundle_tool.h"
#include "transcode/misc.h"
#include "engine/application.h"
#include "engine/device.h"
#include "engine/gui/gui.h"
#include "engine/input.h"
#include "engine/raster/screenshot.h"
#include "engine/log.h"
#include "engine/player_loop.h"
#include "engine/profiler.h"
#include "engine/scene.h"
#include "engine/screen.h"
#include "vellum/lua_profiler.h"

namespace fs = std::filesystem;
using namespace moon::engine;

namespace {

// Turns the command line into one run of the player loop. The words "bundle" and "new" go to their
// own commands and end the program with their status. Otherwise the options are read into locals,
// checked against each other, and then passed to Application, Screen, Input and the other engine
// classes before scene 0 is loaded and frames run. That order matters, because loading the scene
// already reads what was set up. After the run the screenshot is finished while the scene still
// exists, then the loop shuts down and the GUI tree and profile are written.
const char* kUsage =
    "usage: moonhost [run] [options]\n"
    "       moonhost new DIR\n"
    "       moonhost bundle info FILE\n"
    "       moonhost bundle textures FILE --out DIR\n"
    "\n"
    "Runs the client: loads the first scene and drives the player loop until the scripts quit\n"
    "or a limit is reached. With no arguments it runs the demo client installed beside the\n"
    "binary.\n"
    "\n"
    "options:\n"
    "  --streaming DIR|PKG  files shipped with the client: a folder, or an application package\n"
    "                       (a ZIP file whose files sit under assets/); default: the demo\n"
    "  --persistent DIR     writable data directory (created when missing);\n"
    "                       default: $XDG_DATA_HOME/moonhost or ~/.local/share/moonhost\n"
    "  --frames N           stop after N frames\n"
    "  --seconds S          stop after S seconds of run time\n"
    "  --virtual-clock      advance time by exactly one frame (1/target fps) per frame instead\n"
    "                       of the real clock; runs as fast as it can\n"
    "  --log-file PATH      also append every log line to PATH\n"
    "  --screen WxH         screen size in pixels (default 1920x1080)\n"
    "  --input FILE         pointer and text input to play, one event per line:\n"
    "                         FRAME down|move|up X Y   pointer in screen pixels (y up)\n"
    "                         FRAME scroll DX DY\n"
    "                         FRAME text \"...\"       (\\\" and \\\\ inside the quotes)\n"
    "                       FRAME counts frames from 0; lines starting with # are comments\n"
    "  --profile FILE       write a trace of the run to FILE (Trace Event JSON, for trace\n"
    "                       viewers): each frame's phases, beats, service ticks, workers\n"
    "  --profile-lua        with --profile: also sample script functions (LuaJIT's profiler)\n"
    "                       and write folded stacks to FILE.folded (flame-graph input)\n"
    "  --no-overlay         no developer overlay (it captures and draws nothing)\n"
    "  --fps-label          a frame-rate label at the top of the screen (sets 100 fps as the\n"
    "                       target frame rate)\n"
    "  --gui-tree FILE      at the end, write the last GUI pass's widget tree to FILE\n"
    "  --screenshot FILE    write a PNG picture of the GUI after the last frame's pass (or\n"
    "                       after frame N with --screenshot-frame N, counted from 0;\n"
    "                       the last frame when the run ends before N)\n"
    "  --quiet              no log lines on the console\n"
    "  -h, --help           this text\n"
    "\n"
    "new DIR                writes a runnable script tree to DIR (a new or empty folder):\n"
    "                       the bootstrap's modules, the binding layer's library, a game\n"
    "                       module with a beat handler and a README\n"
    "bundle info FILE       prints an asset bundle's container, files and object tables\n"
    "bundle textures FILE --out DIR\n"
    "                       writes every texture of a bundle to DIR (PNG where decodable)\n"
    "\n"
    "exit status: 0 after a normal stop, 2 on bad arguments or a missing directory;\n"
    "1 when a file cannot be read or written (bundle, new, the profile, the GUI tree, the screenshot)\n"
    "or a font the screenshot needs is missing.\n";

// Returns the status as well as printing, so main can write "return fail(...)". It writes straight
// to stderr, so --quiet does not hide the reason.
int fail(const std::string& reason) {
    std::fprintf(stderr, "moonhost: %s\n", reason.c_str());
    return 2;
}

// Follows the link Linux keeps to the running binary, so the demo is found beside it from whatever
// folder it was started. If the link cannot be read, the working directory stands in.
fs::path selfDir() {
    std::error_code ec;
    auto p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : p.parent_path();
}

// A variable that is set but empty counts as unset. With XDG_DATA_HOME=/data the result is
// /data/moonhost; with neither variable usable it falls back to the temporary directory.
std::string defaultPersistent() {
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/moonhost";
    if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.local/share/moonhost";
    return (fs::temp_directory_path() / "moonhost").string();
}

// "WxH" with whole numbers of at least 1.
bool parseSize(const std::string& s, int& w, int& h) {
    // Splits at the first x, so 1920x1080 gives 1920 and 1080. In 1920x1080x2 the second part is
    // "1080x2", which the digit test refuses.
    auto x = s.find('x');
    if (x == std::string::npos) return false;
    auto whole = [](const std::string& t, int& out) {
        // At most six digits keeps the value within int, so std::stoi cannot throw. The digit test
        // also refuses signs, spaces and decimal points.
        if (t.empty() || t.size() > 6 || t.find_first_not_of("0123456789") != std::string::npos) return false;
        out = std::stoi(t);
        return out >= 1;
    };
    // On false, w may already hold the new width, so a caller must not go on with either value.
    return whole(s.substr(0, x), w) && whole(s.substr(x + 1), h);
}

// The whole string has to be a number: strtod must stop at the terminating null, so "12x" is
// refused, while "2.5" and "1e3" pass. Negative values and NaN fail the last comparison. Callers
// add their own limits.
bool parseNumber(const std::string& s, double& out) {
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return !s.empty() && end && *end == '\0' && out >= 0;
}

// Runs before the player loop is reset and scene 0 is loaded, so the trace covers start-up too.
// The Lua choice is passed on even when it is false.
void startProfiling(bool lua) {
    Profiler::nameThread("main thread");
    Profiler::start();
    moon::vellum::LuaProfiler::request(lua);
}

// Both recorders are stopped before either file is written. The stacks go beside the trace,
// run.json giving run.json.folded, and are not attempted when the trace itself could not be
// written.
bool writeProfile(const std::string& path, bool lua) {
    Profiler::stop();
    moon::vellum::LuaProfiler::stop();
    return Profiler::write(path) && (!lua || moon::vellum::LuaProfiler::write(path + ".folded"));
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "bundle") {
        // The LZMA functions are plugged in before the command runs, so they are in place when it
        // opens a bundle.
        auto& ops = moon::transcode::US::BF::classwide();
        ops.StreamDecompress = moon::resources::lzmaStreamDecompress;
        ops.StreamDecompressSize = moon::resources::lzmaStreamDecompressSize;
        return moon::transcode::runBundleCommand({args.begin() + 1, args.end()}, std::cout, std::cerr);
    }
    if (!args.empty() && args[0] == "new")
        return moon::app::runNewCommand({args.begin() + 1, args.end()}, std::cout, std::cerr);
    // Dropping a leading "run" makes "moonhost run --quiet" and "moonhost --quiet" parse alike.
    // Anywhere else the word is an unknown argument.
    if (!args.empty() && args[0] == "run") args.erase(args.begin());

    std::string streaming, persistent, logFile, inputFile, profile, guiTree, screenshot;
    // -1 means no frame was asked for; 0 cannot serve, because it names the first frame.
    int64_t screenshotFrame = -1;
    int screenWidth = Screen::kDefaultWidth, screenHeight = Screen::kDefaultHeight;
    // Zero means "not given" for both frames and seconds, which works because the options refuse
    // 0.
    int64_t frames = 0;
    double seconds = 0;
    bool virtualClock = false, quiet = false, profileLua = false, overlay = true, fpsLabel = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next word and moves i past it, so the loop does not read the value as an
        // option. The reference a still names the option itself.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string v;
        double n = 0;
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--streaming") {
            if (!value(streaming)) return fail("--streaming needs a folder or package");
        } else if (a == "--persistent") {
            if (!value(persistent)) return fail("--persistent needs a folder");
        } else if (a == "--log-file") {
            if (!value(logFile)) return fail("--log-file needs a path");
        } else if (a == "--input") {
            if (!value(inputFile)) return fail("--input needs a file");
        } else if (a == "--screen") {
            if (!value(v) || !parseSize(v, screenWidth, screenHeight))
                return fail("--screen needs WIDTHxHEIGHT in whole pixels, for example 1920x1080");
        } else if (a == "--profile") {
            if (!value(profile)) return fail("--profile needs a file");
        } else if (a == "--profile-lua") {
            profileLua = true;
        } else if (a == "--frames") {
            // The round trip through int64_t refuses fractions: 2.5 becomes 2 and no longer
            // matches, while 1e3 passes as 1000.
            if (!value(v) || !parseNumber(v, n) || n < 1 || n != double(int64_t(n)))
                return fail("--frames needs a whole number of at least 1");
            frames = int64_t(n);
        } else if (a == "--seconds") {
            if (!value(v) || !parseNumber(v, n) || n <= 0) return fail("--seconds needs a positive number");
            seconds = n;
        } else if (a == "--virtual-clock") {
            virtualClock = true;
        } else if (a == "--no-overlay") {
            overlay = false;
        } else if (a == "--fps-label") {
            fpsLabel = true;
        } else if (a == "--gui-tree") {
            if (!value(guiTree)) return fail("--gui-tree needs a file");
        } else if (a == "--screenshot") {
            if (!value(screenshot)) return fail("--screenshot needs a file");
        } else if (a == "--screenshot-frame") {
            // Here 0 is allowed, since frames count from 0; parseNumber has already refused
            // negative numbers.
            if (!value(v) || !parseNumber(v, n) || n != double(int64_t(n)))
                return fail("--screenshot-frame needs a whole number of at least 0");
            screenshotFrame = int64_t(n);
        } else if (a == "--quiet") {
            quiet = true;
        } else {
            return fail("unknown argument '" + a + "' (see --help)");
        }
    }
    // These checks wait until every argument is read, so --profile-lua may come before --profile.
    if (frames > 0 && seconds > 0) return fail("give --frames or --seconds, not both");
    if (profileLua && profile.empty()) return fail("--profile-lua needs --profile FILE");
    if (screenshotFrame >= 0 && screenshot.empty()) return fail("--screenshot-frame needs --screenshot FILE");

    std::error_code ec;
    if (streaming.empty()) {
        streaming = (selfDir() / "demo").string();
        if (!fs::is_directory(streaming)) return fail("no demo client installed at " + streaming);
    }
    // What is on disk decides between folder and package, not the name. With ec, a failed lookup
    // returns false instead of throwing and ends in the last branch.
    if (fs::is_directory(streaming, ec)) {
        // The stored path is absolute, so it does not depend on the working directory later:
        // "../demo" given in /home/u becomes /home/demo.
        Application::setStreamingAssetsPath(fs::absolute(streaming).lexically_normal().string());
    } else if (fs::is_regular_file(streaming, ec)) {
        // Being a regular file says nothing about read permission, so that is asked separately,
        // before the run starts.
        if (access(streaming.c_str(), R_OK) != 0) return fail("cannot read package " + streaming);
        Application::setStreamingPackage(fs::absolute(streaming).lexically_normal().string());
    } else {
        return fail("streaming directory or package not found: " + streaming);
    }
    if (persistent.empty()) persistent = defaultPersistent();
    // The result in ec is not looked at: the folder test on the next line decides, and it also
    // covers a folder that already existed.
    fs::create_directories(persistent, ec);
    if (!fs::is_directory(persistent)) return fail("cannot create persistent directory " + persistent);
    Application::setPersistentDataPath(fs::absolute(persistent).lexically_normal().string());

    std::vector<InputEvent> input;
    if (!inputFile.empty()) {
        std::ifstream in(inputFile, std::ios::binary);
        if (!in) return fail("cannot read input file " + inputFile);
        std::stringstream text;
        text << in.rdbuf();
        // The script is parsed in full before the first frame, so a bad line ends the program with
        // status 2 and not halfway through a run.
        try {
            input = parseInputScript(text.str());
        } catch (const InputScriptError& e) {
            return fail("input file " + inputFile + ", " + e.what());
        }
    }

    if (!screenshot.empty()) {
        try {
            // Requested before any frame runs, so that frame 0 can be the one taken; -1 is passed
            // on when no frame was named.
            Screenshot::request(screenshot, screenshotFrame);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "moonhost: %s\n", e.what());
            return 1;
        }
    }
    if (quiet) Log::setConsole(false);
    if (!logFile.empty() && !Log::openFile(logFile)) return fail("cannot open log file " + logFile);

    // The check reads the persistent tree: an update switch a crash cut short is finished first.
    moon::resources::UpdateGuard::recover(Application::persistentDataPath());
    // Missing modules are reported but do not stop the run or change its exit status. The check
    // needs the two directories set above.
    for (const auto& line : moon::app::checkScriptTree()) std::fprintf(stderr, "%s\n", line.c_str());
    if (!profile.empty()) {
        startProfiling(profileLua);
        moon::engine::Device::setProfilerLogFile(profile);
    }
    PlayerLoop::reset(virtualClock ? std::shared_ptr<Clock>(std::make_shared<VirtualClock>()) : nullptr);
    // Must come before the scene is loaded: scene 0 sizes its panel from the screen as it is
    // built, 1920x1080 giving a panel of 960x540.
    Screen::setSize(screenWidth, screenHeight);
    Input::setScript(std::move(input));
    moon::app::registerScenes({overlay, fpsLabel});
    // Scene 0 exists only once registerScenes has run, and its objects are created here, with the
    // clock, screen and input already in place.
    if (!SceneManager::loadNow(0, LoadSceneMode::Single)) return fail("the first scene could not be loaded");
    // At most one of the two limits is above zero, as checked earlier.
    PlayerLoop::run(frames, seconds);
    // A shot still pending shows the last frame, so it is taken while that frame's objects live.
    const std::string screenshotError = screenshot.empty() ? "" : Screenshot::finish();
    PlayerLoop::quit();
    PlayerLoop::shutdown();
    // Workers that are idle by now end before the process does (a running download is left).
    moon::net::SocketManager::waitForWorker(std::chrono::seconds(1));
    moon::resources::WebDownload::waitForWorker(std::chrono::seconds(1));
    moon::transcode::Misc::waitForWorker(std::chrono::seconds(1));
    // Closed after the waits, so lines a worker logs during them can still reach the file.
    Log::closeFile();
    // The error was kept until now so that a failed picture does not skip the shutdown. Returning
    // here leaves the GUI tree and the profile unwritten.
    if (!screenshotError.empty()) {
        std::fprintf(stderr, "moonhost: %s\n", screenshotError.c_str());
        return 1;
    }
    if (!guiTree.empty()) {
        std::ofstream out(guiTree, std::ios::binary);
        out << Gui::dumpTree();
        // Buffered output may fail only when flushed, so the test comes after it. A file that
        // could not be opened is caught here as well, as the stream is already in a failed state.
        if (!out.flush()) {
            std::fprintf(stderr, "moonhost: cannot write the GUI tree to %s\n", guiTree.c_str());
            return 1;
        }
    }
    // Written last, so the trace also covers the shutdown.
    if (!profile.empty() && !writeProfile(profile, profileLua)) {
        std::fprintf(stderr, "moonhost: cannot write the profile to %s\n", profile.c_str());
        return 1;
    }
    return 0;
}
