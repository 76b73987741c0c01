// A LuaJIT state with "pb" for the fuzz targets, and a Lua-written check run per input.
#include "fuzz_lua.h"

#include <lua.hpp>

#include <cstdio>

#include "modules/modules.h"

namespace moon::modules::fuzz {

namespace {
// Closes the state at exit, so leak checks see only what an input itself leaked.
struct Closer {
    lua_State* L = nullptr;
    ~Closer() {
        if (L) lua_close(L);
    }
};
}  // namespace

lua_State* makeState(const char* driver) {
    static Closer closer;
    lua_State* L = luaL_newstate();
    closer.L = L;
    lua_pushcfunction(L, luaopen_base);
    lua_call(L, 0, 0);
    lua_pushcfunction(L, luaopen_string);
    lua_call(L, 0, 0);
    lua_pushcfunction(L, luaopen_table);
    lua_call(L, 0, 0);
    lua_pushcfunction(L, luaopen_math);
    lua_call(L, 0, 0);
    // The FFI and the JIT compiler, so "pb" decodes through its generated decoders as well.
    lua_pushcfunction(L, luaopen_package);
    lua_call(L, 0, 1);
    lua_getfield(L, -1, "preload");
    lua_pushcfunction(L, luaopen_ffi);
    lua_setfield(L, -2, "ffi");
    lua_pop(L, 2);
    lua_pushcfunction(L, luaopen_jit);
    lua_call(L, 0, 0);
    lua_pushcfunction(L, luaopen_pb);
    lua_call(L, 0, 1);
    if (luaL_loadstring(L, driver) != 0) {
        std::fprintf(stderr, "driver: %s\n", lua_tostring(L, -1));
        __builtin_trap();
    }
    lua_insert(L, -2);
    if (lua_pcall(L, 1, 1, 0) != 0 || !lua_isfunction(L, -1)) {
        std::fprintf(stderr, "driver: %s\n", lua_tostring(L, -1));
        __builtin_trap();
    }
    lua_setfield(L, LUA_REGISTRYINDEX, "moon.fuzz.run");
    return L;
}

void runInput(lua_State* L, int selector, const uint8_t* data, size_t size) {
    lua_getfield(L, LUA_REGISTRYINDEX, "moon.fuzz.run");
    lua_pushinteger(L, selector);
    lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
    if (lua_pcall(L, 2, 0, 0) != 0) {
        std::fprintf(stderr, "broken invariant: %s\n", lua_tostring(L, -1));  // the finding's only output
        __builtin_trap();
    }
    lua_settop(L, 0);
}

}  // namespace moon::modules::fuzz
