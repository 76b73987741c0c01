// Presentation tests: a fresh engine, a canvas over a 320 × 320 screen, the log, and pictures
// taken as screenshots and read back by ImageMagick.
#pragma once

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/engine_fixture.h"
#include "engine/image_probe.h"
#include "engine/log.h"
#include "engine/raster/screenshot.h"
#include "engine/ui/canvas.h"

// Gives a presentation test its engine, one Canvas object to hang elements under, and a log
// listener that parts errors from other lines. A derived SetUp has to call this one before it uses
// canvas. shoot() then drives a frame and returns it as a picture whose pixels can be compared,
// while count() finds whole log lines by exact text.
class PresentationTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        moon::engine::Screenshot::reset();
        moon::engine::Screen::setSize(320, 320);
        // The process id keeps test processes that run side by side from deleting each other's
        // pictures in TearDown.
        dir = std::filesystem::temp_directory_path() / ("moon-presentation-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        // The listener captures this, so TearDown removes it before the fixture goes; a later log
        // line would otherwise write into dead vectors.
        listener = moon::engine::Log::addListener([this](std::string_view text, std::string_view, moon::engine::LogKind kind) {
            (kind == moon::engine::LogKind::Error ? errors : lines).emplace_back(text);
        });
        canvas = moon::engine::GameObject::Create("Canvas");
        canvas->AddComponent<moon::engine::Canvas>();
    }
    void TearDown() override {
        moon::engine::Log::removeListener(listener);
        moon::engine::Screenshot::reset();
        std::filesystem::remove_all(dir);
        EngineTest::TearDown();
    }
    // A screenshot after the next frame, checked by pngcheck and read back by ImageMagick.
    moon::test::Picture shoot(const std::string& name) {
        std::string path = (dir / name).string();
        moon::engine::Screenshot::request(path);
        frame();
        EXPECT_EQ(moon::engine::Screenshot::finish(), "");
        EXPECT_NE(moon::test::runCommand("pngcheck '" + path + "'").find("OK"), std::string::npos);
        return moon::test::readPicture(path);
    }
    int count(const std::vector<std::string>& in, const std::string& text) const {
        int n = 0;
        for (auto& l : in) n += l == text;
        return n;
    }

    moon::engine::GameObject* canvas = nullptr;
    std::filesystem::path dir;
    std::vector<std::string> lines, errors;
    int listener = 0;
};
