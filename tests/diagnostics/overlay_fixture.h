// An overlay on a fresh engine with a fixed wall clock, and pointer helpers in GUI space.
#pragma once

#include <string>
#include <string_view>

#include "diagnostics/debugger_x.h"
#include "engine/engine_fixture.h"
#include "engine/gui/gui.h"
#include "engine/input.h"
#include "engine/screen.h"
#include "engine/wall_clock.h"

class OverlayTest : public EngineTest {
public:
    using EngineTest::frame;

protected:
    void SetUp() override {
        EngineTest::SetUp();
        std::tm t{};
        t.tm_year = 2026 - 1900;
        t.tm_mon = 11;
        t.tm_mday = 23;
        t.tm_hour = 12;
        t.tm_min = 34;
        t.tm_sec = 56;
        moon::engine::WallClock::fix(t);
    }
    void TearDown() override {
        EngineTest::TearDown();
        moon::engine::WallClock::fix(std::nullopt);
    }
public:
    moon::diagnostics::DebuggerX* attach(bool allow = true) {
        return moon::engine::GameObject::Create("LogView")->AddComponent<moon::diagnostics::DebuggerX>(allow);
    }
    // The first node of the last pass whose text is exactly text (depth first), or none.
    static const moon::engine::GuiNode* find(std::string_view text, const moon::engine::GuiNode* from = nullptr) {
        const auto& n = from ? *from : moon::engine::Gui::tree();
        if (n.text == text && n.kind != moon::engine::GuiKind::Root) return &n;
        for (const auto& c : n.children)
            if (const auto* hit = find(text, &c)) return hit;
        return nullptr;
    }
    // Press and release at a GUI point (y down); the next frame's pass sees both.
    void click(float x, float y) {
        float h = float(moon::engine::Screen::height());
        moon::engine::Input::pointerDown(x, h - y);
        moon::engine::Input::pointerUp(x, h - y);
        frame();
    }
    // Clicks the middle of the control with that text, then lets one more pass draw the result.
    void press(std::string_view text) {
        const auto* n = find(text);
        ASSERT_NE(n, nullptr) << "no control \"" << text << "\" in\n" << moon::engine::Gui::dumpTree();
        click(n->rect.x + n->rect.width / 2, n->rect.y + n->rect.height / 2);
        frame();
    }
};
