// The user interface: graphic hits in draw order, event delivery to the nearest handler,
// event trigger entries.
#include <string>
#include <vector>

#include "engine/camera.h"
#include "engine/input.h"
#include "engine/physics/collider.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/event_trigger.h"
#include "engine/ui/graphic.h"
#include "engine/ui/graphic_raycaster.h"
#include "engine/ui/physics_raycaster.h"
#include "engine_fixture.h"

using namespace moon::engine;

namespace {
// Feeds pointer input to a scene with an event system and one canvas, then checks which object
// received which event and in what order. element builds the rectangles, and listen attaches
// triggers that append "name:kind" to this shared list. Input calls are followed by frame(), which
// delivers the events, so a test moves the pointer, steps, compares the list and clears it for the
// next stage. hitsAt skips events and asks the raycaster directly.
std::vector<std::string> got;
using Got = std::vector<std::string>;

const char* kindName(EventTriggerType k) {
    // Indexed by the enum's numeric value, so this order must match the enumerators 0 to 7; a
    // higher value reads "other".
    static const char* names[] = {"enter", "exit", "down", "up", "click", "drag", "drop", "scroll"};
    int i = int(k);
    return i < 8 ? names[i] : "other";
}
}  // namespace

class UiTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The list outlives each test, so entries from the previous one have to go.
        got.clear();
        GameObject::Create("EventSystem")->AddComponent<EventSystem>();
        canvas = GameObject::Create("Canvas");
        canvas->AddComponent<Canvas>();
        raycaster = canvas->AddComponent<GraphicRaycaster>();
    }
    // The rect and the graphic make the object hittable; passing false for target keeps it drawn
    // but out of raycasts.
    GameObject* element(const std::string& name, GameObject* parent, Rect r, bool target = true) {
        auto* go = GameObject::Create(name);
        go->setParent(parent);
        go->AddComponent<RectTransform>()->rect = r;
        go->AddComponent<Graphic>()->raycastTarget = target;
        return go;
    }
    // An event trigger recording every dispatched kind.
    EventTrigger* listen(GameObject* go) {
        auto* t = go->AddComponent<EventTrigger>();
        // Covers the same eight kinds that kindName can name.
        for (int k = 0; k < 8; ++k) {
            auto e = std::make_shared<EventTrigger::Entry>();
            e->eventID = EventTriggerType(k);
            std::string who = go->name();
            // The name and kind are captured by value because both locals are gone by the time an
            // event arrives.
            e->callback->AddListener([who, k](std::shared_ptr<BaseEventData>) {
                got.push_back(who + ":" + kindName(EventTriggerType(k)));
            });
            t->addTrigger(e);
        }
        return t;
    }
    // The names come back in the raycaster's own order, front first.
    std::vector<std::string> hitsAt(float x, float y) {
        PointerEventData d;
        d.position = {x, y};
        std::vector<RaycastResult> out;
        raycaster->Raycast(d, out);
        std::vector<std::string> names;
        for (auto& r : out) names.push_back(r.gameObject.get()->name());
        return names;
    }
    GameObject* canvas = nullptr;
    GraphicRaycaster* raycaster = nullptr;
};

TEST_F(UiTest, RaycasterHitsActiveTargetsFrontFirst) {
    auto* panel = element("panel", canvas, {0, 0, 500, 500});
    auto* button = element("button", panel, {100, 100, 100, 100});
    // Lies over the button's corner but is no raycast target, so (120, 120) must not list it.
    element("label", button, {100, 100, 50, 50}, false);
    auto* hidden = element("hidden", panel, {0, 0, 500, 500});
    hidden->SetActive(false);
    element("cover", canvas, {150, 150, 10, 10});  // later sibling of the panel: in front
    auto* off = element("off", panel, {0, 0, 500, 500});
    // A disabled graphic on an active object, next to the inactive object above: both cover the
    // whole panel and neither may be hit.
    off->GetComponent<Graphic>()->setEnabled(false);

    struct Case {
        float x, y;
        std::vector<std::string> hits;
    };
    // At (155, 155) the cover spans 150 to 160, the button 100 to 200 and the panel 0 to 500, so
    // all three are hit, the last drawn first.
    const Case cases[] = {
        {155, 155, {"cover", "button", "panel"}},
        {120, 120, {"button", "panel"}},
        {200, 200, {"button", "panel"}},  // edges belong to the rect
        {400, 400, {"panel"}},
        {600, 100, {}},
        {-1, 10, {}},  // off screen
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(hitsAt(c.x, c.y), c.hits);
    }
}

TEST_F(UiTest, RaycastingReusesTheCallersList) {
    for (int i = 0; i < 50; ++i) element("g" + std::to_string(i), canvas, {0, 0, 100, 100});
    PointerEventData d;
    d.position = {50, 50};
    std::vector<RaycastResult> out;
    raycaster->Raycast(d, out);
    ASSERT_EQ(out.size(), 50u);
    const RaycastResult* before = out.data();
    // clear() keeps the vector's storage, so an unchanged data pointer shows the second raycast
    // filled the same buffer and did not swap in or grow a new one.
    out.clear();
    raycaster->Raycast(d, out);
    EXPECT_EQ(out.data(), before);
    // Later siblings are in front, so the last of the 50 leads the list.
    EXPECT_EQ(out.front().gameObject.get()->name(), "g49");
}

