// Lua test files run in the real runtime: each test function gets a fresh client booted
// through Main and ScriptClient with the full registry plus a Test module:
//   Test.frame([dt]), Test.frames(n[, dt])       advance the virtual clock and run frames
//   Test.pointerDown(x, y), Test.pointerMove(x, y), Test.pointerUp(x, y), Test.scroll(dx, dy)
//   Test.errors()                                  error lines so far (text and trace)
//   Test.clearErrors()
//   Test.logged(part)                              whether a line containing part was logged
// A file returns a table of functions whose names start with "test"; each runs under a
// protected call with a traceback.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include "boot/eventer.h"
#include "boot_fixture.h"
#include "engine/input.h"
#include "vellum/registry.h"

namespace {
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
}  // namespace

class BootScriptTest : public BootTest, public ::testing::WithParamInterface<const char*> {
protected:
    static inline BootScriptTest* gFixture = nullptr;

    static void bindTestModule(moon::vellum::Registry& r) {
        using moon::engine::Input;
        r.defineModule("Test")
            .function("frame", [](std::optional<double> dt) { gFixture->frame(dt.value_or(1.0 / 60)); })
            .function("frames",
                      [](int n, std::optional<double> dt) {
                          for (int i = 0; i < n; ++i) gFixture->frame(dt.value_or(1.0 / 60));
                      })
            .function("pointerDown", [](float x, float y) { Input::pointerDown(x, y); })
            .function("pointerMove", [](float x, float y) { Input::pointerMove(x, y); })
            .function("pointerUp", [](float x, float y) { Input::pointerUp(x, y); })
            .function("scroll", [](float dx, float dy) { Input::scroll(dx, dy); })
            .function("errors", [] { return gFixture->errors; })
            .function("clearErrors", [] { gFixture->errors.clear(); })
            .function("logged", [](const std::string& part) { return gFixture->logged(part); });
    }

    void start() {
        gFixture = this;
        moon::boot::Eventer::resetShared();  // the last UI test's result is class-wide
        moon::boot::ScriptClient::setRegistryList([](moon::vellum::Registry& r) {
            moon::boot::registerHostClasses(r);
            bindTestModule(r);
        });
        boot();
        errors.clear();
    }
    // Loads the file into the main state and leaves its table of tests on the stack.
    int load(const std::string& path) {
        lua_State* L = moon::boot::ScriptClient::mainState()->L();
        std::string text = readFile(path);
        std::string chunk = "@" + std::string(GetParam());
        if (luaL_loadbuffer(L, text.data(), text.size(), chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            ADD_FAILURE() << lua_tostring(L, -1);
            lua_settop(L, 0);
            return 0;
        }
        return lua_gettop(L);
    }
};

TEST_P(BootScriptTest, EveryTestFunctionPasses) {
    // A bare name is one of this folder's files; a path is relative to tests/.
    const std::string param = GetParam();
    const std::string path =
        std::string(MOON_SOURCE_DIR) + "/tests/" + (param.find('/') == std::string::npos ? "boot/lua/" : "") + param;
    start();
    std::vector<std::string> names;
    {
        lua_State* L = moon::boot::ScriptClient::mainState()->L();
        int t = load(path);
        ASSERT_GT(t, 0);
        lua_pushnil(L);
        while (lua_next(L, t)) {
            if (lua_type(L, -2) == LUA_TSTRING && std::string(lua_tostring(L, -2)).rfind("test", 0) == 0)
                names.emplace_back(lua_tostring(L, -2));
            lua_pop(L, 1);
        }
        lua_settop(L, 0);
    }
    std::sort(names.begin(), names.end());
    ASSERT_FALSE(names.empty());
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        TearDown();
        SetUp();
        start();
        auto* state = moon::boot::ScriptClient::mainState();
        ASSERT_NE(state, nullptr);
        lua_State* L = state->L();
        int t = load(path);
        ASSERT_GT(t, 0);
        lua_getglobal(L, "debug");
        lua_getfield(L, -1, "traceback");
        lua_remove(L, -2);
        lua_getfield(L, t, name.c_str());
        auto t0 = std::chrono::steady_clock::now();
        if (lua_pcall(L, 0, 0, -2) != 0) {
            ADD_FAILURE() << name << ": " << lua_tostring(L, -1);
        } else {
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            std::printf("ok   %s %s (%.0f ms)\n", GetParam(), name.c_str(), ms);
        }
        if (moon::boot::ScriptClient::mainState()) lua_settop(L, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Lua, BootScriptTest, ::testing::Values("lua_behaviour_test.lua", "eventer_test.lua", "engine_surface_test.lua", "bridges_test.lua",
                                                                   "presentation/lua/presentation_test.lua"),
                         [](const auto& info) {
                             std::string n = info.param;
                             n = n.substr(n.rfind('/') + 1);
                             return n.substr(0, n.find('.'));
                         });
