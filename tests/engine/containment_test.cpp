// Containment at dispatch: a handler that throws from any engine event is logged once as an
// error line (message and trace), the next object still gets the event, and the loop goes on.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/dispatch.h"
#include "engine/log.h"
#include "engine/native_messages.h"
#include "engine/object.h"
#include "engine_fixture.h"

namespace moon::engine {
namespace {

// Records every event it gets; throws from the one event it is told to.
struct Probe : Component {
    std::string throwIn;
    bool traced = false;  // throw a TracedError (as a script error is) instead of a plain one
    std::vector<std::string>* seen = nullptr;
    void on(const char* event) {
        if (seen) seen->push_back(name() + ":" + event);
        if (throwIn != event) return;
        if (traced) throw TracedError(std::string("raised in ") + event, "stack traceback:\n\tprobe.lua:1");
        throw std::runtime_error(std::string("raised in ") + event);
    }
    void Awake() override { on("Awake"); }
    void OnEnable() override { on("OnEnable"); }
    void Start() override { on("Start"); }
    void Update() override { on("Update"); }
    void LateUpdate() override { on("LateUpdate"); }
    void FixedUpdate() override { on("FixedUpdate"); }
    void OnGUI() override { on("OnGUI"); }
    void OnDisable() override { on("OnDisable"); }
    void OnDestroy() override { on("OnDestroy"); }
    void OnApplicationQuit() override { on("OnApplicationQuit"); }
    bool receiveMessage(std::string_view method, std::string_view) override {
        if (method != "Ping") return false;
        on("Ping");
        return true;
    }
};

class ContainmentTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Log::setConsole(false);
        listener = Log::addListener([this](std::string_view text, std::string_view trace, LogKind kind) {
            if (kind == LogKind::Error || kind == LogKind::Exception) errors.push_back({std::string(text), std::string(trace)});
            else if (kind == LogKind::Warning) warnings.emplace_back(text);
        });
    }
    void TearDown() override {
        EngineTest::TearDown();
        Log::removeListener(listener);
    }
    // Two objects, the first raising in `event`, so the second shows the pass went on.
    std::pair<Probe*, Probe*> pair(const std::string& event, bool traced) {
        Probe* a = attach("a", event, traced);
        Probe* b = attach("b", "", false);
        return {a, b};
    }
    Probe* attach(const std::string& name, const std::string& event, bool traced) {
        GameObject* go = GameObject::Create(name);
        go->SetActive(false);  // so the throw setting is in place before Awake
        Probe* p = go->AddComponent<Probe>();
        p->throwIn = event;
        p->traced = traced;
        p->seen = &seen;
        go->SetActive(true);
        return p;
    }
    int count(const std::string& entry) const { return int(std::count(seen.begin(), seen.end(), entry)); }

    struct Error {
        std::string text, trace;
    };
    std::vector<Error> errors;
    std::vector<std::string> warnings;
    std::vector<std::string> seen;
    int listener = 0;
};

// How each event is brought about after the pair is made; the loop runs a few more frames after.
struct Case {
    const char* event;
    void (*cause)(Probe& a, Probe& b);
};
void nothing(Probe&, Probe&) {}
void disable(Probe& a, Probe& b) {
    a.setEnabled(false);
    b.setEnabled(false);
}
void destroy(Probe& a, Probe& b) {
    Object::Destroy(a.gameObject());
    Object::Destroy(b.gameObject());
}
void message(Probe&, Probe&) {
    NativeMessages::send("a", "Ping", "");
    NativeMessages::send("b", "Ping", "");
}
void quit(Probe&, Probe&) { PlayerLoop::quit(); }

TEST_F(ContainmentTest, EveryEventKindIsContainedPerObject) {
    const Case cases[] = {
        {"Awake", nothing},      {"OnEnable", nothing},   {"Start", nothing},       {"Update", nothing},
        {"LateUpdate", nothing}, {"FixedUpdate", nothing}, {"OnGUI", nothing},      {"OnDisable", disable},
        {"OnDestroy", destroy},  {"Ping", message},       {"OnApplicationQuit", quit},
    };
    for (bool traced : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.event) + (traced ? " (traced)" : ""));
            PlayerLoop::shutdown();
            PlayerLoop::reset(clock);
            errors.clear();
            seen.clear();
            auto [a, b] = pair(c.event, traced);
            frame();
            c.cause(*a, *b);
            for (int i = 0; i < 3; ++i) frame(0.02);

            const std::string event = c.event;
            EXPECT_GE(count("b:" + event), 1) << "the next object missed the event";
            EXPECT_EQ(count("a:" + event), count("b:" + event)) << "the raising object missed later ones";
            ASSERT_EQ(int(errors.size()), count("a:" + event));
            EXPECT_EQ(errors[0].text, "raised in " + event);
            if (traced) EXPECT_EQ(errors[0].trace, "stack traceback:\n\tprobe.lua:1");
            else EXPECT_EQ(errors[0].trace, event + " of a");
            // Every frame went on to its later phases.
            EXPECT_EQ(Time::frameCount(), 4);
            EXPECT_GE(count("b:LateUpdate"), 1);
            EXPECT_TRUE(warnings.empty()) << warnings.front();  // a raising receiver still took it
        }
    }
}