TEST_F(UiTest, PointerEventsGoToTheNearestHandlerUpTheParents) {
    auto* panel = element("panel", canvas, {0, 0, 500, 500});
    element("icon", panel, {100, 100, 100, 100});  // no handler of its own
    auto* other = element("other", canvas, {600, 0, 100, 100});
    listen(panel);
    listen(other);

    // The pointer is over the icon, which has no trigger, so its parent gets the event.
    Input::pointerMove(150, 150);
    frame();
    EXPECT_EQ(got, (Got{"panel:enter"}));
    got.clear();
    Input::pointerDown(150, 150);
    frame();
    frame();  // held, not moved: no drag
    Input::pointerMove(160, 150);
    frame();
    Input::pointerUp(160, 150);
    frame();
    // Released over the object that was pressed, so a click follows the up. The pointer also moved
    // while held, which makes the release a drop on that same panel.
    EXPECT_EQ(got, (Got{"panel:down", "panel:drag", "panel:up", "panel:click", "panel:drop"}));

    got.clear();
    Input::pointerDown(150, 150);
    frame();
    Input::pointerMove(650, 50);  // drag onto the other handler and drop there
    frame();
    Input::pointerUp(650, 50);
    frame();
    // The drag and the up stay with the panel, which took the press, while enter and drop go to
    // the object now under the pointer. With the release on another object there is no click.
    EXPECT_EQ(got, (Got{"panel:down", "panel:exit", "other:enter", "panel:drag", "panel:up", "other:drop"}));

    got.clear();
    Input::scroll(0, -1);
    frame();
    Input::pointerMove(900, 900);
    frame();
    // The scroll goes to the object under the pointer; nothing lies at (900, 900), so leaving
    // gives an exit without an enter.
    EXPECT_EQ(got, (Got{"other:scroll", "other:exit"}));
}

TEST_F(UiTest, ListenersThatChangeTheEntriesMidEventRunOnceEach) {
    auto* panel = element("panel", canvas, {0, 0, 500, 500});
    auto* t = panel->AddComponent<EventTrigger>();
    // Adds one PointerDown entry running fn. The other kinds have no entry, so enter, up and click
    // leave nothing in the list.
    auto entry = [&](std::function<void()> fn) {
        auto e = std::make_shared<EventTrigger::Entry>();
        e->eventID = EventTriggerType::PointerDown;
        e->callback->AddListener([fn](std::shared_ptr<BaseEventData>) { fn(); });
        t->addTrigger(e);
    };
    // The entry added while the event is being delivered must wait for a later press.
    entry([&] {
        got.push_back("first");
        entry([] { got.push_back("added"); });
    });
    entry([&] { got.push_back("second"); });
    Input::pointerDown(10, 10);
    Input::pointerUp(10, 10);
    frame();
    EXPECT_EQ(got, (Got{"first", "second"}));
    got.clear();

    // Drops the earlier entries, including the one added during the event, so the second half
    // starts from an empty trigger.
    t->clearTriggers();
    entry([&] {
        got.push_back("clearing");
        t->clearTriggers();
    });
    // Clearing during delivery also cancels the entries not yet reached, so neither this one nor
    // the throwing one below may run.
    entry([&] { got.push_back("after the clear"); });
    entry([] { throw std::runtime_error("not reached"); });
    Input::pointerDown(10, 10);
    Input::pointerUp(10, 10);
    frame();
    EXPECT_EQ(got, (Got{"clearing"}));
    EXPECT_TRUE(t->triggers().empty());
}

TEST_F(UiTest, AThrowingHandlerLeavesTheOthers) {
    auto* panel = element("panel", canvas, {0, 0, 500, 500});
    // The panel carries two triggers: this one throws on a press, and the one from listen must
    // still receive it.
    auto* bad = panel->AddComponent<EventTrigger>();
    auto e = std::make_shared<EventTrigger::Entry>();
    e->eventID = EventTriggerType::PointerDown;
    e->callback->AddListener([](std::shared_ptr<BaseEventData>) { throw std::runtime_error("bad handler"); });
    bad->addTrigger(e);
    listen(panel);
    Input::pointerDown(10, 10);
    frame();
    // The pointer had not been over the panel before, so the same frame delivers the enter ahead
    // of the press.
    EXPECT_EQ(got, (Got{"panel:enter", "panel:down"}));
}

// Objects in the world take pointer events through a camera's physics raycaster; a canvas
// element over them is in front and takes them instead.
TEST_F(UiTest, PhysicsRaycasterGivesWorldObjectsEventsBehindTheCanvas) {
    auto* cam = GameObject::Create("camera");
    // The crate stays at the origin, 10 units in front of the camera along z.
    cam->setPosition({0, 0, -10});
    cam->AddComponent<Camera>();
    cam->AddComponent<PhysicsRaycaster>();
    auto* crate = GameObject::Create("crate");
    crate->AddComponent<BoxCollider>()->size = {2, 2, 2};
    listen(crate);
    // The crate spans a fifth of the screen's height around its centre.
    const float cx = float(Screen::width()) / 2, cy = float(Screen::height()) / 2;
    // Spans x from cx - 100 to cx - 60, so it covers part of the crate's left side and leaves the
    // centre free for the first half of the test.
    element("panel", canvas, {cx - 100, cy - 10, 40, 20});
    listen(GameObject::Find("panel"));

    Input::pointerMove(cx, cy);
    frame();
    Input::pointerDown(cx, cy);
    Input::pointerUp(cx, cy);
    frame();
    // Down and up arrive in one frame at the same spot: a click, but no drag and therefore no
    // drop.
    EXPECT_EQ(got, (Got{"crate:enter", "crate:down", "crate:up", "crate:click"}));
    got.clear();
    Input::pointerMove(cx - 90, cy);  // over both: the panel is in front
    frame();
    Input::pointerMove(cx + 300, cy);  // over nothing
    frame();
    // Moving onto the panel takes the pointer off the crate although the crate is still behind it,
    // and the exit comes before the enter.
    EXPECT_EQ(got, (Got{"crate:exit", "panel:enter", "panel:exit"}));
}
