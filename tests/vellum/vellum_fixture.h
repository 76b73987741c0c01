// Shared set-up for binding-layer tests: a fresh engine world on a virtual clock, a fresh
// script state, captured log lines, and helpers that run script text and read results.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/bind/engine_bind.h"
#include "engine/log.h"
#include "engine/player_loop.h"
#include "engine/scene.h"
#include "engine/time.h"
#include "vellum/registry.h"
#include "vellum/script_locator.h"
#include "vellum/state.h"

class VellumTest : public ::testing::Test {
protected:
    void SetUp() override {
        moon::engine::PlayerLoop::shutdown();
        moon::engine::SceneManager::clearScenes();
        clock = std::make_shared<moon::engine::VirtualClock>();
        moon::engine::PlayerLoop::reset(clock);
        moon::vellum::ScriptLocator::resetForTests();
        moon::engine::Log::setConsole(false);
        listener = moon::engine::Log::addListener(
            [this](std::string_view text, std::string_view, moon::engine::LogKind kind) {
                logs.push_back({std::string(text), kind});
            });
        state = std::make_unique<moon::vellum::ScriptState>();
        moon::engine::bindEngineObjects(state->registry());
    }
    void TearDown() override {
        state.reset();
        moon::engine::Log::removeListener(listener);
        moon::engine::PlayerLoop::shutdown();
        moon::vellum::ScriptLocator::resetForTests();
    }

    // Serves the layer's script library from the source tree (as installed under
    // src/Vellum/Lua/), then extra in-memory files; opens the waits and starts the state.
    void startLayer() {
        moon::vellum::ScriptLocator::Instance().ReadFileProxy = [this](const std::string& name, int& size) {
            if (auto it = memoryFiles.find(name); it != memoryFiles.end()) {
                auto b = std::make_shared<std::vector<uint8_t>>(it->second.begin(), it->second.end());
                size = int(b->size());
                return b;
            }
            std::string path = std::string(MOON_SOURCE_DIR) + "/scripts/Vellum/" + name;
            auto bytes = moon::vellum::ScriptLocator::Instance().readDisk(path, size);
            return bytes;
        };
        state->OpenWaits();
        state->Start();
    }

    void frame(double dt = 1.0 / 60) {
        clock->advance(dt);
        moon::engine::PlayerLoop::runFrame();
    }

    // Runs chunk; throws ScriptError on failure.
    void run(const std::string& chunk) { state->DoString(chunk, "test"); }

    // Evaluates `return <expr>` and converts the result.
    template <typename T>
    T eval(const std::string& expr) {
        lua_State* L = state->L();
        int top = lua_gettop(L);
        if (luaL_loadstring(L, ("return " + expr).c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            std::string err = lua_tostring(L, -1);
            lua_settop(L, top);
            throw std::runtime_error(err);
        }
        T v = state->To<T>(-1);
        lua_settop(L, top);
        return v;
    }

    // The error message of a failing chunk, as pcall reports it ("" when it succeeds).
    std::string errorOf(const std::string& chunk) {
        return eval<std::string>("select(2, pcall(function() " + chunk + " end)) or ''");
    }

    bool logged(const std::string& text) const {
        for (auto& l : logs)
            if (l.text == text) return true;
        return false;
    }

    struct Line {
        std::string text;
        moon::engine::LogKind kind;
    };
    std::vector<Line> logs;
    std::map<std::string, std::string> memoryFiles;
    int listener = 0;
    std::shared_ptr<moon::engine::VirtualClock> clock;
    std::unique_ptr<moon::vellum::ScriptState> state;
};
