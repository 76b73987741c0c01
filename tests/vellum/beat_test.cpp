// The beat driver and the layer's script library: beat order within a frame, handler add and
// remove, failing handlers, the release step, and the script-side waits.
#include "engine/object.h"
#include "engine/task.h"
#include "vellum/beat_driver.h"
#include "vellum_fixture.h"

namespace vellum = moon::vellum;
using moon::engine::GameObject;

namespace {

// Stands in for an engine object a coroutine can wait on; the wait ends once done reads true.
struct Flag {
    bool done = false;
};
// Static, because the script property hands out its address; it therefore outlives each test and
// SetUp has to reset it.
Flag gFlag;

class BeatTest : public VellumTest {
protected:
    void SetUp() override {
        VellumTest::SetUp();
        gFlag = {};
        // The getter returns a pointer, so Flag.shared in scripts and gFlag in the test are one
        // object: setting done on the host side is what the wait condition reads.
        state->registry()
            .defineClass<Flag>("Flag")
            .staticProperty("shared", [] { return &gFlag; })
            .variable("done", &Flag::done)
            .waitCondition([](Flag& f) { return f.done; });
        startLayer();
        run("trail = {}; function mark(s) trail[#trail + 1] = s end");
        host = GameObject::Create("client");
        driver = host->AddComponent<vellum::BeatDriver>(*state);
    }
    // Reads and then clears, so each check sees only the marks made since the previous one;
    // calling it twice in a row gives an empty string the second time.
    std::string trail() {
        std::string t = eval<std::string>("table.concat(trail, ' ')");
        run("trail = {}");
        return t;
    }
    GameObject* host = nullptr;
    vellum::BeatDriver* driver = nullptr;
};

TEST_F(BeatTest, LibraryRunsThroughTheLocatorAndDefinesTheEventTables) {
    EXPECT_TRUE(logged("DoFile>>>Vellum.lua"));
    EXPECT_TRUE(driver->ready());
    EXPECT_EQ(eval<std::string>("tostring(UpdateBeat)"), "event: UpdateBeat");
    EXPECT_EQ(eval<std::string>("tostring(LateUpdateBeat)"), "event: LateUpdateBeat");
    EXPECT_EQ(eval<std::string>("tostring(FixedUpdateBeat)"), "event: FixedUpdateBeat");
}

TEST_F(BeatTest, BeatsRunFixedThenFrameThenLate) {
    // The three literals join into one chunk without separators, which Lua accepts because each
    // statement ends with a closing parenthesis and the next starts with a name.
    run("UpdateBeat:Add(function(dt, udt) mark('U' .. dt .. '/' .. udt) end)"
        "LateUpdateBeat:Add(function() mark('L') end)"
        "FixedUpdateBeat:Add(function(step) mark('F' .. step) end)");
    // The fixed step is 0.02. This frame uses it up exactly; the next, 0.01, is too short for a
    // step and is carried over; the last brings the total to 0.05, which gives two steps.
    frame(0.02);
    EXPECT_EQ(trail(), "F0.02 U0.02/0.02 L");
    frame(0.01);
    EXPECT_EQ(trail(), "U0.01/0.01 L");
    frame(0.04);
    EXPECT_EQ(trail(), "F0.02 F0.02 U0.04/0.04 L");
}

TEST_F(BeatTest, HandlersAddRemoveAndSelf) {
    // On its first turn a changes the list while it is being run, removing a handler still ahead
    // of it and adding a new one.
    run("obj = {tag = 'o'}; function obj:tick() mark(self.tag) end;"
        "function a() mark('a'); UpdateBeat:Remove(b); UpdateBeat:Add(c) end;"
        "function b() mark('b') end; function c() mark('c') end;"
        "UpdateBeat:Add(a); UpdateBeat:Add(b); UpdateBeat:Add(obj.tick, obj); UpdateBeat:Add(a)");
    frame();
    // b was removed before its turn; c, added during the run, waits for the next one; a is added once.
    EXPECT_EQ(trail(), "a o");
    // Without a, the next frame shows what its first run left behind: obj.tick and c, which is
    // also why Count is 2.
    run("UpdateBeat:Remove(a)");
    frame();
    EXPECT_EQ(trail(), "o c");
    EXPECT_EQ(eval<int>("UpdateBeat:Count()"), 2);
}

TEST_F(BeatTest, FailingHandlerIsLoggedOthersRunAndTheNextFrameBeatsAgain) {
    // The failing handler is added first, so the 'after' mark can only appear if the run continues
    // past the error.
    run("UpdateBeat:Add(function() error('beat broke') end); UpdateBeat:Add(function() mark('after') end)");
    frame();
    EXPECT_EQ(trail(), "after");
    // Searched as a substring because Lua puts the source position in front of the message.
    bool found = false;
    for (auto& l : logs)
        if (l.kind == moon::engine::LogKind::Error && l.text.find("beat broke") != std::string::npos) found = true;
    EXPECT_TRUE(found);
    frame();
    EXPECT_EQ(trail(), "after");
}

TEST_F(BeatTest, DroppedReferencesAreReleasedAtTheNextFrame) {
    {
        // GetFunction returns an owning reference; the inner block exists to end its life at a
        // known point.
        auto ref = state->GetFunction("mark");
        ASSERT_TRUE(ref);
    }  // dropped here: queued, not released
    EXPECT_EQ(state->pendingReleases(), 1u);
    frame();
    EXPECT_EQ(state->pendingReleases(), 0u);
}

TEST_F(BeatTest, WaitsResumeOnTheirEngineEvents) {
    // The thread runs at once up to its first wait, so 'start' is marked before any frame. co is
    // global so that its status can be read at the end.
    run("co = coroutine.start(function()"
        "  mark('start'); coroutine.wait(0.1); mark('waited');"
        "  coroutine.step(); mark('stepped'); coroutine.waitforfixedupdate(); mark('fixed');"
        "  coroutine.waitforendofframe(); mark('end'); coroutine.waitfor(Flag.shared); mark('flag') end)");
    EXPECT_EQ(trail(), "start");
    // 0.05 falls short of the 0.1 wait; the next frame brings the total to 0.11 and ends it.
    frame(0.05);
    EXPECT_EQ(trail(), "");
    frame(0.06);
    EXPECT_EQ(trail(), "waited");
    frame(0.01);
    EXPECT_EQ(trail(), "stepped");
    frame(0.02);  // fixed step, then the end of the same frame
    EXPECT_EQ(trail(), "fixed end");
    // Two frames with the flag still down show that the condition is tested and that time alone
    // does not end this wait.
    frame();
    frame();
    EXPECT_EQ(trail(), "");
    gFlag.done = true;
    frame();
    EXPECT_EQ(trail(), "flag");
    EXPECT_EQ(eval<std::string>("coroutine.status(co)"), "dead");
}

TEST_F(BeatTest, StoppedThreadNeverResumes) {
    run("co = coroutine.start(function() coroutine.wait(0.05); mark('late') end)");
    EXPECT_TRUE(eval<bool>("Vellum.IsWaiting(co)"));
    EXPECT_TRUE(eval<bool>("coroutine.stop(co)"));
    EXPECT_FALSE(eval<bool>("Vellum.IsWaiting(co)"));
    // Ten frames make 0.2 seconds, four times the wait, so a thread still scheduled would have
    // left its mark.
    for (int i = 0; i < 10; ++i) frame(0.02);
    EXPECT_EQ(trail(), "");
    // The thread is no longer waiting, so a second stop finds nothing and reports false.
    EXPECT_FALSE(eval<bool>("coroutine.stop(co)"));
}

TEST_F(BeatTest, WaitMisuseAndFailingThreads) {
    EXPECT_EQ(errorOf("coroutine.wait(1)"), "attempt to wait outside a coroutine");
    EXPECT_NE(errorOf("coroutine.start(function() coroutine.waitfor({}) end)").find("table is not a wait object"),
              std::string::npos);
    // The step comes first so that the error is raised on a later resume by the engine, where no
    // script caller is left to receive it and the log is the only place it can show.
    run("coroutine.start(function() coroutine.step(); error('thread broke') end)");
    frame();
    bool found = false;
    for (auto& l : logs)
        if (l.kind == moon::engine::LogKind::Error && l.text.find("thread broke") != std::string::npos) found = true;
    EXPECT_TRUE(found);
}

}  // namespace
