// Pointer input: the hooks on colliders under the pointer, per-frame state, the input file.
#include <string>
#include <vector>

#include "engine/camera.h"
#include "engine/input.h"
#include "engine/physics/collider.h"
#include "engine/screen.h"
#include "engine_fixture.h"

using namespace moon::engine;

namespace {
// The InputTest cases feed pointer, scroll or text events to Input, call frame() and check what
// came of them. Mouse components on box colliders append "object:hook" to this shared list, so one
// comparison checks which hooks ran, on which object and in what order. The fixture empties the
// list and puts a camera at z = -10, facing the boxes near z = 0. The InputScriptTest cases call
// parseInputScript directly, without the fixture.
std::vector<std::string> hooks;

struct Mouse : Component {
    void OnMouseDown() override { hooks.push_back(name() + ":down"); }
    void OnMouseDrag() override { hooks.push_back(name() + ":drag"); }
    void OnMouseUp() override { hooks.push_back(name() + ":up"); }
};
using Hooks = std::vector<std::string>;
}  // namespace

class InputTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        hooks.clear();
        auto* cam = GameObject::Create("camera");
        cam->setPosition({0, 0, -10});
        cam->AddComponent<Camera>();
    }
    // A 2-unit box at x (one unit is 108 pixels on the default screen).
    GameObject* box(const std::string& name, float x, float z = 0) {
        auto* go = GameObject::Create(name);
        go->setPosition({x, 0, z});
        // Reaches 1 unit, or 108 pixels, each way: a box at x = 0 covers about x = 852 to 1068 on
        // the screen.
        go->AddComponent<BoxCollider>()->size = {2, 2, 2};
        go->AddComponent<Mouse>();
        return go;
    }
};

TEST_F(InputTest, PressDragsEachHeldFrameAndReleasesAnywhere) {
    box("a", 0);
    Input::pointerDown(960, 540);
    frame();
    EXPECT_EQ(hooks, (Hooks{"a:down"}));
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    frame();
    Input::pointerMove(10, 10);  // far off the box: still dragging it
    frame();
    EXPECT_FALSE(Input::GetMouseButtonDown(0));
    EXPECT_TRUE(Input::GetMouseButton(0));
    Input::pointerUp(5, 5);
    frame();
    // One hook per frame: down in the first, drag in the next two, up in the fourth, with no extra
    // drag in the frame of the press or release.
    EXPECT_EQ(hooks, (Hooks{"a:down", "a:drag", "a:drag", "a:up"}));
    EXPECT_TRUE(Input::GetMouseButtonUp(0));
    EXPECT_EQ(Input::mousePosition(), (Vector3{5, 5, 0}));
    frame();
    EXPECT_EQ(hooks.size(), 4u);
}

TEST_F(InputTest, WhatAPressHits) {
    struct Case {
        const char* what;
        float x, y;
        Hooks expected;
    };
    const Case cases[] = {
        {"the nearer of two boxes on the ray", 960, 540, {"near:down", "near:up"}},
        {"nothing", 100, 900, {}},
        {"off screen, though the ray would meet a box", -1, 540, {}},
        {"off screen above", 960, 1080, {}},
    };
    // Its front face is 14 units from the camera and the near box's is 8. It is made first, so
    // picking by creation order would fail.
    auto* farBox = box("far", 0, 5);
    auto* nearBox = box("near", 0, -1);
    // Spans x = -10.5 to -8.5 while the screen ends near -8.9 (960 / 108), so the press at pixel
    // -1 would meet it if off-screen points were not refused.
    auto* edge = box("edge", -9.5f);  // reaches past the screen's left edge
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hooks.clear();
        Input::pointerDown(c.x, c.y);
        Input::pointerUp(c.x, c.y);  // same frame: no drag
        frame();
        EXPECT_EQ(hooks, c.expected);
    }
    (void)farBox, (void)nearBox, (void)edge;
}

