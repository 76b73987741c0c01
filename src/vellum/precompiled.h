// Chunks compiled when the host is built: the text of a host-owned chunk and its LuaJIT byte
// code (tools/lua_precompile.cpp writes the tables). A chunk whose text and name are one of
// these loads from its byte code, which skips the parse and yields the same function, debug
// information included; any other text compiles as usual.
#pragma once

#include <lua.hpp>

#include <cstddef>
#include <span>
#include <string_view>

namespace moon::vellum {

struct PrecompiledChunk {
    std::string_view name;      // the chunk name it is loaded under
    std::string_view text;      // the source the byte code was compiled from
    std::string_view bytecode;  // empty where the build could not compile it for its target
};

// The binding layer's own chunks: its script library (scripts/Vellum, as installed in a script
// tree) and the registry's metatable constructors.
std::span<const PrecompiledChunk> layerChunks();

// The entry of `known` for text loaded as `name`, or none.
const PrecompiledChunk* findPrecompiled(std::span<const PrecompiledChunk> known, std::string_view text,
                                        std::string_view name);

// luaL_loadbuffer of text under name, from the byte code of a matching entry when there is one.
// Byte code the VM refuses (built for another variant of it) falls back to the text.
int loadChunk(lua_State* L, std::span<const std::span<const PrecompiledChunk>> known, const char* text,
              size_t size, const char* name);

}  // namespace moon::vellum
