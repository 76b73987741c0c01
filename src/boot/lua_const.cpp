// Bootstrap chunk: installs the platform shims the game scripts expect, the memoised path
// merger, the bundle loader, and calls the scripts' main. Run under the chunk name "Main". Its
// text is main_chunk.lua, compiled with the host (bootChunks()).
#include "boot/lua_const.h"

#include "vellum/precompiled.h"

namespace moon::boot {

const char* const LuaConst::MainLua = bootChunks()[0].text.data();

}  // namespace moon::boot
