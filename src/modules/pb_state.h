/* The per-lua_State side of "pb": loaded types, options, and the Lua values cached for them.
 *
 * The state is a full userdata, upvalue 1 of every "pb" function. Its environment table
 * holds [1] the cache table: slot numbers -> interned field and oneof names and enum
 * tables (name -> number and number -> name), names -> their slot; and [2] the defaults
 * store: type record (light userdata) -> defaults table. Both are replaced when the
 * types they describe go away.
 */
#ifndef MOON_MODULES_PB_STATE_H
#define MOON_MODULES_PB_STATE_H

#include <stdint.h>

#include "lua.h"

#include "modules/pb_schema.h"

typedef enum { kInt64AsNumber, kInt64AsString, kInt64AsHexString } PbInt64Mode;

typedef enum {
    kDefaultsAuto,      /* copy defaults into proto3 messages only */
    kDefaultsUse,       /* copy defaults into every message */
    kDefaultsNone,      /* absent fields stay nil */
    kDefaultsMetatable  /* defaults table as the decoded table's metatable */
} PbDefaultsMode;

typedef struct PbState {
    PbSchema schema;
    uint8_t enumAsValue;
    uint8_t int64Mode;
    uint8_t defaultsMode;
    uint8_t encodeDefaults;
    int cacheCount;
} PbState;

enum { kPbStateUpvalue = 1 };

static inline PbState *pbState(lua_State *L) { return (PbState *)lua_touserdata(L, lua_upvalueindex(kPbStateUpvalue)); }

/* Finds the state of this lua_State, creating it on first use; pushes the userdata. */
PbState *pbPushState(lua_State *L);

/* Pushes the cache table / the defaults store; returns its absolute stack index. */
int pbPushCache(lua_State *L);
int pbPushDefaultsStore(lua_State *L);

/* Fresh cache and defaults store, for when every type has gone. */
void pbResetCache(lua_State *L, PbState *S);
/* Drops every cached defaults table, for when types or options they depend on change. */
void pbResetDefaults(lua_State *L);

/* Gives a newly (re)defined type's names their cache slots and builds its enum table. */
void pbInternType(lua_State *L, PbState *S, int cache, PbType *t);

/* A 64-bit integer as the int64 option asks: a number, or "#digits" / "#0xHEX" text when
 * it does not fit in 32 bits. */
void pbPushInt64(lua_State *L, const PbState *S, uint64_t bits, int isUnsigned);

/* A field's default value as a decoded message would hold it. */
void pbPushFieldDefault(lua_State *L, const PbState *S, int cache, const PbField *f);

/* The enum value `number` as the enum option asks: its name, or the number when it has none. */
void pbPushEnum(lua_State *L, const PbState *S, int cache, const PbType *e, int32_t number);

/* Pushes the defaults table of message type t (built on first use). */
void pbPushDefaults(lua_State *L, const PbState *S, int cache, int store, const PbType *t);

/* Pushes {__index = defaults table of t}, the metatable of tables decoded in metatable mode. */
void pbPushDefaultsMetatable(lua_State *L, const PbState *S, int cache, int store, const PbType *t);

/* Fields that take a default when absent: singular scalars outside oneofs (in proto3 only
 * those without explicit presence). */
int pbHasDefault(const PbType *t, const PbField *f);

#endif
