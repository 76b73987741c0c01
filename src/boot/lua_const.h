// The bootstrap chunk run by the runtime after the binding layer's library.
#pragma once

namespace moon::boot {

struct LuaConst {
    static const char* const MainLua;
};

}  // namespace moon::boot
