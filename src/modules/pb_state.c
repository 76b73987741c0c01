/* The per-lua_State side of "pb": creating the state, name interning, defaults and 64-bit values. */
#include "modules/pb_state.h"

#include <float.h>
#include <math.h>
#include <string.h>

#include "lauxlib.h"

/* Holds one PbState userdata in the Lua registry, with the cache, the defaults store and the
   decoder tables in that userdata's environment. pbInternType gives names integer slots in the
   cache, and the push functions turn schema data into Lua values through those slots. Defaults
   tables are built on first use from interned names, so a type must be interned before its
   defaults are pushed. Resets empty the tables in place, because upvalues and environment refer to
   the same ones. */
static const char kStateKey = 0; /* its address keys the state in the registry */

/* The state's environment: 1 cache, 2 defaults store, then the generated decoders' tables. */
enum { kEnvDecoders = 3, kEnvSwitch = 4 };
enum { kDecoderSlots = 512 };

static int stateGc(lua_State *L) {
    PbState *S = (PbState *)lua_touserdata(L, 1);
    pbSchemaFree(&S->schema);
    return 0;
}

/* t must be an absolute or pseudo index, since the pushes here would shift a relative one. Lua
   allows a visited field to be set to nil during lua_next, and a copy of the key is kept for the
   next step. */
static void emptyTable(lua_State *L, int t) {
    lua_pushnil(L);
    while (lua_next(L, t)) {
        lua_pop(L, 1);
        lua_pushvalue(L, -1);
        lua_pushnil(L);
        lua_rawset(L, t);
    }
}

PbState *pbPushUpvalues(lua_State *L) {
    PbState *S;
    lua_pushlightuserdata(L, (void *)&kStateKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_isuserdata(L, -1)) {
        S = (PbState *)lua_touserdata(L, -1);
        /* The environment sits between the userdata and the two tables; removing it leaves the
           three upvalues in order. */
        lua_getfenv(L, -1);
        lua_rawgeti(L, -1, 1);
        lua_rawgeti(L, -2, 2);
        lua_remove(L, -3);
        return S;
    }
    lua_pop(L, 1);
    S = (PbState *)lua_newuserdata(L, sizeof *S);
    /* The fields are cleared before the __gc metatable is attached, so a collection during setup
       cannot run stateGc on uninitialised pointers. Zero also selects kInt64AsNumber and
       kDefaultsAuto. */
    memset(S, 0, sizeof *S);
    pbSchemaInit(&S->schema);
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, stateGc);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_pushlightuserdata(L, (void *)&kStateKey);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_createtable(L, 4, 0);
    /* Sized for the types a game decodes often: compiled code finds a decoder by its slot and
     * checks the table's size, so every regrowth sends all of it down slower side paths. */
    lua_createtable(L, 0, kDecoderSlots);
    lua_rawseti(L, -2, kEnvDecoders);
    lua_createtable(L, 1, 0);
    lua_pushinteger(L, kGeneratedWhenHot);
    lua_rawseti(L, -2, 1);
    lua_rawseti(L, -2, kEnvSwitch);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_rawseti(L, -3, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_rawseti(L, -4, 2);
    /* The stack is userdata, environment, cache, store; with the environment copied on top, the
       userdata is at -5. */
    lua_pushvalue(L, -3);
    lua_setfenv(L, -5);
    lua_remove(L, -3);
    return S;
}

/* Goes through the registry, so the caller needs no "pb" upvalues, but pbPushUpvalues must have
   created the state before. */
