// The immediate-mode GUI stand-in driven through the player loop with injected pointer events,
// compared as widget-tree dumps; and the log's main-thread listeners.
#include <functional>
#include <thread>

#include "engine/engine_fixture.h"
#include "engine/gui/gui.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/object.h"

using namespace moon::engine;

namespace {

// A component whose OnGUI runs whatever the test puts in it.
class Panel : public Component {
public:
    std::function<void()> gui;
    void OnGUI() override {
        // Calling an empty std::function would throw, so a panel with nothing assigned draws
        // nothing.
        if (gui) gui();
    }
};

class GuiTest : public EngineTest {
protected:
    Panel* panel() { return GameObject::Create("panel")->AddComponent<Panel>(); }
    // GUI space (y down) to the pointer's (y up).
    static float up(float y) { return float(Screen::height()) - y; }
};

TEST_F(GuiTest, LayoutRecordsKindsRectsTextsColoursAndStyles) {
    auto* p = panel();
    p->gui = [] {
        Gui::Window(7, {10, 10, 300, 200}, [](int) {
            Gui::BeginHorizontal();
            Gui::Label("<b>ab</b>");
            Gui::FlexibleSpace();
            Gui::setContentColor(Gui::kRed);
            Gui::Button("中文", {Gui::Width(50)});
            Gui::EndHorizontal();
            Gui::setContentColor(Gui::kGray);
            Gui::BeginVertical("box");
            Gui::Toggle(true, "t");
            Gui::EndVertical();
        }, "W");
    };
    frame();
    // The content is 4 in from each side: 300 - 8 = 292. Tags take no width, so the label is two
    // narrow characters, 16. With gaps of 4, the flexible space runs from 34 to 252, its 218
    // pushing the 50 wide button to the right edge. The box style pads its content by 4 on each
    // side, hence the toggle at 18 with a width of 284.
    EXPECT_EQ(Gui::dumpTree(),
              "window 7 [10,10 300x200] \"W\"\n"
              "  horizontal 0 [14,30 292x20]\n"
              "    label 1 [14,30 16x20] \"<b>ab</b>\" white\n"
              "    flexible 2 [34,30 218x0]\n"
              "    button 3 [256,30 50x20] \"中文\" red\n"
              "  vertical 4 [14,54 292x28] style=box\n"
              "    toggle 5 [18,58 284x20] \"t\" gray on\n");
    EXPECT_EQ(Gui::textWidth("中文"), 2 * Gui::kWideWidth);
    EXPECT_EQ(Gui::textWidth("<color=yellow>x</color>"), Gui::kNarrowWidth);
    // A byte that is not valid UTF-8 counts as one narrow character.
    EXPECT_EQ(Gui::textWidth("\xff"), Gui::kNarrowWidth);
}

// Space is room along its group's direction; skipped controls keep the numbers of the controls
// after them, so a click on one of those still reaches it.
TEST_F(GuiTest, SpaceTakesRoomAndSkippedControlsKeepTheNumbersAfterThem) {
    auto* p = panel();
    int clicks = 0;
    p->gui = [&] {
        Gui::Window(0, {0, 0, 200, 200}, [&](int) {
            Gui::Space(30);
            // The space is control 0 and the five skipped numbers are 1 to 5, so the horizontal
            // group becomes 6.
            Gui::skipControls(5);
            Gui::BeginHorizontal();
            Gui::Space(12);
            Gui::Label("a");
            Gui::EndHorizontal();
            // A negative count changes nothing: the label is 8 and the button after it still gets
            // 9.
            Gui::skipControls(-3);
            if (Gui::Button("go")) ++clicks;
        }, "");
    };
    frame();
    EXPECT_EQ(Gui::dumpTree(),
              "window 0 [0,0 200x200] \"\"\n"
              "  space 0 [4,20 192x30]\n"
              "  horizontal 6 [4,54 192x20]\n"
              "    space 7 [4,54 12x0]\n"
              "    label 8 [20,54 8x20] \"a\" white\n"
              "  button 9 [4,78 192x20] \"go\" white\n");
    // The button spans y 78 to 98, so 85 is on it. Press and release are both queued before one
    // frame and must still make a click.
    Input::pointerDown(50, up(85));
    Input::pointerUp(50, up(85));
    frame();
    EXPECT_EQ(clicks, 1);
}

TEST_F(GuiTest, ButtonsActOnAReleaseOverThePressedControlOnly) {
    auto* p = panel();
    int clicks = 0;
    bool on = false;
    p->gui = [&] {
        Gui::Window(0, {0, 0, 200, 100}, [&](int) {
            if (Gui::Button("go")) ++clicks;
            on = Gui::Toggle(on, "t");
        }, "");
    };
    // A first frame lays the controls out before any pointer event arrives.
    frame();
    struct Row {
        const char* name;
        float downY, upY;
        int clicks;
        bool on;
    };
    // Button rows at y 20..40, toggle at 44..64.
    const Row rows[] = {
        {"press and release on the button", 30, 30, 1, false},
        {"press on the button, release off it", 30, 90, 0, false},
        {"press off, release on the button", 90, 30, 0, false},
        {"toggle flips", 50, 50, 0, true},
        {"press outside the screen", -40, 30, 0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Both results are reset so that no row depends on the one before it.
        clicks = 0;
        on = false;
        Input::pointerDown(20, up(r.downY));
        Input::pointerUp(20, up(r.upY));
        frame();
        EXPECT_EQ(clicks, r.clicks);
        EXPECT_EQ(on, r.on);
    }
    // A press held over several frames still clicks at its release.
    clicks = 0;
    Input::pointerDown(20, up(30));
    frame();
    frame();
    EXPECT_EQ(clicks, 0);
    // The release is one pixel away from the press. Only the control under the pointer matters,
    // not the exact point.
    Input::pointerUp(20, up(31));
    frame();
    EXPECT_EQ(clicks, 1);
}

TEST_F(GuiTest, ScrollViewsKeepTheCallersPositionWithinTheContent) {
    auto* p = panel();
    Vector2 pos;
    p->gui = [&] {
        Gui::Window(0, {0, 0, 200, 300}, [&](int) {
            // The caller owns the position: it goes in, and the scrolled and clamped value comes
            // back to be stored for the next pass.
            pos = Gui::BeginScrollView(pos, "Box", {Gui::Height(50)});
            for (int i = 0; i < 10; ++i) Gui::Label("row");
            Gui::EndScrollView();
        }, "");
    };
    frame();
    frame();
    // Places the pointer inside the view, which covers y 20 to 70 of the window.
    Input::pointerMove(50, up(40));
    Input::scroll(0, -1);  // down one step
    frame();
    EXPECT_EQ(pos.y, Gui::kScrollStep);
    // Content 10 rows: 10 * 20 + 9 * 4 = 236, box padding 8, view 50: at most 194.
    Input::scroll(0, -100);
    frame();
    EXPECT_EQ(pos.y, 194);
    // Scrolling far past the top stops at 0 and does not go negative.
    Input::scroll(0, 100);
    frame();
    EXPECT_EQ(pos.y, 0);
    EXPECT_NE(Gui::dumpTree().find("scroll=0,0"), std::string::npos);
}

TEST_F(GuiTest, TypingGoesToTheFocusedField) {
    auto* p = panel();
    std::string a = "ab", b;
    p->gui = [&] {
        Gui::Window(0, {0, 0, 200, 100}, [&](int) {
            // Each pass the field takes the current text and returns the edited one, so the caller
            // has to store the result.
            a = Gui::TextField(a);
            b = Gui::TextField(b);
        }, "");
    };
    frame();
    Input::text("lost");  // nothing focused yet
    frame();
    // The first field covers y 20 to 40, so this click focuses it. The text sent earlier must be
    // dropped, not delivered once a field has focus.
    Input::pointerDown(20, up(30));
    Input::pointerUp(20, up(30));
    frame();
    Input::text("c\xe4\xb8\xad");
    frame();
    EXPECT_EQ(a, "abc中");
    // The first backspace removes 中 as a whole, though it is three bytes, and the second removes
    // the c. That leaves "ab" for the x to follow.
    Input::text("\b\bx");
    frame();
    EXPECT_EQ(a, "abx");
    EXPECT_EQ(b, "");
}

TEST_F(GuiTest, MisuseIsContainedAndTheNextPassIsWhole) {
    auto* p = panel();
    p->gui = [] {
        // The horizontal group is still open when its window ends, which has to be reported as an
        // error.
        Gui::Window(0, {0, 0, 10, 10}, [](int) { Gui::BeginHorizontal(); }, "");
    };
    // The errors below are expected, so they are kept off the console and counted by a listener
    // instead.
    Log::setConsole(false);
    int errors = 0;
    int h = Log::addListener([&](std::string_view, std::string_view, LogKind k) { errors += k == LogKind::Error; });
    frame();
    p->gui = [] { Gui::Label("outside"); };
    frame();
    Log::removeListener(h);
    Log::setConsole(true);
    EXPECT_EQ(errors, 2);
    p->gui = [] { Gui::Window(1, {0, 0, 10, 10}, [](int) { Gui::Label("x"); }, "ok"); };
    frame();
    // One child means nothing from the two faulty passes was carried over into this tree.
    EXPECT_EQ(Gui::tree().children.size(), 1u);
}

TEST_F(GuiTest, MainThreadListenersSeeOneOrderAndNoFeedback) {
    Log::setConsole(false);
    std::vector<std::string> seen;
    int h = Log::addMainThreadListener([&](std::string_view text, std::string_view, LogKind) {
        seen.emplace_back(text);
        // If this line came back to the listener, it would appear in the list compared at the end.
        if (text == "echo") logInfo("from the listener");  // reaches sinks, not this listener
    });
    // Joining at once makes sure the worker's line is already queued when the count is read.
    std::thread([] { logInfo("worker 1"); }).join();
    EXPECT_EQ(Log::queuedCount(), 1u);
    // Logging on the main thread first delivers what the workers queued, so "worker 1" comes
    // before "main 1" without waiting for a frame.
    logInfo("main 1");  // older worker lines first
    std::thread([] { logInfo("worker 2"); }).join();
    logInfo("echo");
    frame();
    Log::removeMainThreadListener(h);
    // With the listener removed, this line must neither reach the list nor stay behind in the
    // queue.
    std::thread([] { logInfo("worker 3"); }).join();
    frame();
    Log::setConsole(true);
    EXPECT_EQ(seen, (std::vector<std::string>{"worker 1", "main 1", "worker 2", "echo"}));
    EXPECT_EQ(Log::queuedCount(), 0u);
}

}  // namespace
