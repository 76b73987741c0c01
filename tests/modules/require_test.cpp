// struct.so and pb.so under plain LuaJIT: found through package.cpath and opened by require.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

// Checks that a plain LuaJIT state can require struct and pb from the module folder and get
// working results from both. The assertions run inside Lua, so a failed one reaches the test as an
// error from luaL_dostring, and "done" shows the script ran to its end.
TEST(ModulesRequire, PlainLuaJitLoadsBothSharedModules) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    // The raw literal leaves the backslashes to Lua, whose numeric escapes are decimal. 258 is
    // 0x0102, so big-endian packing gives \1\2; 150 becomes the varint bytes 96 01 behind the tag
    // 08.
    const std::string script = std::string("package.cpath = '") + MOON_LUA_MODULE_DIR + R"(/?.so'
        local struct = require "struct"
        local pb = require "pb"
        assert(struct.pack(">I2 s", 258, "ok") == "\1\2ok\0")
        assert(select(2, struct.unpack("<h", "\255\255")) == 3)
        assert(package.loaded.struct == struct and package.loaded.pb == pb)
        -- A one-message descriptor set written out by hand: file "t.proto", message M { int32 a = 1; }
        local field = "\10\1a\24\1\32\1\40\5"
        local message = "\10\1M\18" .. string.char(#field) .. field
        local file = "\10\7t.proto\34" .. string.char(#message) .. message
        local set = "\10" .. string.char(#file) .. file
        assert(pb.load(set))
        assert(pb.tohex(pb.encode("M", { a = 150 })) == "08 96 01")
        assert(pb.decode(".M", "\8\150\1").a == 150)
        return "done")";
    ASSERT_EQ(luaL_dostring(L, script.c_str()), 0) << lua_tostring(L, -1);
    EXPECT_STREQ(lua_tostring(L, -1), "done");
    lua_close(L);
}
