// A client on disk for boot tests: a streaming tree copied from the fixtures (with the binding
// layer's library installed), an empty persistent directory, a virtual clock, and the log.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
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

class BootTest : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        char tmpl[] = "/tmp/moon-boot-XXXXXX";
        root = mkdtemp(tmpl);
        streaming = root + "/streaming";
        persistent = root + "/persistent";
        fs::copy(std::string(MOON_SOURCE_DIR) + "/tests/boot/fixtures/streaming", streaming, fs::copy_options::recursive);
        fs::create_directories(streaming + "/src/Vellum/Lua");
        fs::copy(std::string(MOON_SOURCE_DIR) + "/scripts/Vellum", streaming + "/src/Vellum/Lua",
                 fs::copy_options::recursive);
        fs::create_directories(persistent);
        using namespace moon::engine;
        Application::setStreamingAssetsPath(streaming);
        Application::setPersistentDataPath(persistent);
        Application::resetQuit();
        PlayerLoop::shutdown();
        SceneManager::clearScenes();
        Resources::clear();
        Resources::registerPrefab(moon::boot::Main::kLogViewPath, [] { return GameObject::Create("LogView"); });
        moon::vellum::ScriptLocator::resetForTests();
        moon::boot::ScriptClient::setRegistryList(moon::boot::registerHostClasses);
        clock = std::make_shared<VirtualClock>();
        PlayerLoop::reset(clock);
        listener = Log::addListener([this](std::string_view text, std::string_view trace, LogKind kind) {
            lines.emplace_back(text);
            if (kind == LogKind::Error || kind == LogKind::Exception) errors.emplace_back(std::string(text) + "\n" + std::string(trace));
        });
    }
    void TearDown() override {
        moon::engine::PlayerLoop::quit();
        moon::engine::PlayerLoop::shutdown();
        moon::engine::Log::removeListener(listener);
        std::filesystem::remove_all(root);
    }
    // Creates the boot object and runs the first frame (the start sequence).
    moon::boot::Main* boot() {
        auto* go = moon::engine::GameObject::Create(moon::boot::Main::kObjectName);
        auto* main = go->AddComponent<moon::boot::Main>();
        frame();
        return main;
    }
    void frame(double dt = 1.0 / 60) {
        clock->advance(dt);
        moon::engine::PlayerLoop::runFrame();
    }
    void write(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    void writeBytes(const std::string& path, const std::vector<uint8_t>& b) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
    // Runs a chunk in the main state; its errors go to the log like any script error.
    void run(const std::string& chunk) { moon::boot::ScriptClient::mainState()->DoString(chunk, "test"); }
    // Frames, with the workers' polls in between, until the Lua condition holds (or 10 s).
    bool until(const std::string& condition) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (eval("return " + condition) != "true") {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            frame();
        }
        return true;
    }
    // Runs Lua in the main state and returns the string result of the chunk's `return`.
    std::string eval(const std::string& chunk) {
        auto* s = moon::boot::ScriptClient::mainState();
        EXPECT_NE(s, nullptr);
        if (!s) return {};
        s->DoString("EVAL_RESULT = tostring((function() " + chunk + " end)())", "eval");
        s->GetField(LUA_GLOBALSINDEX, "EVAL_RESULT");
        std::string out = s->To<std::string>(-1);
        s->Pop(1);
        return out;
    }
    bool logged(const std::string& part) const {
        for (auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

    std::string root, streaming, persistent;
    std::shared_ptr<moon::engine::VirtualClock> clock;
    std::vector<std::string> lines, errors;
    int listener = 0;
};
