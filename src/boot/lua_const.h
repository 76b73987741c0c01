// The bootstrap chunk run by the runtime after the binding layer's library.
#pragma once

#include <array>
#include <span>

namespace moon::vellum {
struct PrecompiledChunk;
}

namespace moon::boot {

// The host's own chunks compiled with it: first the bootstrap chunk, "Main", whose text is
// LuaConst::MainLua (the runtime loads it from its byte code).
std::span<const vellum::PrecompiledChunk> bootChunks();

struct LuaConst {
    static const char* const MainLua;
    // Every module MainLua requires, in the order it first needs them (the script tree must
    // provide them all; see demo/src/Lua/).
    static constexpr std::array<const char*, 9> kBootstrapModules = {
        "utils.class",         "component.ext.Init", "Config",
        "loading.VersionUpgrade", "manager.SdkManager", "loading.Downloader",
        "loading.Loading",     "Global",             "utils.AssetManager"};
};

}  // namespace moon::boot
