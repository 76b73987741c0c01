// The Lua test runner: a fresh engine and script state per file, the Test module, and one
// protected call per test function.
#include "runner/script_test_runner.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/bind/engine_bind.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/player_loop.h"
#include "engine/scene.h"
#include "engine/time.h"
#include "vellum/beat_driver.h"
#include "vellum/registry.h"
#include "vellum/script_locator.h"
#include "vellum/state.h"

namespace moon::vellum::testing {
namespace {

// Runs Lua test files, each against a reset engine and a new script state, and counts the
// failures. For each file the runner installs a virtual clock and a log listener, registers the
// bindings, starts the state, loads the file and calls the test functions found in the table it
// returns. Scripts move time, send input and read the captured log through the Test module, whose
// functions reach the current run through one global pointer. That pointer must therefore be set
// before script code runs.
struct LogLine {
    std::string text;
    std::string kind;
};

struct Run {
    std::shared_ptr<engine::VirtualClock> clock;
    std::vector<LogLine> logs;
};
// Points at a local of runScriptTestFile and is null outside it. The Test functions use it
// unchecked, and files cannot run in parallel.
Run* gRun = nullptr;

// The clock moves first so that the frame already sees the new time.
void frame(double dt) {
    gRun->clock->advance(dt);
    engine::PlayerLoop::runFrame();
}

void bindTestModule(Registry& r) {
    r.defineModule("Test")
        .function("frame", [](std::optional<double> dt) { frame(dt.value_or(1.0 / 60)); })
        .function("frames",
                  [](int n, std::optional<double> dt) {
                      // Runs separate frames, not one long one: frames(3, 0.5) advances the clock
                      // by 1.5 in three steps. A count of zero or less runs none.
                      for (int i = 0; i < n; ++i) frame(dt.value_or(1.0 / 60));
                  })
        .function("pointerDown", [](float x, float y) { engine::Input::pointerDown(x, y); })
        .function("pointerMove", [](float x, float y) { engine::Input::pointerMove(x, y); })
        .function("pointerUp", [](float x, float y) { engine::Input::pointerUp(x, y); })
        .function("scroll", [](float dx, float dy) { engine::Input::scroll(dx, dy); })
        .function("text", [](const std::string& typed) { engine::Input::text(typed); })
        .function("clearLogs", [] { gRun->logs.clear(); })
        .function("logged",
                  [](const std::string& text) {
                      // The whole text must match, whatever the kind of the line.
                      return std::any_of(gRun->logs.begin(), gRun->logs.end(),
                                         [&](const LogLine& l) { return l.text == text; });
                  })
        .function("logs", [] {
            std::vector<std::string> out;
            for (auto& l : gRun->logs) out.push_back(l.text);
            return out;
        })
        .function("errors", [] {
            std::vector<std::string> out;
            for (auto& l : gRun->logs)
                if (l.kind == "Error" || l.kind == "Exception") out.push_back(l.text);
            return out;
        });
}

// Keeps just the first size bytes of the buffer. An unreadable file gives an empty string, which
// loads as an empty chunk and is then reported for not returning a table.
std::string readWhole(const std::string& path, int& size) {
    auto bytes = ScriptLocator::readDisk(path, size);
    return bytes ? std::string(bytes->begin(), bytes->begin() + size) : std::string();
}

}  // namespace

// Returns the number of failures; a file that cannot be loaded, or returns no table, counts as
// one.
int runScriptTestFile(const std::string& path, const Setup& setup) {
    namespace fs = std::filesystem;
    // Clears what an earlier file left in the engine's global state before this one sets up its
    // own.
    engine::PlayerLoop::shutdown();
    engine::SceneManager::clearScenes();
    ScriptLocator::resetForTests();
    Run run;
    run.clock = std::make_shared<engine::VirtualClock>();
    gRun = &run;
    engine::PlayerLoop::reset(run.clock);
    engine::Log::setConsole(false);
    // The listener holds a reference to the local run, so it has to be removed before this
    // function returns.
    int listener = engine::Log::addListener([&run](std::string_view text, std::string_view, engine::LogKind kind) {
        run.logs.push_back({std::string(text), std::string(engine::logKindName(kind))});
    });

    const std::string library = std::string(MOON_SOURCE_DIR) + "/scripts/Vellum/";
    const std::string here = fs::path(path).parent_path().string() + "/";
    // The layer's folder first, then the test's own folder, as the script tree searches them.
    ScriptLocator::Instance().ReadFileProxy = [library, here](const std::string& name, int& size) {
        // A name present in both folders resolves to the library's copy.
        auto bytes = ScriptLocator::readDisk(library + name, size);
        if (!bytes) bytes = ScriptLocator::readDisk(here + name, size);
        return bytes;
    };

    int failures = 0;
    const std::string file = fs::path(path).filename().string();
    {
        auto state = std::make_unique<ScriptState>();
        engine::bindEngineObjects(state->registry());
        bindTestModule(state->registry());
        if (setup) setup(*state);
        state->OpenWaits();
        auto* host = engine::GameObject::Create("test runner");
        try {
            state->Start();
            host->AddComponent<BeatDriver>(*state);
            lua_State* L = state->L();
            int size = 0;
            std::string text = readWhole(path, size);
            // The leading @ marks the chunk name as a file name, so errors start with the file and
            // line. Whether loading or running fails, the message is on top of the stack.
            if (luaL_loadbuffer(L, text.data(), text.size(), ("@" + file).c_str()) != 0 ||
                lua_pcall(L, 0, 1, 0) != 0) {
                std::printf("FAIL %s: %s\n", file.c_str(), lua_tostring(L, -1));
                ++failures;
            } else if (!lua_istable(L, -1)) {
                std::printf("FAIL %s: the file must return a table of tests\n", file.c_str());
                ++failures;
            } else {
                std::vector<std::string> names;
                lua_pushnil(L);
                while (lua_next(L, -2)) {
                    // The key's type is checked before lua_tostring, which would convert a number
                    // key in place and confuse lua_next.
                    if (lua_type(L, -2) == LUA_TSTRING && lua_isfunction(L, -1)) {
                        std::string n = lua_tostring(L, -2);
                        // Matches at the start only: testJump is taken, mytest is not.
                        if (n.rfind("test", 0) == 0) names.push_back(n);
                    }
                    lua_pop(L, 1);
                }
                // lua_next has no fixed order, so sorting makes runs repeatable. The order is by
                // character: test10 comes before test2.
                std::sort(names.begin(), names.end());
                // The returned table is on top here, so this is both its index and the height to
                // restore after each test.
                int tests = lua_gettop(L);
                for (auto& n : names) {
                    lua_getglobal(L, "debug");
                    lua_getfield(L, -1, "traceback");
                    lua_remove(L, -2);
                    lua_getfield(L, tests, n.c_str());
                    // With no arguments the function is at -1 and traceback at -2. As the handler
                    // it runs before the stack unwinds, so the message shows where the test
                    // failed.
                    if (lua_pcall(L, 0, 0, -2) != 0) {
                        std::printf("FAIL %s %s: %s\n", file.c_str(), n.c_str(), lua_tostring(L, -1));
                        ++failures;
                    } else {
                        std::printf("ok   %s %s\n", file.c_str(), n.c_str());
                    }
                    // Drops the handler, and the error message if there was one.
                    lua_settop(L, tests);
                }
                // A file whose functions all miss the prefix fails instead of passing with nothing
                // run.
                if (names.empty()) {
                    std::printf("FAIL %s: no tests\n", file.c_str());
                    ++failures;
                }
            }
            lua_settop(L, 0);
        } catch (const std::exception& e) {
            std::printf("FAIL %s: %s\n", file.c_str(), e.what());
            ++failures;
        }
        // The loop goes down before the state, because the BeatDriver on the host object was given
        // that state.
        engine::PlayerLoop::shutdown();
        state.reset();
    }
    // Removed after the state is gone, so lines logged during teardown still have a live run to
    // land in.
    engine::Log::removeListener(listener);
    ScriptLocator::resetForTests();
    gRun = nullptr;
    return failures;
}

int runScriptTestsMain(int argc, char** argv, const Setup& setup) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s test.lua...\n", argv[0]);
        return 2;
    }
    int failures = 0;
    for (int i = 1; i < argc; ++i) failures += runScriptTestFile(argv[i], setup);
    std::printf("%d failure(s)\n", failures);
    // The count is reduced to 0 or 1, since an exit status may keep only its low eight bits and
    // 256 failures would read as success.
    return failures ? 1 : 0;
}

}  // namespace moon::vellum::testing
