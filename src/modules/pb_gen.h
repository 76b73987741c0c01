/* Decoders generated in Lua per message type, beside the C decoder (pb_gen.c). */
#ifndef MOON_MODULES_PB_GEN_H
#define MOON_MODULES_PB_GEN_H

#include "lua.h"

#include "modules/pb_state.h"

/* Installs the generated decoders' pb.decode into the "pb" table at index pbTable, when this
 * LuaJIT has its FFI and JIT compiler; otherwise leaves the C function in place. */
void pbOpenGenerated(lua_State *L, int pbTable);

#endif
