// Fixed-step accounting and time queries over the virtual clock.
#include "engine/object.h"
#include "engine/time.h"
#include "engine_fixture.h"

using namespace moon::engine;

namespace {
// Counts the hooks it gets, so the tests can check how the loop turns frame lengths into fixed
// steps while the Time queries follow the same frames.
struct Counter : Component {
    int fixed = 0, updates = 0;
    void FixedUpdate() override { ++fixed; }
    void Update() override { ++updates; }
};
}  // namespace

class LoopTest : public EngineTest {};

TEST_F(LoopTest, FixedStepsFollowElapsedTime) {
    auto* c = GameObject::Create("c")->AddComponent<Counter>();
    struct Case {
        double dt;
        int frames;
        int fixed;
    };
    // 1 s of frames owes 50 fixed steps whatever the frame length.
    for (Case k : {Case{1.0 / 60, 60, 50}, Case{0.01, 100, 50}, Case{0.05, 20, 50}}) {
        c->fixed = 0;
        for (int i = 0; i < k.frames; ++i) frame(k.dt);
        EXPECT_NEAR(c->fixed, k.fixed, 1) << "dt " << k.dt;
    }
    // updates is not reset between the cases, so it sums their frames: 60 + 100 + 20.
    EXPECT_EQ(c->updates, 180);
}

TEST_F(LoopTest, LongStallIsCappedAndTimeQueriesTrackFrames) {
    auto* c = GameObject::Create("c")->AddComponent<Counter>();
    frame(10.0);
    // 10 s would owe 500 steps of 0.02 s. What exceeds the cap is dropped, not carried over: the
    // next frame adds just one step.
    EXPECT_EQ(c->fixed, PlayerLoop::kMaxFixedSteps);
    frame(0.02);
    EXPECT_EQ(c->fixed, PlayerLoop::kMaxFixedSteps + 1);
    EXPECT_NEAR(Time::unscaledDeltaTime(), 0.02, 1e-9);
    EXPECT_EQ(Time::frameCount(), 2);
    EXPECT_NEAR(Time::realtimeSinceStartup(), 10.02, 1e-9);
    Time::setTimeScale(0.5);
    frame(0.1);
    // The scale halves deltaTime (0.1 * 0.5) but leaves unscaledDeltaTime alone.
    EXPECT_NEAR(Time::deltaTime(), 0.05, 1e-9);
    EXPECT_NEAR(Time::unscaledDeltaTime(), 0.1, 1e-9);
    Time::setTimeScale(1);
}
