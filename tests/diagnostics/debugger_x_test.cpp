// The overlay's console as widget-tree dumps: one row per input sequence, then frame-rate
// counting, the master switch, dragging, and bad input.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "diagnostics/overlay_fixture.h"
#include "diagnostics/fps.h"
#include "engine/application.h"
#include "engine/log.h"

using namespace moon::engine;
using moon::diagnostics::DebuggerX;

namespace {

// The console's filter row and message list as text, without rectangles (layout has tests of
// its own in the GUI's test): kind, text, colour and on/off per line.
std::string consoleSummary(const GuiNode& window) {
    std::string out;
    std::function<void(const GuiNode&, int)> walk = [&](const GuiNode& n, int depth) {
        if (n.kind == GuiKind::Button || n.kind == GuiKind::Toggle || n.kind == GuiKind::Label) {
            out.append(size_t(depth) * 2, ' ');
            std::string text;
            for (char ch : n.text) text += ch == '\r' ? std::string("\\r") : ch == '\n' ? std::string("\\n") : std::string(1, ch);
            out += std::string(guiKindName(n.kind)) + " \"" + text + "\" " + Gui::colorName(n.color);
            if (n.kind == GuiKind::Toggle) out += n.on ? " on" : " off";
            out += "\n";
        }
        for (auto& c : n.children) walk(c, depth + (n.kind == GuiKind::ScrollView ? 1 : 0));
    };
    // Skip the top tab row (the first horizontal group).
    bool tabs = true;
    for (auto& c : window.children) {
        if (c.kind == GuiKind::Horizontal && tabs) {
            tabs = false;
            continue;
        }
        walk(c, 0);
    }
    return out;
}

}  // namespace

struct ConsoleCase {
    const char* name;
    std::function<void(OverlayTest&)> steps;  // after the console is open
    const char* shrunkButton;                 // the frame-rate button's colour after Close
    const char* console;
};

