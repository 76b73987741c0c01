/* The native Lua modules written in this project, as ordinary Lua 5.1 C modules.
 *
 *   luaopen_struct  "struct": struct.pack(fmt, ...), struct.unpack(fmt, s [, i]),
 *                   struct.size(fmt)
 *   luaopen_pb      "pb": protocol buffers driven by binary descriptor sets
 *                   (pb.load, pb.encode, pb.decode, pb.types, pb.option, ...). Where
 *                   LuaJIT has its FFI and JIT, a type decoded often is decoded by Lua
 *                   code written for it (same results and errors as the C decoder);
 *                   pb.option("no_generated_decoders") keeps to the C decoder,
 *                   "generated_decoders" uses them from each type's first decode and
 *                   "auto_generated_decoders" (the default) once a type is hot.
 *
 * Each opener registers its table under its name in package.loaded (and as a global, as
 * Lua 5.1 modules do) and leaves it on the stack. "pb" keeps its loaded types per
 * lua_State; closing the state frees them. The same functions are exported from the
 * shared modules struct.so and pb.so, so plain LuaJIT can `require` them through
 * package.cpath.
 */
#ifndef MOON_MODULES_MODULES_H
#define MOON_MODULES_MODULES_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct lua_State;

int luaopen_struct(struct lua_State *L);
int luaopen_pb(struct lua_State *L);

/* How "pb" loads its own Lua chunks (pb.decode when it opens, the decoder generator on first
 * use): luaL_loadbuffer of the text built into the module, unless a host that compiled the
 * same texts to byte code passes a loader with luaL_loadbuffer's contract that takes them from
 * there. Set it once, before any state opens "pb"; none restores the plain load. */
typedef int (*PbChunkLoader)(struct lua_State *L, const char *text, size_t size, const char *name);
void pbSetChunkLoader(PbChunkLoader loader);

#ifdef __cplusplus
}
#endif

#endif
