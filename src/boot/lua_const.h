// The bootstrap chunk run by the runtime after the binding layer's library.
#pragma once

#include <array>

namespace moon::boot {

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
