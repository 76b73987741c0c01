// The script sampling profile: folded stacks of a busy script, outermost frame first.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

extern "C" {
#include <lauxlib.h>
#include <lualib.h>
}

#include "vellum/lua_profiler.h"

namespace moon::vellum {
namespace {

// Samples a script that stays busy for about 0.15 seconds of CPU time, then checks the folded
// output against the profiler's own count. The chunk is loaded before sampling starts, and
// sampling stops before the state is closed. The count and the file are asked for after lua_close,
// so the kept samples must not depend on the Lua state.
TEST(LuaProfiler, FoldedStacksNameTheScriptsFunctions) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    const char* chunk =
        "local function spin(n) local x = 0 for i = 1, n do x = x + math.sin(i) end return x end\n"
        "function outer() local t = os.clock() repeat spin(1000) until os.clock() - t > 0.15 end\n";
    ASSERT_EQ(luaL_loadbuffer(L, chunk, strlen(chunk), "busy/module"), 0);
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0);
    LuaProfiler::start(L);
    EXPECT_TRUE(LuaProfiler::running());
    lua_getglobal(L, "outer");
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0);
    LuaProfiler::stop();
    EXPECT_FALSE(LuaProfiler::running());
    lua_close(L);

    EXPECT_GT(LuaProfiler::sampleCount(), 10u);
    // The process id keeps test runs going on at the same time from sharing a file.
    const auto path = std::filesystem::temp_directory_path() / ("moon-folded-" + std::to_string(::getpid()));
    ASSERT_TRUE(LuaProfiler::write(path.string()));
    std::ifstream in(path);
    std::string line, all;
    uint64_t total = 0;
    bool nested = false;
    while (std::getline(in, line)) {
        all += line + "\n";
        // The count follows the last space. The check below wants that to be the only one, so
        // frame names must hold none.
        const size_t space = line.rfind(' ');
        ASSERT_NE(space, std::string::npos) << line;
        EXPECT_EQ(line.find(' '), space) << "one space per line: " << line;
        total += std::stoull(line.substr(space + 1));
        // The caller (outer, named by its first line: it was called from C) before the callee.
        nested = nested || line.starts_with("busy/module:2;busy/module:spin ");
    }
    std::filesystem::remove(path);
    // Equal sums mean that no sample was lost or written twice.
    EXPECT_EQ(total, LuaProfiler::sampleCount());
    EXPECT_TRUE(nested) << all;
    EXPECT_FALSE(LuaProfiler::write("/nonexistent-dir/x.folded"));
}

}  // namespace
}  // namespace moon::vellum
