// Shared set-up for engine tests: a fresh world, scene list and virtual clock per test.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "engine/application.h"
#include "engine/player_loop.h"
#include "engine/resources.h"
#include "engine/scene.h"
#include "engine/screen.h"
#include "engine/task.h"
#include "engine/time.h"

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        moon::engine::PlayerLoop::shutdown();
        moon::engine::SceneManager::clearScenes();
        moon::engine::Resources::clear();
        moon::engine::Application::resetQuit();
        moon::engine::Screen::reset();
        clock = std::make_shared<moon::engine::VirtualClock>();
        moon::engine::PlayerLoop::reset(clock);
    }
    void TearDown() override { moon::engine::PlayerLoop::shutdown(); }
    // Advances virtual time and runs one frame.
    void frame(double dt = 1.0 / 60) {
        clock->advance(dt);
        moon::engine::PlayerLoop::runFrame();
    }
    std::shared_ptr<moon::engine::VirtualClock> clock;
};
