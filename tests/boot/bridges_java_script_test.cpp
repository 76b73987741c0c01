// bridges_java_test.lua on a booted client with the full registry and a started Java VM (the
// stand-ins and the tests' own classes, under -Xcheck:jni). Each test function gets a fresh
// client; Test.logged(text) tells whether a line holding text was logged.
#include <fstream>
#include <sstream>

#include "boot_fixture.h"
#include "platform/jvm_fixture.h"
#include "vellum/registry.h"

namespace {

class BridgesJavaScript : public BootTest {
protected:
    static inline BridgesJavaScript* gFixture = nullptr;
    static void SetUpTestSuite() { moon::testing::configureTestVm(); }

    void start() {
        gFixture = this;
        moon::boot::ScriptClient::setRegistryList([](moon::vellum::Registry& r) {
            moon::boot::registerHostClasses(r);
            r.defineModule("Test").function("logged", [](const std::string& part) {
                for (auto& l : gFixture->lines) {
                    if (l.find(part) != std::string::npos) return true;
                }
                return false;
            });
        });
        boot();
    }
    // Runs the file's chunk and leaves its table of tests on the stack.
    int load() {
        std::ifstream in(std::string(MOON_SOURCE_DIR) + "/tests/boot/lua/bridges_java_test.lua", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        lua_State* L = moon::boot::ScriptClient::mainState()->L();
        std::string s = text.str();
        if (luaL_loadbuffer(L, s.data(), s.size(), "@bridges_java_test.lua") != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            ADD_FAILURE() << lua_tostring(L, -1);
            return 0;
        }
        return lua_gettop(L);
    }
};

TEST_F(BridgesJavaScript, EveryTestFunctionPasses) {
    for (const char* name : {"testGetAndroidJavaActivityCases", "testInstallApkFromAScript", "testJavaExceptionsAreScriptErrors"}) {
        SCOPED_TRACE(name);
        TearDown();
        SetUp();
        start();
        lua_State* L = moon::boot::ScriptClient::mainState()->L();
        int t = load();
        ASSERT_GT(t, 0);
        lua_getglobal(L, "debug");
        lua_getfield(L, -1, "traceback");
        lua_remove(L, -2);
        lua_getfield(L, t, name);
        ASSERT_TRUE(lua_isfunction(L, -1)) << name;
        if (lua_pcall(L, 0, 0, -2) != 0) ADD_FAILURE() << lua_tostring(L, -1);
        lua_settop(L, 0);
        std::string printed = moon::testing::VmOutput::get().take();
        EXPECT_EQ(printed.find("WARNING"), std::string::npos) << printed;
    }
}

}  // namespace
