// LuaBehaviour and Eventer cases that need the host side: teardown, no runtime, components.
#include "boot/eventer.h"
#include "boot/lua_behaviour.h"
#include "boot_fixture.h"
#include "engine/input.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"

using moon::boot::Eventer;
using moon::boot::LuaBehaviour;
using moon::boot::ScriptClient;
namespace engine = moon::engine;

// Two behaviours are bound while the state is live. The one destroyed before quit shows that the
// handlers do run, so the silence of the one destroyed after quit means something.
TEST_F(BootTest, AfterTeardownADestroyCallsNoScriptAndStillReleasesComponent) {
    boot();
    auto* state = ScriptClient::mainState();
    ASSERT_NE(state, nullptr);
    state->DoString(
        "destroyed = 0\n"
        "function bind(lb) lb.component = {} lb.onDestroy = function() destroyed = destroyed + 1 end "
        "lb.onDisable = function() destroyed = destroyed + 10 end end");
    auto* go = engine::GameObject::Create("scripted");
    auto* lb = go->AddComponent<LuaBehaviour>();
    ASSERT_TRUE(bool(lb->component));
    auto* other = engine::GameObject::Create("scripted too")->AddComponent<LuaBehaviour>();
    engine::Object::Destroy(other->gameObject());
    // onDisable adds 10 and onDestroy adds 1, so 11 means that each ran exactly once for this
    // object.
    EXPECT_EQ(eval("return destroyed"), "11");
    EXPECT_FALSE(bool(other->component));

    moon::engine::PlayerLoop::quit();  // tears the runtime down
    ASSERT_EQ(ScriptClient::instance(), nullptr);
    // Dropped here so that the last check sees only what the Destroy below logs.
    errors.clear();
    engine::Object::Destroy(go);
    EXPECT_FALSE(bool(lb->component));
    // The streamed errors[0] is evaluated only when the check fails, so an empty vector is never
    // indexed.
    EXPECT_TRUE(errors.empty()) << errors[0];
}

TEST_F(BootTest, ALuaBehaviourWokenWithoutARuntimeLogsOnceAndStaysUnbound) {
    // No boot() has run yet, so there is no main state to bind to when the component wakes.
    auto* lb = LuaBehaviour::author(*engine::GameObject::Create("early"), "ui.Early", {{"k", 1, "", {}, false, 0}});
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("no script runtime is live"), std::string::npos) << errors[0];
    EXPECT_EQ(lb->luaPath, "ui.Early");
    // A runtime that comes up later must not bind the object or repeat the error; errors is not
    // cleared, so the final count also covers boot, disable and destroy.
    boot();
    frame();
    lb->gameObject()->SetActive(false);
    engine::Object::Destroy(lb->gameObject());
    frame();
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(BootTest, AuthoredSettingsReachBind) {
    boot();
    // bind has to exist before author() wakes the component. It builds the string during the call,
    // so settings filled in afterwards would be missed.
    ScriptClient::mainState()->DoString(
        "function bind(lb) seen = lb.luaPath .. '/' .. lb.values[0].key .. '/' .. lb.values[0].value end");
    LuaBehaviour::author(*engine::GameObject::Create("panel"), "ui.Panel", {{"speed", 2.5f, "", {}, false, 1}});
    EXPECT_EQ(eval("return seen"), "ui.Panel/speed/2.5");
}

TEST_F(BootTest, EventerAddAttachesOneEventerOnly) {
    boot();
    auto* go = engine::GameObject::Create("button");
    auto* graphic = go->AddComponent<engine::Graphic>();
    Eventer::add(*graphic, engine::EventTriggerType::PointerClick, nullptr);
    Eventer::add(*graphic, engine::EventTriggerType::PointerClick, nullptr);
    int eventers = 0;
    // Counts over the whole component list, because GetComponent alone would not reveal a second
    // Eventer.
    for (auto* c : go->components()) eventers += dynamic_cast<Eventer*>(c) != nullptr;
    EXPECT_EQ(eventers, 1);
    // Two adds for the same event type stay two entries, even with null callbacks.
    EXPECT_EQ(go->GetComponent<Eventer>()->triggers().size(), 2u);
    Eventer::remove(*graphic);
    EXPECT_TRUE(go->GetComponent<Eventer>()->triggers().empty());
    auto* bare = engine::GameObject::Create("bare")->AddComponent<engine::Graphic>();
    Eventer::remove(*bare);  // no Eventer: nothing happens
    EXPECT_EQ(bare->gameObject()->GetComponent<Eventer>(), nullptr);
}

TEST_F(BootTest, ARaisingOnDestroyStillReleasesComponent) {
    boot();
    // The handler reads t.name, so the component table must still be held while onDestroy runs and
    // be released only afterwards.
    ScriptClient::mainState()->DoString(
        "function bind(lb) lb.component = { name = 'mine' } lb.onDestroy = function(t) error('destroy failed ' .. t.name) end end");
    auto* lb = engine::GameObject::Create("scripted")->AddComponent<LuaBehaviour>();
    ASSERT_TRUE(bool(lb->component));
    errors.clear();
    engine::Object::Destroy(lb->gameObject());
    EXPECT_FALSE(bool(lb->component));  // the object's memory lasts until the end of the frame
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("destroy failed mine"), std::string::npos) << errors[0];
    frame();
}