TEST_F(InputTest, HooksThatDestroyTheirObjectOrThrowEndNothing) {
    struct Destroyer : Component {
        void OnMouseDown() override { Object::Destroy(gameObject()); }
    };
    struct Thrower : Component {
        void OnMouseDown() override { throw std::runtime_error("boom"); }
    };
    auto* a = box("a", 0);
    a->AddComponent<Thrower>();
    a->AddComponent<Destroyer>();
    a->AddComponent<Mouse>();  // after the destroyer: its hook is skipped, the object is gone
    Input::pointerDown(960, 540);
    frame();
    frame();
    Input::pointerUp(960, 540);
    frame();
    // If the throw ended the pass, the object would stay alive, and drag and up entries would
    // follow in the next two frames.
    EXPECT_EQ(hooks, (Hooks{"a:down"}));
}

TEST_F(InputTest, ScrollSumsAndTextJoinsWithinOneFrame) {
    Input::scroll(0, 1);
    Input::scroll(0.5f, 2);
    Input::text("ab");
    Input::text("\"c");
    frame();
    EXPECT_EQ(Input::mouseScrollDelta(), (Vector2{0.5f, 3}));
    EXPECT_EQ(Input::inputString(), "ab\"c");
    frame();
    EXPECT_EQ(Input::mouseScrollDelta(), (Vector2{0, 0}));
    EXPECT_EQ(Input::inputString(), "");
}

TEST_F(InputTest, TimedEventsApplyInTheFrameTheyName) {
    box("a", 0);
    // Frame 3 is listed before frame 1, so the order of the lines must not matter; frames count
    // from 0.
    Input::setScript(parseInputScript("3 up 960 540\n1 down 960 540\n"));
    for (int i = 0; i < 5; ++i) {
        frame();
        hooks.push_back("end of frame " + std::to_string(i));
    }
    EXPECT_EQ(hooks, (Hooks{"end of frame 0", "a:down", "end of frame 1", "a:drag", "end of frame 2", "a:up",
                            "end of frame 3", "end of frame 4"}));
}

TEST(InputScriptTest, ReadsEveryEventKind) {
    auto events = parseInputScript(
        "# a comment\n"
        "\n"
        "  0 down 10 20.5\r\n"
        "1 move -3 4\n"
        "2 up 1e2 0\n"
        "3 scroll 0 -1\n"
        "4 text \"say \\\"hi\\\" \\\\ \"\n"
        "4\ttext \"\"");
    // Eight lines give six events: the comment and the blank line give none, and the last line
    // needs no newline.
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0].action, InputAction::Down);
    EXPECT_EQ(events[0].y, 20.5f);
    EXPECT_EQ(events[1].x, -3);
    EXPECT_EQ(events[2].x, 100);
    EXPECT_EQ(events[3].action, InputAction::Scroll);
    EXPECT_EQ(events[4].text, "say \"hi\" \\ ");
    EXPECT_EQ(events[5].frame, 4);
    EXPECT_EQ(events[5].text, "");
}

TEST(InputScriptTest, NamesTheFirstBadLine) {
    const char* bad[] = {
        "down 1 2",           "-1 down 1 2",       "1.5 down 1 2",      "1 press 1 2",     "1 down 1",
        "1 down 1 2 3",       "1 down x 2",        "1 down nan 2",      "1 down inf 2",    "1 text hi",
        "1 text \"open",      "1 text \"a\" b",    "1 text \"\\n\"",    "99999999999999999999 up 1 2",
    };
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        // The bad line comes third, behind a valid line and a comment, so comments must count
        // towards the line number.
        std::string text = std::string("0 move 1 1\n# fine\n") + line + "\n3 up 0 0\n";
        try {
            parseInputScript(text);
            // Reached only if the parser did not throw; ADD_FAILURE does not end the test, so the
            // remaining lines are still tried.
            ADD_FAILURE() << "accepted";
        } catch (const InputScriptError& e) {
            EXPECT_EQ(e.line, 3);
            EXPECT_NE(std::string(e.what()).find(line), std::string::npos) << e.what();
        }
    }
}
