/* Protocol-buffer messages between wire bytes and Lua tables. */
#ifndef MOON_MODULES_PB_CODEC_H
#define MOON_MODULES_PB_CODEC_H

#include <stddef.h>
#include <stdint.h>

#include "lua.h"

#include "modules/pb_state.h"

/* Decodes `data` as message type t into the table at `target` (0: a new table). Returns 1
 * with the table on top, or 0 with an error text on top for malformed data. */
int pbDecode(lua_State *L, const PbState *S, const PbType *t, const uint8_t *data, size_t len, int target);

/* Encodes the table at `source` as message type t and pushes the bytes; raises a Lua error
 * naming the field for a value that does not fit its type. */
void pbEncode(lua_State *L, const PbState *S, const PbType *t, int source);

#endif