TEST_F(ContainmentTest, SceneLoadedListenersAndTasksAreContained) {
    std::vector<int> heard;
    SceneManager::registerScene(1, "next", nullptr);
    int h1 = SceneManager::addSceneLoaded([](const Scene&, LoadSceneMode) { throw std::runtime_error("loaded raised"); });
    int h2 = SceneManager::addSceneLoaded([&](const Scene& s, LoadSceneMode) { heard.push_back(s.buildIndex); });
    SceneManager::LoadScene(1);
    frame();
    EXPECT_EQ(heard, std::vector<int>{1});
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, "loaded raised");
    SceneManager::removeSceneLoaded(h1);
    SceneManager::removeSceneLoaded(h2);

    // A task that throws when resumed ends; a task beside it and the loop go on.
    errors.clear();
    int steps = 0;
    auto failing = []() -> Task {
        co_await nextFrame();
        throw TracedError("task raised", "stack traceback:\n\ttask.lua:2");
    };
    auto counting = [&steps]() -> Task {
        for (;;) {
            ++steps;
            co_await nextFrame();
        }
    };
    auto failingId = Scheduler::start(failing());
    Scheduler::start(counting());
    // A wait condition that throws lets its task go on rather than wait forever.
    bool resumed = false;
    auto waiting = [&resumed]() -> Task {
        co_await until([]() -> bool { throw std::runtime_error("condition raised"); });
        resumed = true;
    };
    Scheduler::start(waiting());
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_FALSE(Scheduler::running(failingId));
    EXPECT_TRUE(resumed);
    EXPECT_EQ(steps, 5);
    ASSERT_EQ(errors.size(), 2u);
    auto task = std::find_if(errors.begin(), errors.end(), [](auto& e) { return e.text == "task raised"; });
    ASSERT_NE(task, errors.end());
    EXPECT_EQ(task->trace, "stack traceback:\n\ttask.lua:2");
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](auto& e) { return e.text == "condition raised"; }));
    EXPECT_EQ(Time::frameCount(), 5);
}

TEST_F(ContainmentTest, RunKeepsGoingToItsFrameLimitWhateverHandlersThrow) {
    for (const char* event : {"Update", "LateUpdate", "FixedUpdate", "OnGUI"}) attach(event, event, true);
    PlayerLoop::run(30, 0);
    EXPECT_EQ(Time::frameCount(), 30);
    int raised = 0;
    for (const char* event : {"Update", "LateUpdate", "FixedUpdate", "OnGUI"}) raised += count(std::string(event) + ":" + event);
    EXPECT_EQ(count("Update:Update"), 30);
    EXPECT_EQ(int(errors.size()), raised);
}

// A listener that throws neither escapes the writer (a failure logged from a noexcept path
// would end the client) nor keeps later listeners, main-thread ones included, from the line.
TEST_F(ContainmentTest, AThrowingLogListenerKeepsTheOthersAndTheWriter) {
    int thrower = Log::addListener([](std::string_view, std::string_view, LogKind) { throw std::runtime_error("listener"); });
    int mainThrower = Log::addMainThreadListener([](std::string_view, std::string_view, LogKind) { throw 42; });
    std::vector<std::string> mainSeen;
    int mainAfter = Log::addMainThreadListener(
        [&](std::string_view text, std::string_view, LogKind) { mainSeen.emplace_back(text); });
    Log::write(LogKind::Error, "first", "");
    Log::write(LogKind::Error, "second", "");
    Log::removeListener(thrower);
    Log::removeMainThreadListener(mainThrower);
    Log::removeMainThreadListener(mainAfter);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1].text, "second");
    EXPECT_EQ(mainSeen, (std::vector<std::string>{"first", "second"}));
}

}  // namespace
}  // namespace moon::engine
