// The bad-input probe over the layer's own registrations and a sample of host-style classes:
// every refused call fails with the registry's text and nothing crashes.
#include "vellum/layer_bind.h"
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

}  // namespace
