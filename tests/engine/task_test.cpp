// Frame-stepped tasks: each wait resumes in its phase, stopping runs RAII cleanup, owners.
#include <string>
#include <vector>

#include "engine/object.h"
#include "engine/url_fetch.h"
#include "engine_fixture.h"

using namespace moon::engine;

namespace {
// Steps the scheduler through frames of chosen length and checks when coroutines resume and when
// they are destroyed. phases() and Marker append to this one list, so the order of entries shows
// where in a frame each wait came back; the fixture empties it before each test. guarded and
// sleeper report through pointers to the test's locals instead.
std::vector<std::string> trace;

struct Marker : Component {
    void Update() override { trace.push_back("Update"); }
    void LateUpdate() override { trace.push_back("LateUpdate"); }
    void FixedUpdate() override { trace.push_back("FixedUpdate"); }
};

Task phases() {
    trace.push_back("start");
    co_await nextFrame();
    trace.push_back("next");
    co_await endOfFrame();
    trace.push_back("end");
    co_await fixedUpdate();
    trace.push_back("fixed");
}

struct Guard {
    bool* flag;
    ~Guard() { *flag = true; }
};

Task guarded(bool* cleaned) {
    Guard g{cleaned};
    // The loop never ends by itself, so g is destroyed when the suspended coroutine is.
    for (;;) co_await nextFrame();
}

Task sleeper(int* woke) {
    co_await seconds(0.5);
    ++*woke;
}
}  // namespace

class TaskTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        trace.clear();
    }
};

TEST_F(TaskTest, WaitsResumeInTheirPhase) {
    GameObject::Create("m")->AddComponent<Marker>();
    frame(0.001);  // Start the marker; no fixed step owed yet
    trace.clear();
    Scheduler::start(phases());
    EXPECT_EQ(trace, (std::vector<std::string>{"start"}));  // runs to the first wait at once
    frame(0.001);
    frame(0.02);
    // The 0.001 frame gives Update to end; the 0.02 frame owes a fixed step, which comes before
    // its Update.
    EXPECT_EQ(trace, (std::vector<std::string>{"start", "Update", "next", "LateUpdate", "end", "FixedUpdate",
                                               "fixed", "Update", "LateUpdate"}));
    EXPECT_EQ(Scheduler::count(), 0u);
}

TEST_F(TaskTest, StopAndOwnerDestructionRunCleanup) {
    bool cleanedA = false, cleanedB = false;
    TaskId a = Scheduler::start(guarded(&cleanedA));
    auto* owner = GameObject::Create("owner");
    Scheduler::start(guarded(&cleanedB), owner);
    frame();
    EXPECT_TRUE(Scheduler::running(a));
    Scheduler::stop(a);
    // Stopping cleans up at once, with no frame in between.
    EXPECT_TRUE(cleanedA);
    Object::Destroy(owner);
    frame();
    EXPECT_TRUE(cleanedB);
    EXPECT_EQ(Scheduler::count(), 0u);
}

TEST_F(TaskTest, SecondsAndFetchWaits) {
    int woke = 0;
    Scheduler::start(sleeper(&woke));
    // 29 frames are 0.483 s, short of 0.5. Two more make 0.517, past it even with rounding.
    for (int i = 0; i < 29; ++i) frame(1.0 / 60);
    EXPECT_EQ(woke, 0);
    frame(1.0 / 60);
    frame(1.0 / 60);
    EXPECT_EQ(woke, 1);

    std::string got;
    // The pointer is a parameter because parameters are copied into the coroutine's frame, while
    // captures would stay in the lambda object.
    auto reader = [](std::string* out) -> Task {
        auto f = UrlFetch::start("file:///nonexistent/moonhost-missing");
        co_await fetchDone(f);
        *out = f->error();
    };
    Scheduler::start(reader(&got));
    frame();
    EXPECT_NE(got.find("/nonexistent/moonhost-missing"), std::string::npos);
}
