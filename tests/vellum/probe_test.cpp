// The bad-input probe over the layer's own registrations and a sample of host-style classes:
// every refused call fails with the registry's text and nothing crashes.
#include "vellum/layer_bind.h"
#include "vellum/registry_listing.h"
#include "vellum/registry_probe.h"
#include "vellum_fixture.h"

namespace vellum = moon::vellum;

namespace {

struct Sample {
    int level = 1;
    std::string name;
    static std::function<void(int, std::string)> onDone;
    static int calls;
    static int add(int a, int b) {
        ++calls;
        return a + b;
    }
    static std::string pick(const std::string& a, const std::string& b) {
        ++calls;
        return a + b;
    }
    static std::string pick1(const std::string& a) {
        ++calls;
        return a;
    }
    int grow(int by) {
        ++calls;
        return level += by;
    }
    static void take(vellum::ByteArray, uint64_t, void*) { ++calls; }
};
std::function<void(int, std::string)> Sample::onDone;
int Sample::calls = 0;

// A component with two callback slots of one signature but different declared types, and a
// read-only variable.
struct Loud { using Signature = void(int); };
struct Quiet { using Signature = void(int); };
struct Gadget : moon::engine::Component {
    int level = 0;
    std::function<void(int)> onLoud, onQuiet;
    static int calls;
    void press(int n) {
        ++calls;
        level += n;
    }
};
int Gadget::calls = 0;

class ProbeTest : public VellumTest {};

TEST_F(ProbeTest, EveryEntryRefusesBadCallsWithTheRegistryTexts) {
    auto& r = state->registry();
    vellum::bindDebugger(r);
    vellum::bindScriptLocator(r);
    moon::engine::bindEngine(r);
    r.defineCallback<void(int, std::string)>("System.Action_int_string");
    r.defineClass<Sample>("Sample")
        .constructor("New")
        .function("add", &Sample::add)
        .function("pick", vellum::overloads(&Sample::pick1, &Sample::pick))
        .function("grow", &Sample::grow)
        .function("take", &Sample::take)
        .variable("level", &Sample::level)
        .variable("name", &Sample::name)
        .variable("onDone", &Sample::onDone)
        .constant("MAX", 9);
    Sample::calls = 0;
    auto result = vellum::probeRegistry(*state);
    for (auto& p : result.problems) ADD_FAILURE() << p;
    EXPECT_GT(result.calls, 300);
    EXPECT_EQ(Sample::calls, 0) << "a refused call reached the host";
    EXPECT_FALSE(Sample::onDone);
    EXPECT_EQ(lua_gettop(state->L()), 0);
}

TEST_F(ProbeTest, ComponentsLiveAndDeadAndCallbacksOfAnotherDeclaredType) {
    auto& r = state->registry();
    r.defineCallback<Loud>("Gadget.LoudCallback");
    r.defineCallback<Quiet>("Gadget.QuietCallback");
    r.defineClass<Gadget>("Gadget")
        .variable("level", &Gadget::level)
        .property("onLoud", [](const Gadget& g) { return vellum::Callback<Loud>(g.onLoud); },
                  [](Gadget& g, vellum::Callback<Loud> cb) { g.onLoud = cb.fn; })
        .property("onQuiet", [](const Gadget& g) { return vellum::Callback<Quiet>(g.onQuiet); },
                  [](Gadget& g, vellum::Callback<Quiet> cb) { g.onQuiet = cb.fn; })
        .property("twice", [](const Gadget& g) { return g.level * 2; })
        .function("press", &Gadget::press);
    Gadget::calls = 0;
    auto result = vellum::probeRegistry(*state);
    for (auto& p : result.problems) ADD_FAILURE() << p;
    EXPECT_GE(result.liveObjects, 1);
    EXPECT_GE(result.deadObjects, 1);
    EXPECT_GT(result.perClass["Gadget"], 50);
    EXPECT_EQ(Gadget::calls, 0) << "a refused call reached the host";
    // The probe's objects are gone and nothing of it is left on the stack.
    EXPECT_EQ(lua_gettop(state->L()), 0);
    // What the probe checked, by hand: a Quiet callback where a Loud one is expected, and the
    // members of a destroyed Gadget.
    EXPECT_EQ(eval<std::string>("(function() local g = Engine.GameObject.New('g'):AddComponent(Gadget) "
                                "local ok, e1 = pcall(function() g.onLoud = Gadget.QuietCallback(print) end) "
                                "g.onLoud = Gadget.LoudCallback(print) "
                                "Engine.Object.Destroy(g.gameObject) "
                                "local _, e2 = pcall(function() g.twice = 1 end) "
                                "local _, e3 = pcall(function() return g.level end) "
                                "local _, e4 = pcall(g.press, g, 1) "
                                "return table.concat({tostring(ok), e1, e2, e3, e4}, '|') end)()"),
              "false|Gadget.LoudCallback expected, got Gadget.QuietCallback|attempt to index twice on a nil value|"
              "attempt to index level on a nil value|attempt to index press on a nil value");
}

// An entry registered on first use runs its registrar on the first read only, and forcing the
// deferred entries runs those not read yet, once.
TEST_F(ProbeTest, FirstUseEntriesRegisterOnceOnTheFirstRead) {
    int runs = 0, otherRuns = 0;
    auto& r = state->registry();
    r.defineLazy("Engine.Lazy", [&](vellum::Registry& reg) {
        ++runs;
        reg.defineModule("Engine.Lazy").constant("ANSWER", 42);
    });
    r.defineLazy("Engine.Other", [&](vellum::Registry& reg) {
        ++otherRuns;
        reg.defineModule("Engine.Other").constant("N", 1);
    });
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(eval<double>("Engine.Lazy.ANSWER + Engine.Lazy.ANSWER"), 84);
    EXPECT_EQ(runs, 1);
    vellum::forceDeferredEntries(*state);
    vellum::forceDeferredEntries(*state);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(otherRuns, 1);
    auto listing = vellum::listRegistry(*state);
    int lazyRows = 0;
    for (auto& e : listing.entries) lazyRows += e.lazy;
    EXPECT_EQ(lazyRows, 2);
}

}  // namespace
