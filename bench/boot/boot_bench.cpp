// Boot to the end of the scripts' main with 200 small modules in the streaming tree, against
// reading the same 200 files from disk and compiling them with luaL_loadbuffer.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "boot/boot_tree.h"
#include "boot/main_component.h"
#include "boot/registry/host_registry.h"
#include "boot/script_client.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/player_loop.h"
#include "engine/resources.h"
#include "engine/scene.h"
#include "vellum/script_locator.h"

extern "C" {
#include <lauxlib.h>
#include <lualib.h>
}

namespace fs = std::filesystem;
using namespace moon;

namespace {
// Measures what a module costs in a full client boot and in a bare read-and-compile loop. Both
// benchmarks write their Tree to disk before the timed loop and count 200 items per pass, so their
// rates compare per module. The boot uses engine-wide state, so a pass has to shut the loop down
// and reset the script locator before the next one starts.
constexpr int kModules = 200;

// The boot tree with 200 modules required from Init.lua, and their paths for the baseline.
struct Tree : bench::BootTree {
    std::vector<std::string> modules;
    Tree() : BootTree("moon-boot-bench", prelude()) {
        for (int i = 0; i < kModules; ++i) {
            std::string path = streaming() + "/src/Lua/bench/m" + std::to_string(i) + ".lua";
            fs::create_directories(fs::path(path).parent_path());
            // The index makes the sources differ: m7 returns x * 7 + 1. The temporary stream
            // closes at the end of the statement, so the file is complete.
            std::ofstream(path) << "local M = {}\nfunction M.f(x) return x * " << i << " + 1 end\nM.name = 'm" << i
                                << "'\nreturn M\n";
            modules.push_back(path);
        }
    }
    // Static because it supplies an argument for the base class, before this object's own members
    // exist. The line for 3 requires bench.m3, the file src/Lua/bench/m3.lua.
    static std::string prelude() {
        std::string lines;
        for (int i = 0; i < kModules; ++i) lines += "require('bench.m" + std::to_string(i) + "')\n";
        return lines;
    }
};

void BM_BootPerModule(benchmark::State& state) {
    Tree tree;
    engine::Log::setConsole(false);
    engine::Application::setStreamingAssetsPath(tree.streaming());
    engine::Application::setPersistentDataPath(tree.persistent());
    // A bare object is registered under the log view's path, which keeps the real overlay out of
    // the measurement.
    engine::Resources::registerPrefab(boot::Main::kLogViewPath, [] { return engine::GameObject::Create("LogView"); });
    boot::ScriptClient::setRegistryList(boot::registerHostClasses);
    auto clock = std::make_shared<engine::VirtualClock>();
    for (auto _ : state) {
        engine::PlayerLoop::reset(clock);
        auto* go = engine::GameObject::Create(boot::Main::kObjectName);
        go->AddComponent<boot::Main>();
        clock->advance(1.0 / 60);
        engine::PlayerLoop::runFrame();  // the start sequence, through main()
        if (!boot::ScriptClient::mainState()) state.SkipWithError("boot failed");
        // Tearing down is kept off the clock, so the figure covers the boot alone.
        state.PauseTiming();
        engine::PlayerLoop::quit();
        engine::PlayerLoop::shutdown();
        vellum::ScriptLocator::resetForTests();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kModules);
    engine::Log::setConsole(true);
}
BENCHMARK(BM_BootPerModule)->Unit(benchmark::kMillisecond);

void BM_BootPerModule_Baseline(benchmark::State& state) {
    Tree tree;
    for (auto _ : state) {
        lua_State* L = luaL_newstate();
        for (const auto& path : tree.modules) {
            std::ifstream in(path, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), {});
            // Compiles the chunk without running it. Success leaves a function on the stack and
            // failure a message, so one pop fits both.
            if (luaL_loadbuffer(L, bytes.data(), bytes.size(), path.c_str()) != 0) state.SkipWithError("load failed");
            lua_pop(L, 1);
        }
        lua_close(L);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kModules);
}
BENCHMARK(BM_BootPerModule_Baseline)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