TEST_F(OverlayTest, ConsoleRowsCountsColoursFiltersAndSelection) {
    auto pressIn = [](OverlayTest& t, const char* text) { t.press(text); };
    const ConsoleCase cases[] = {
        {"warning then error: yellow, then red", [](OverlayTest& t) {
             logWarning("low disk");
             t.frame();
             logError("socket lost", "at net.lua:3");
             t.frame();
         }, "red",
         "button \"Clear\" white\n"
         "toggle \"Info [0]\" white on\n"
         "toggle \"Warning [1]\" white on\n"
         "toggle \"Error [1]\" white on\n"
         "toggle \"Fatal [0]\" white on\n"
         "  toggle \"\" white off\n"
         "  label \"[Warning] \" yellow\n"
         "  label \"[12:34:56] \" yellow\n"
         "  label \"low disk\" yellow\n"
         "  toggle \"\" white off\n"
         "  label \"[Error] \" red\n"
         "  label \"[12:34:56] \" red\n"
         "  label \"socket lost\" red\n"},
        {"error then warning stays red; Clear empties and whitens", [pressIn](OverlayTest& t) {
             logError("e");
             logWarning("w");
             t.frame();
             pressIn(t, "Clear");
         }, "white",
         "button \"Clear\" white\n"
         "toggle \"Info [0]\" white on\n"
         "toggle \"Warning [0]\" white on\n"
         "toggle \"Error [0]\" white on\n"
         "toggle \"Fatal [0]\" white on\n"},
        {"assertion is Fatal in red and leaves the colour; exception is Error", [](OverlayTest& t) {
             Log::write(LogKind::Assert, "bad index");
             logInfo("hello");
             t.frame();
         }, "white",
         "button \"Clear\" white\n"
         "toggle \"Info [1]\" white on\n"
         "toggle \"Warning [0]\" white on\n"
         "toggle \"Error [0]\" white on\n"
         "toggle \"Fatal [1]\" white on\n"
         "  toggle \"\" white off\n"
         "  label \"[Fatal] \" red\n"
         "  label \"[12:34:56] \" red\n"
         "  label \"bad index\" red\n"
         "  toggle \"\" white off\n"
         "  label \"[Info] \" white\n"
         "  label \"[12:34:56] \" white\n"
         "  label \"hello\" white\n"},
        {"exception is counted and listed as Error", [](OverlayTest& t) {
             logException("boom", "trace");
             t.frame();
         }, "red",
         "button \"Clear\" white\n"
         "toggle \"Info [0]\" white on\n"
         "toggle \"Warning [0]\" white on\n"
         "toggle \"Error [1]\" white on\n"
         "toggle \"Fatal [0]\" white on\n"
         "  toggle \"\" white off\n"
         "  label \"[Error] \" red\n"
         "  label \"[12:34:56] \" red\n"
         "  label \"boom\" red\n"},
        {"the Warning filter hides rows, keeps the count and greys the toggle", [pressIn](OverlayTest& t) {
             logWarning("w1");
             logInfo("i1");
             t.frame();
             pressIn(t, "Warning [1]");
         }, "yellow",
         "button \"Clear\" white\n"
         "toggle \"Info [1]\" white on\n"
         "toggle \"Warning [1]\" gray off\n"
         "toggle \"Error [0]\" white on\n"
         "toggle \"Fatal [0]\" white on\n"
         "  toggle \"\" white off\n"
         "  label \"[Info] \" white\n"
         "  label \"[12:34:56] \" white\n"
         "  label \"i1\" white\n"},
        {"the filter turned on again shows the rows", [pressIn](OverlayTest& t) {
             logWarning("w1");
             t.frame();
             pressIn(t, "Warning [1]");
             pressIn(t, "Warning [1]");
         }, "yellow",
         "button \"Clear\" white\n"
         "toggle \"Info [0]\" white on\n"
         "toggle \"Warning [1]\" white on\n"
         "toggle \"Error [0]\" white on\n"
         "toggle \"Fatal [0]\" white on\n"
         "  toggle \"\" white off\n"
         "  label \"[Warning] \" yellow\n"
         "  label \"[12:34:56] \" yellow\n"
         "  label \"w1\" yellow\n"},
        {"selecting a row shows message and trace in the detail view", [](OverlayTest& t) {
             logInfo("first");
             logError("second", "at a.lua:1");
             t.frame();
             const GuiNode* row = OverlayTest::find("second");
             ASSERT_NE(row, nullptr);
             t.click(row->rect.x - 200, row->rect.y + 5);  // nowhere: nothing selected
             t.frame();
             ASSERT_EQ(OverlayTest::find("second\r\n\r\nat a.lua:1"), nullptr);
             const GuiNode* toggle = nullptr;
             for (auto& h : Gui::tree().children[0].children)
                 if (h.kind == GuiKind::ScrollView && !h.children.empty()) toggle = &h.children[1].children[0];
             ASSERT_NE(toggle, nullptr);
             t.click(toggle->rect.x + 5, toggle->rect.y + 5);
             t.frame();
         }, "red",
         "button \"Clear\" white\n"
         "toggle \"Info [1]\" white on\n"
         "toggle \"Warning [0]\" white on\n"
         "toggle \"Error [1]\" white on\n"
         "toggle \"Fatal [0]\" white on\n"
         "  toggle \"\" white off\n"
         "  label \"[Info] \" white\n"
         "  label \"[12:34:56] \" white\n"
         "  label \"first\" white\n"
         "  toggle \"\" white on\n"
         "  label \"[Error] \" red\n"
         "  label \"[12:34:56] \" red\n"
         "  label \"second\" red\n"
         "  label \"second\\r\\n\\r\\nat a.lua:1\" white\n"},
        {"select then Clear leaves no selection and an empty detail view", [pressIn](OverlayTest& t) {
             logError("only");
             t.frame();
             const GuiNode* list = nullptr;
             for (auto& h : Gui::tree().children[0].children)
                 if (h.kind == GuiKind::ScrollView && !h.children.empty()) list = &h;
             ASSERT_NE(list, nullptr);
             const GuiNode& toggle = list->children[0].children[0];
             t.click(toggle.rect.x + 5, toggle.rect.y + 5);
             t.frame();
             pressIn(t, "Clear");
             logInfo("after");
             t.frame();
         }, "white",
         "button \"Clear\" white\n"
         "toggle \"Info [1]\" white on\n"
         "toggle \"Warning [0]\" white on\n"
         "toggle \"Error [0]\" white on\n"
         "toggle \"Fatal [0]\" white on\n"
         "  toggle \"\" white off\n"
         "  label \"[Info] \" white\n"
         "  label \"[12:34:56] \" white\n"
         "  label \"after\" white\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Log::setConsole(false);
        DebuggerX* d = attach();
        frame();
        press("FPS:0");
        ASSERT_TRUE(d->_expansion);
        c.steps(*this);
        EXPECT_EQ(consoleSummary(Gui::tree().children.at(0)), c.console);
        press("Close");
        const GuiNode* fps = find("FPS:0");
        ASSERT_NE(fps, nullptr) << Gui::dumpTree();
        EXPECT_EQ(Gui::colorName(fps->color), c.shrunkButton);
        Log::setConsole(true);
    }
}

TEST_F(OverlayTest, ShrunkWindowExpandsToTheConsoleAndShrinksBackInPlace) {
    DebuggerX* d = attach();
    frame();
    EXPECT_EQ(Gui::dumpTree(),
              "window 0 [0,0 100x60] \"DEBUGGER\"\n"
              "  drag 0 [0,0 10000x20]\n"
              "  button 1 [4,20 80x30] \"FPS:0\" white\n");
    // Drag by the strip: 300 right, 200 down (the pointer is y up).
    float h = float(Screen::height());
    Input::pointerDown(50, h - 10);
    frame();
    Input::pointerMove(250, h - 110);
    frame();
    Input::pointerUp(350, h - 210);
    frame();
    EXPECT_EQ(d->_windowRect.x, 300);
    EXPECT_EQ(d->_windowRect.y, 200);
    frame();
    press("FPS:0");
    EXPECT_EQ(d->_windowRect.x, 300);
    EXPECT_EQ(d->_windowRect.width, 1200);
    EXPECT_EQ(d->_windowRect.height, 800);
    const GuiNode& w = Gui::tree().children.at(0);
    EXPECT_EQ(w.rect.width, 1200);
    // Tabs 30 high, the selected one white; scroll views 165 and 100 high in the "Box" style.
    EXPECT_EQ(Gui::dump(w.children.at(1)),
              "horizontal 1 [304,220 1192x30]\n"
              "  button 2 [304,220 295x30] \"Console\" white\n"
              "  button 3 [603,220 295x30] \"Information\" gray\n"
              "  button 4 [902,220 295x30] \"Profiler\" gray\n"
              "  button 5 [1201,220 295x30] \"Close\" gray\n");
    EXPECT_EQ(w.children.at(3).rect.height, 165);
    EXPECT_EQ(w.children.at(3).style, "Box");
    EXPECT_EQ(w.children.at(4).rect.height, 100);
    press("Information");
    EXPECT_NE(find("Environmen"), nullptr);
    EXPECT_EQ(Gui::colorName(find("Information")->color), "white");
    press("Profiler");
    EXPECT_NE(find("总体"), nullptr);
    press("内存");
    EXPECT_NE(find("AnimitionClip"), nullptr);
    EXPECT_EQ(Gui::colorName(find("ALL")->color), "white");
    EXPECT_EQ(Gui::colorName(find("Componet")->color), "gray");
    press("Close");
    EXPECT_FALSE(d->_expansion);
    EXPECT_EQ(d->_windowRect.x, 300);
    EXPECT_EQ(d->_windowRect.y, 200);
    EXPECT_EQ(d->_windowRect.width, 100);
    EXPECT_EQ(d->_windowRect.height, 60);
    EXPECT_NE(find("FPS:0"), nullptr);
}

TEST_F(OverlayTest, FrameRateIsFramesOverElapsedRealTimeTruncated) {
    DebuggerX* d = attach();
    // 45 frames in 1.5 s: 44 short ones (all before the first full second), one long one.
    for (int i = 0; i < 44; ++i) frame(1.0 / 64);
    EXPECT_EQ(d->_fps, 0);
    frame(52.0 / 64);
    EXPECT_EQ(d->_fps, 30);
    EXPECT_EQ(d->_frameNumber, 0);
    // Then 4 frames in exactly 1.0 s read 4: the update comes on the frame that reaches it.
    for (int i = 0; i < 3; ++i) frame(0.25);
    EXPECT_EQ(d->_fps, 30);
    frame(0.25);
    EXPECT_EQ(d->_fps, 4);
    frame(1.0 / 64);
    EXPECT_NE(find("FPS:4"), nullptr) << Gui::dumpTree();
}

TEST_F(OverlayTest, WithDebuggingOffNothingIsCapturedOrDrawn) {
    Log::setConsole(false);
    DebuggerX* d = attach(false);
    logError("ignored");
    frame(2);
    frame(2);
    Log::setConsole(true);
    EXPECT_TRUE(d->_logInformations.empty());
    EXPECT_EQ(d->_errorLogCount, 0);
    EXPECT_EQ(d->_fps, 0);
    EXPECT_EQ(Gui::dumpTree(), "");
}

TEST_F(OverlayTest, BadInputNeverBreaksTheConsole) {
    Log::setConsole(false);
    DebuggerX* d = attach();
    std::string huge(1 << 20, 'x');
    std::string nul("a\0b", 3);
    logInfo(huge);
    logInfo(nul);
    logInfo("\xff\xfe bad utf-8 \xc3");
    frame();
    EXPECT_EQ(d->_infoLogCount, 3);
    press("FPS:0");
    // Clicks and drags off the window and off the screen do nothing.
    float h = float(Screen::height());
    click(-50, -50);
    click(5000, 5000);
    Input::pointerDown(1300, h - 10);  // beside the window, level with its strip
    Input::pointerMove(1500, h - 500);
    Input::pointerUp(1500, h - 500);
    frame();
    frame();
    EXPECT_EQ(d->_windowRect.x, 0);
    EXPECT_EQ(d->_windowRect.y, 0);
    EXPECT_TRUE(d->_expansion);
    std::string dump = Gui::dumpTree();
    EXPECT_NE(dump.find("a\\x00b"), std::string::npos);
    // A long capture while shrunk: every line kept and counted (drawing the expanded list of
    // all of them is the benchmark's business).
    press("Close");
    for (int i = 0; i < 100000; ++i) logInfo("line");
    frame();
    EXPECT_EQ(d->_infoLogCount, 100003);
    EXPECT_EQ(d->_logInformations.size(), 100003u);
    EXPECT_NE(find("FPS:0"), nullptr);
    Log::setConsole(true);
}

TEST_F(OverlayTest, DestroyedOverlayStopsListening) {
    Log::setConsole(false);
    DebuggerX* d = attach();
    logInfo("one");
    EXPECT_EQ(d->_infoLogCount, 1);
    Object::Destroy(d->gameObject());
    frame();
    logInfo("two");  // would reach a freed overlay if it were still subscribed (ASan)
    frame();
    Log::setConsole(true);
}

TEST_F(OverlayTest, FpsLabelShowsTheShortestFloatAtTheTopMiddle) {
    struct Row {
        int frames;      // counted from the frame Start ran in
        double seconds;  // real time they cover
        const char* text;
    };
    const Row rows[] = {
        {100, 1.2, "FPS:83.333336"},
        {30, 1.0, "FPS:30"},
        {65, 1.25, "FPS:52"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        TearDown();
        SetUp();
        Application::setTargetFrameRate(0);
        Screen::setSize(1001, 600);
        auto* fps = GameObject::Create("fps")->AddComponent<moon::diagnostics::FPS>();
        EXPECT_EQ(Application::targetFrameRate(), 100);
        // The Start frame (at real time 0) counts as the first; short frames follow, then one
        // that lands on the row's time, below the one-second mark until then.
        frame(0);
        for (int i = 1; i < r.frames - 1; ++i) frame(1.0 / 128);
        EXPECT_EQ(fps->str, "");
        frame(r.seconds - (r.frames - 2) / 128.0);
        EXPECT_EQ(fps->str, r.text);
        frame(1.0 / 128);
        EXPECT_EQ(Gui::dumpTree(), std::string("label 0 [500,0 100x100] \"") + r.text + "\" white\n");
    }
}

TEST_F(OverlayTest, ListenersThatLogReachTheConsoleWithoutLooping) {
    Log::setConsole(false);
    DebuggerX* d = attach();
    std::vector<std::string> sink;
    // An ordinary listener that answers each line with one of its own: the overlay captures
    // both, the answer after the line it answers.
    int echo = Log::addListener([](std::string_view text, std::string_view, LogKind) {
        if (!text.starts_with("seen: ")) logInfo("seen: " + std::string(text));
    });
    // A main-thread listener that logs: its lines reach the sinks but no main-thread listener,
    // so neither it nor the overlay sees them (no feedback).
    int mainEcho = Log::addMainThreadListener([](std::string_view text, std::string_view, LogKind) {
        if (!text.starts_with("main: ")) logWarning("main: " + std::string(text));
    });
    int collect = Log::addListener([&](std::string_view text, std::string_view, LogKind) { sink.emplace_back(text); });
    logError("disk full");
    frame();
    Log::removeListener(echo);
    Log::removeListener(collect);
    Log::removeMainThreadListener(mainEcho);
    Log::setConsole(true);
    ASSERT_EQ(d->_logInformations.size(), 2u);
    EXPECT_EQ(d->_logInformations[0].message, "disk full");
    EXPECT_EQ(d->_logInformations[1].message, "seen: disk full");
    EXPECT_EQ(d->_warningLogCount, 0);
    EXPECT_NE(std::find(sink.begin(), sink.end(), "main: disk full"), sink.end());
}

// A list far longer than its view: every row that shows any part of itself in the view is
// declared in its place with its control numbers, the others only take their room, and
// scrolling to either end, filtering and clicking behave as with every row declared.
TEST_F(OverlayTest, ALongListDeclaresTheRowsInViewInTheirPlaces) {
    Log::setConsole(false);
    DebuggerX* d = attach();
    for (int i = 0; i < 300; ++i) {
        if (i % 3 == 2) logWarning("m" + std::to_string(i));
        else logInfo("m" + std::to_string(i));
    }
    frame();
    press("FPS:0");
    const float pitch = Gui::kLineHeight + Gui::kSpacing;
    auto list = [] { return &Gui::tree().children.at(0).children.at(3); };
    // shownTexts: the messages the filters let through, in order.
    auto check = [&](const std::vector<std::string>& shownTexts, const char* where) {
        SCOPED_TRACE(where);
        const GuiNode& l = *list();
        const float top = l.rect.y + Gui::kPadding - l.scroll.y;
        EXPECT_EQ(l.contentHeight, float(shownTexts.size()) * pitch - Gui::kSpacing);
        std::vector<bool> declared(shownTexts.size());
        size_t rows = 0;
        float room = 0;
        for (const GuiNode& c : l.children) {
            if (c.kind == GuiKind::Space) {
                room += c.rect.height + Gui::kSpacing;
                continue;
            }
            ASSERT_EQ(c.kind, GuiKind::Horizontal);
            ASSERT_EQ(c.children.size(), 5u);
            const size_t r = size_t(std::find(shownTexts.begin(), shownTexts.end(), c.children[3].text) - shownTexts.begin());
            ASSERT_LT(r, shownTexts.size()) << c.children[3].text;
            declared[r] = true;
            ++rows;
            EXPECT_EQ(c.rect.y, top + float(r) * pitch) << c.children[3].text;
            EXPECT_EQ(c.id, l.id + 1 + int(r) * 6) << c.children[3].text;
        }
        EXPECT_LT(rows, 20u);
        EXPECT_EQ(room + float(rows) * pitch, float(shownTexts.size()) * pitch);
        for (size_t r = 0; r < shownTexts.size(); ++r) {
            const float y = top + float(r) * pitch;
            const bool inView = y < l.rect.y + l.rect.height && y + Gui::kLineHeight > l.rect.y;
            EXPECT_TRUE(declared[r] || !inView) << shownTexts[r];
        }
        // The detail view keeps the number it has with every row declared.
        EXPECT_EQ(Gui::tree().children.at(0).children.at(4).id, l.id + 1 + int(shownTexts.size()) * 6);
    };
    std::vector<std::string> all, infos;
    for (int i = 0; i < 300; ++i) {
        all.push_back("m" + std::to_string(i));
        if (i % 3 != 2) infos.push_back(all.back());
    }
    check(all, "top");
    auto scrollList = [&](float units) {
        const GuiNode& l = *list();
        Input::pointerMove(l.rect.x + 50, float(Screen::height()) - (l.rect.y + 50));
        Input::scroll(0, units);
        frame();
        frame();
    };
    scrollList(-7);  // 140 pixels: rows cut at both edges
    EXPECT_EQ(d->_scrollLogView.y, 140);
    check(all, "140 down");
    scrollList(-1000);
    const float end = 300 * pitch - Gui::kSpacing + 2 * Gui::kPadding - 165;
    EXPECT_EQ(d->_scrollLogView.y, end);
    check(all, "end");
    const GuiNode* last = find("m299");
    ASSERT_NE(last, nullptr);
    EXPECT_LE(last->rect.y + last->rect.height, list()->rect.y + list()->rect.height);
    press("Warning [100]");
    check(infos, "warnings filtered out");
    press("Warning [100]");
    scrollList(1000);
    EXPECT_EQ(d->_scrollLogView.y, 0);
    check(all, "back at the top");
    ASSERT_NE(find("m0"), nullptr);
    // A click on a row and a scroll far down in the same frame: the row clicked is selected.
    const GuiNode* row2 = find("m2");
    ASSERT_NE(row2, nullptr);
    const GuiNode& toggle = list()->children.at(2).children.at(0);
    const float h = float(Screen::height());
    Input::pointerDown(toggle.rect.x + 5, h - (toggle.rect.y + 5));
    Input::pointerUp(toggle.rect.x + 5, h - (toggle.rect.y + 5));
    Input::scroll(0, -100);
    frame();
    EXPECT_EQ(d->_currentLogIndex, 2);
    frame();
    EXPECT_NE(find("m2\r\n\r\n"), nullptr);
    check(all, "after the click");
    Log::setConsole(true);
}
