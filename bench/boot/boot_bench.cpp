// Boot to the end of the scripts' main with 200 small modules in the streaming tree, against
// reading the same 200 files from disk and compiling them with luaL_loadbuffer.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
constexpr int kModules = 200;

struct Tree {
    std::string root;
    std::vector<std::string> modules;  // paths of the 200 module files
    Tree() {
        root = (fs::temp_directory_path() / "moon-boot-bench").string();
        fs::remove_all(root);
        fs::create_directories(root + "/persistent");
        fs::copy(std::string(MOON_SOURCE_DIR) + "/tests/boot/fixtures/streaming", root + "/streaming",
                 fs::copy_options::recursive);
        fs::create_directories(root + "/streaming/src/Vellum/Lua");
        fs::copy(std::string(MOON_SOURCE_DIR) + "/scripts/Vellum", root + "/streaming/src/Vellum/Lua",
                 fs::copy_options::recursive);
        for (int i = 0; i < kModules; ++i) {
            std::string rel = "bench/m" + std::to_string(i);
            std::string path = root + "/streaming/src/Lua/" + rel + ".lua";
            fs::create_directories(fs::path(path).parent_path());
            std::ofstream(path) << "local M = {}\nfunction M.f(x) return x * " << i << " + 1 end\nM.name = 'm" << i
                                << "'\nreturn M\n";
            modules.push_back(path);
        }
        // Init.lua ends with a return; prepend the requires instead.
        std::string initPath = root + "/streaming/src/Lua/component/ext/Init.lua";
        std::ifstream in(initPath);
        std::string body((std::istreambuf_iterator<char>(in)), {});
        std::string prelude;
        for (int i = 0; i < kModules; ++i) prelude += "require('bench.m" + std::to_string(i) + "')\n";
        std::ofstream(initPath) << prelude << body;
    }
    ~Tree() { fs::remove_all(root); }
};

void BM_BootPerModule(benchmark::State& state) {
    Tree tree;
    engine::Log::setConsole(false);
    engine::Application::setStreamingAssetsPath(tree.root + "/streaming");
    engine::Application::setPersistentDataPath(tree.root + "/persistent");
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
