/* The per-lua_State side of "pb": loaded types, options, and the Lua values cached for them.
 *
 * Every "pb" function has three upvalues: the state (a full userdata), the cache table
 * (slot numbers -> interned field and oneof names and enum tables mapping name -> number
 * and number -> name; names -> their slot) and the defaults store (type record as light
 * userdata -> defaults table; defaults table -> its metatable). The two tables are also
 * kept in the state's environment, for a second opening, and are emptied in place when
 * the types they describe go away.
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
    /* The type last named to encode or decode: scripts name the same few types over and over.
     * The name's string is anchored at cache[0], so while it is there no other string can have
     * its address and an address match is a name match. */
    const char *lastName;
    const PbType *lastType;
} PbState;

enum { kPbStateUpvalue = 1, kPbCacheUpvalue = 2, kPbDefaultsUpvalue = 3, kPbUpvalues = 3 };

#define PB_CACHE lua_upvalueindex(kPbCacheUpvalue)
#define PB_DEFAULTS lua_upvalueindex(kPbDefaultsUpvalue)

static inline PbState *pbState(lua_State *L) { return (PbState *)lua_touserdata(L, lua_upvalueindex(kPbStateUpvalue)); }

/* Pushes the three upvalues of this lua_State's "pb" functions, creating them on first use. */
PbState *pbPushUpvalues(lua_State *L);

/* The type named by the string at stack index arg (none when it is not loaded), through the
 * last-name memo. */
const PbType *pbFindTypeArg(lua_State *L, PbState *S, int arg);

/* Pushes the generated decoders' two tables (pb_gen.c): decoders by type name, emptied
 * whenever a decoder could go stale, and the switch {mode}. */
void pbPushGeneratedTables(lua_State *L);
void pbResetDecoders(lua_State *L);

/* When pb.decode goes through generated decoders: never, for types decoded often (the
 * default), for every type from its first decode. */
enum { kGeneratedNever = 0, kGeneratedWhenHot = 1, kGeneratedAlways = 2 };
void pbSetGeneratedDecoding(lua_State *L, int mode);

/* Empties the cache and the defaults store, for when every type has gone. */
void pbResetCache(lua_State *L, PbState *S);
/* Drops every defaults table (and every generated decoder), for when types or options they
 * depend on change. */
void pbResetDefaults(lua_State *L, PbState *S);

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

#endif
