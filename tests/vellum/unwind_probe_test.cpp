// Whether the linked LuaJIT unwinds errors with the platform's unwinder (external
// unwinding), on whatever architecture the suite runs. The binding layer never lets a Lua
// error cross a C++ frame, but LuaJIT's own C calls, the language modules and any slip rely
// on it; a LuaJIT built with internal (setjmp) unwinding skips C++ destructors and leaks.
// The ctest entry vellum_unwind_probe runs these with the layer's error matrix.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <stdexcept>
#include <string>

namespace {

int gAlive = 0;
struct Guard {
    Guard() { ++gAlive; }
    ~Guard() { --gAlive; }
    Guard(const Guard&) = delete;
};

// Raw C functions, no trampoline: the error leaves through this frame.
int raisePastGuard(lua_State* L) {
    Guard g;
    std::string keep(100, 'x');  // a heap block that only the destructor frees
    return luaL_error(L, "raised past a guard (%d)", int(keep.size()));
}

int throwPastLua(lua_State*) {
    Guard g;
    throw std::runtime_error("thrown past Lua");
}

// Lua -> C++ (guard) -> Lua -> C++ raising: the error crosses a C++ frame in the middle.
int callBackPastGuard(lua_State* L) {
    Guard g;
    lua_pushvalue(L, 1);
    lua_call(L, 0, 0);
    return 0;
}

class UnwindProbe : public ::testing::Test {
protected:
    void SetUp() override {
        gAlive = 0;
        L = luaL_newstate();
        luaL_openlibs(L);
        lua_register(L, "raisePastGuard", raisePastGuard);
        lua_register(L, "throwPastLua", throwPastLua);
        lua_register(L, "callBackPastGuard", callBackPastGuard);
    }
    void TearDown() override { lua_close(L); }

    // Runs chunk under pcall; returns pcall's status and leaves the stack as it was.
    int run(const char* chunk, std::string& result) {
        const int top = lua_gettop(L);
        int status = luaL_loadstring(L, chunk);
        if (status == 0) status = lua_pcall(L, 0, 1, 0);
        result = lua_isstring(L, -1) ? lua_tostring(L, -1) : luaL_typename(L, -1);
        lua_settop(L, top);
        return status;
    }

    lua_State* L = nullptr;
};

TEST_F(UnwindProbe, SelfCheckGivesOk) {
    std::string out;
    ASSERT_EQ(run("return select(2, load('OK')):match('OK')", out), 0) << out;
    EXPECT_EQ(out, "OK");
}

TEST_F(UnwindProbe, LuaErrorsRunCxxDestructors) {
    std::string out;
    EXPECT_NE(run("raisePastGuard()", out), 0);
    EXPECT_NE(out.find("raised past a guard (100)"), std::string::npos) << out;
    ASSERT_EQ(gAlive, 0) << "the Lua error skipped a C++ destructor: LuaJIT is not unwinding externally";

    EXPECT_NE(run("callBackPastGuard(function() raisePastGuard() end)", out), 0);
    EXPECT_NE(out.find("raised past a guard"), std::string::npos) << out;
    EXPECT_EQ(gAlive, 0);
}

TEST_F(UnwindProbe, CxxExceptionsStopAtProtectedCalls) {
    std::string out;
    // Only meaningful (and only safe) where Lua errors unwind externally.
    ASSERT_NE(run("raisePastGuard()", out), 0);
    ASSERT_EQ(gAlive, 0);
    // LuaJIT's pcall catches the foreign exception and reports it by its own text.
    EXPECT_NE(run("throwPastLua()", out), 0);
    EXPECT_EQ(out, "C++ exception");
    EXPECT_EQ(gAlive, 0);
    EXPECT_NE(run("callBackPastGuard(throwPastLua)", out), 0);
    EXPECT_EQ(out, "C++ exception");
    EXPECT_EQ(gAlive, 0);
    // The state goes on working after both kinds.
    ASSERT_EQ(run("return tostring(6 * 7)", out), 0);
    EXPECT_EQ(out, "42");
}

}  // namespace
