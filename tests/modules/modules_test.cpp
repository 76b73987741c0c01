// The native modules from Lua: struct packing, pb against protoc, bad input, the generated
// decoders against the C decoder, host opening.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <utility>

#include "lua_harness.h"
#include "modules/modules.h"

using moon::modules::test::LuaHarness;

TEST(StructModule, Cases) { EXPECT_GT(LuaHarness().runCases("struct_test.lua"), 0); }
TEST(PbModule, CodecAgainstProtoc) { EXPECT_GT(LuaHarness().runCases("pb_codec_test.lua"), 0); }
TEST(PbModule, SchemaAndApi) { EXPECT_GT(LuaHarness().runCases("pb_schema_test.lua"), 0); }
TEST(PbModule, BadInput) { EXPECT_GT(LuaHarness().runCases("pb_bad_input_test.lua"), 0); }
TEST(PbModule, GeneratedDecodersAgreeWithC) { EXPECT_GT(LuaHarness().runCases("pb_generated_test.lua"), 0); }

// The host opens the modules by calling the openers, not through require.
TEST(ModulesOpen, OpenersRegisterInLoadedAndLeaveTheTable) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    const std::pair<const char*, lua_CFunction> openers[] = {{"pb", luaopen_pb}, {"struct", luaopen_struct}};
    for (const auto& [name, open] : openers) {
        lua_pushcfunction(L, open);
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
        ASSERT_TRUE(lua_istable(L, -1));
        lua_getglobal(L, "package");
        lua_getfield(L, -1, "loaded");
        lua_getfield(L, -1, name);
        EXPECT_TRUE(lua_rawequal(L, -1, -4)) << name;
        lua_settop(L, 0);
    }
    // A second opening shares the types loaded through the first.
    ASSERT_EQ(luaL_dostring(L, "local a = require 'pb'; assert(a.load(''))"), 0) << lua_tostring(L, -1);
    lua_pushcfunction(L, luaopen_pb);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
    lua_getfield(L, -1, "type");
    lua_pushstring(L, "no.Such");
    ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_close(L);
}