void pbPushGeneratedTables(lua_State *L) {
    lua_pushlightuserdata(L, (void *)&kStateKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_getfenv(L, -1);
    lua_rawgeti(L, -1, kEnvDecoders);
    lua_rawgeti(L, -2, kEnvSwitch);
    lua_remove(L, -3);
    lua_remove(L, -3);
}

static void pushEnvSlot(lua_State *L, int slot) {
    lua_getfenv(L, lua_upvalueindex(kPbStateUpvalue));
    lua_rawgeti(L, -1, slot);
    lua_remove(L, -2);
}

void pbResetDecoders(lua_State *L) {
    pushEnvSlot(L, kEnvDecoders);
    emptyTable(L, lua_gettop(L));
    lua_pop(L, 1);
}

void pbSetGeneratedDecoding(lua_State *L, int mode) {
    pushEnvSlot(L, kEnvSwitch);
    lua_pushinteger(L, mode);
    lua_rawseti(L, -2, 1);
    lua_pop(L, 1);
}


/* Slot 0 cannot clash with a name or enum table, as cacheCount is incremented before use and slots
   start at 1. */
enum { kLastNameSlot = 0 };

const PbType *pbFindTypeArg(lua_State *L, PbState *S, int arg) {
    size_t len;
    const char *name = luaL_checklstring(L, arg, &len);
    const PbType *t;
    if (name == S->lastName) return S->lastType;
    t = pbSchemaFind(&S->schema, name, len);
    /* A miss is not remembered, so a type loaded later is found under the same name. */
    if (t != NULL) {
        lua_pushvalue(L, arg);
        lua_rawseti(L, PB_CACHE, kLastNameSlot);
        S->lastName = name;
        S->lastType = t;
    }
    return t;
}

/* The memo goes together with its anchor: once the cache is empty, the name string may be
   collected and its address reused by another string. */
void pbResetCache(lua_State *L, PbState *S) {
    S->lastName = NULL;
    S->lastType = NULL;
    emptyTable(L, PB_CACHE);
    pbResetDefaults(L, S);
    S->cacheCount = 0;
}

void pbResetDefaults(lua_State *L, PbState *S) {
    size_t i;
    emptyTable(L, PB_DEFAULTS);
    pbResetDecoders(L);
    for (i = 0; i < S->schema.count; i++) S->schema.types[i]->customDefaults = 0;
}

/* Stores both slot -> name and name -> slot, so a field "id" in two types shares one slot. Number
   and string keys never collide in a Lua table. cache must not be a relative index, as values are
   pushed before it is used. */
static int internName(lua_State *L, PbState *S, int cache, const char *name, size_t len) {
    int slot;
    lua_pushlstring(L, name, len);
    lua_pushvalue(L, -1);
    lua_rawget(L, cache);
    if (lua_type(L, -1) == LUA_TNUMBER) {
        slot = (int)lua_tointeger(L, -1);
        lua_pop(L, 2);
        return slot;
    }
    lua_pop(L, 1);
    slot = ++S->cacheCount;
    lua_pushvalue(L, -1);
    lua_rawseti(L, cache, slot);
    lua_pushinteger(L, slot);
    lua_rawset(L, cache);
    return slot;
}

void pbInternType(lua_State *L, PbState *S, int cache, PbType *t) {
    int i;
    for (i = 0; i < t->fieldCount; i++) t->fields[i].nameSlot = internName(L, S, cache, t->fields[i].name, t->fields[i].nameLen);
    for (i = 0; i < t->oneofCount; i++) t->oneofs[i].nameSlot = internName(L, S, cache, t->oneofs[i].name, t->oneofs[i].nameLen);
    if (t->kind != kKindEnum) {
        /* A type that used to be an enum drops its old name table. */
        if (t->valuesSlot != 0) {
            lua_pushnil(L);
            lua_rawseti(L, cache, t->valuesSlot);
        }
        return;
    }
    if (t->valuesSlot == 0) t->valuesSlot = ++S->cacheCount;
    lua_createtable(L, 0, 2 * t->valueCount);
    for (i = t->valueCount - 1; i >= 0; i--) { /* backwards, so the first of aliased names wins */
        const PbEnumValue *v = &t->values[i];
        lua_pushlstring(L, v->name, v->nameLen);
        lua_pushinteger(L, v->number);
        lua_rawset(L, -3);
        lua_pushlstring(L, v->name, v->nameLen);
        lua_rawseti(L, -2, v->number);
    }
    lua_rawseti(L, cache, t->valuesSlot);
}

void pbPushInt64(lua_State *L, const PbState *S, uint64_t bits, int isUnsigned) {
    char text[32], *p = text + sizeof text;
    int negative = !isUnsigned && (int64_t)bits < 0;
    /* Negating in unsigned arithmetic also works for the smallest int64, whose magnitude 2^63 has
       no signed form. */
    uint64_t magnitude = negative ? ~bits + 1 : bits;
    /* In the text modes, -2147483648 to 4294967295 still come out as numbers. In number mode
       everything does, so magnitudes above 2^53 can lose precision. */
    if (S->int64Mode == kInt64AsNumber || (negative ? magnitude <= 0x80000000u : magnitude <= 0xffffffffu)) {
        lua_pushnumber(L, negative ? -(lua_Number)magnitude : (lua_Number)magnitude);
        return;
    }
    if (S->int64Mode == kInt64AsString) {
        /* Digits are produced last first, so the text is filled from the end of the buffer.
           4294967296 becomes "#4294967296", or "#0x100000000" in hex mode; a minus sign goes right
           after the '#'. */
        do *--p = (char)('0' + magnitude % 10);
        while ((magnitude /= 10) != 0);
    } else {
        do *--p = "0123456789ABCDEF"[magnitude & 15];
        while ((magnitude >>= 4) != 0);
        *--p = 'x';
        *--p = '0';
    }
    if (negative) *--p = '-';
    *--p = '#';
    lua_pushlstring(L, p, (size_t)(text + sizeof text - p));
}

void pbPushEnum(lua_State *L, const PbState *S, int cache, const PbType *e, int32_t number) {
    if (!S->enumAsValue && e != NULL && e->kind == kKindEnum && e->valuesSlot != 0) {
        lua_rawgeti(L, cache, e->valuesSlot);
        lua_rawgeti(L, -1, number);
        if (!lua_isnil(L, -1)) {
            lua_remove(L, -2);
            return;
        }
        lua_pop(L, 2);
    }
    lua_pushinteger(L, number);
}

/* With no explicit default, the first declared value counts, whatever its number. An undefined or
   empty enum, or a default name it lacks, gives 0. */
static int32_t enumDefaultNumber(const PbField *f) {
    const PbType *e = f->ref;
    int i;
    if (e == NULL || e->kind != kKindEnum || e->valueCount == 0) return 0;
    if (f->defaultBytes == NULL) return e->values[0].number;
    for (i = 0; i < e->valueCount; i++)
        if (e->values[i].nameLen == f->defaultLen && memcmp(e->values[i].name, f->defaultBytes, f->defaultLen) == 0)
            return e->values[i].number;
    return 0;
}

void pbPushFieldDefault(lua_State *L, const PbState *S, int cache, const PbField *f) {
    uint64_t bits = f->defaultBits;
    double d;
    switch (f->type) {
    /* The signed cast must come first: -1 is stored as all one bits and would otherwise become
       about 1.8e19. */
    case kTypeInt32: case kTypeSint32: case kTypeSfixed32: lua_pushnumber(L, (lua_Number)(int64_t)bits); break;
    case kTypeUint32: case kTypeFixed32: lua_pushnumber(L, (lua_Number)bits); break;
    case kTypeInt64: case kTypeSint64: case kTypeSfixed64: pbPushInt64(L, S, bits, 0); break;
    case kTypeUint64: case kTypeFixed64: pbPushInt64(L, S, bits, 1); break;
    case kTypeBool: lua_pushboolean(L, bits != 0); break;
    case kTypeDouble: memcpy(&d, &bits, sizeof d); lua_pushnumber(L, d); break;
    case kTypeFloat: {
        float v;
        memcpy(&d, &bits, sizeof d);
        /* C leaves converting a finite double outside float's range undefined, so 1e39 is turned
           into infinity by hand. */
        if (isfinite(d) && fabs(d) > FLT_MAX) v = d > 0 ? INFINITY : -INFINITY;
        else v = (float)d;
        /* Passing through float gives the value a decoded float would have: 0.1 becomes about
           0.100000001. */
        lua_pushnumber(L, v);
        break;
    }
    case kTypeString: case kTypeBytes:
        lua_pushlstring(L, f->defaultBytes != NULL ? f->defaultBytes : "", f->defaultLen);
        break;
    case kTypeEnum: pbPushEnum(L, S, cache, f->ref, enumDefaultNumber(f)); break;
    default: lua_pushnil(L);
    }
}

void pbPushDefaults(lua_State *L, const PbState *S, int cache, int store, const PbType *t) {
    int i;
    /* The key is the record's address and the values depend on the options, so the store must be
       emptied when either changes. */
    lua_pushlightuserdata(L, (void *)t);
    lua_rawget(L, store);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_createtable(L, 0, t->fieldCount);
    for (i = 0; i < t->fieldCount; i++) {
        const PbField *f = &t->fields[i];
        if (!pbHasDefault(t, f)) continue;
        lua_rawgeti(L, cache, f->nameSlot);
        pbPushFieldDefault(L, S, cache, f);
        lua_rawset(L, -3);
    }
    lua_pushlightuserdata(L, (void *)t);
    lua_pushvalue(L, -2);
    lua_rawset(L, store);
}

void pbPushDefaultsMetatable(lua_State *L, const PbState *S, int cache, int store, const PbType *t) {
    pbPushDefaults(L, S, cache, store, t);
    /* Keyed by the defaults table itself, so a different defaults table gets its own metatable. */
    lua_pushvalue(L, -1);
    lua_rawget(L, store);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_createtable(L, 0, 1);
        lua_pushvalue(L, -2);
        lua_setfield(L, -2, "__index");
        lua_pushvalue(L, -2);
        lua_pushvalue(L, -2);
        lua_rawset(L, store);
    }
    lua_remove(L, -2);
}
