// A LuaJIT state with "pb" for the fuzz targets, and a Lua-written check run per input.
#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;

namespace moon::modules::fuzz {

// A state with the base library, the FFI, the JIT and "pb"; `driver` is a chunk that receives pb and returns
// the function each input is handed to. One state per program, closed at exit.
lua_State* makeState(const char* driver);

// Calls the driver's function with (selector, bytes). A Lua error from the driver means an
// invariant broke: the process traps so the fuzzer reports the input.
void runInput(lua_State* L, int selector, const uint8_t* data, size_t size);

}  // namespace moon::modules::fuzz
