/* "pb": the script-facing functions of the protocol-buffer module and its opener. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lauxlib.h"
#include "lua.h"

#include "modules/modules.h"
#include "modules/pb_codec.h"
#include "modules/pb_gen.h"
#include "modules/pb_state.h"
#include "modules/pb_wire.h"

/* Connects Lua calls to the schema, the codec and the per-state settings. Functions fetch the
   PbState from an upvalue, resolve a type argument, and then read the schema or hand over to the
   encoder or decoder. Loading, clearing and most options also reset cached defaults, which depend
   on the schema and the settings. Queries return nothing for an unknown type, while encode,
   decode, fields and defaults raise an error. The iterators keep their position in their own
   upvalues, so several can run at once. */
static const PbType *findType(lua_State *L, PbState *S, int arg) {
    const PbType *t = pbFindTypeArg(L, S, arg);
    return t != NULL && t->kind != kKindUndefined ? t : NULL;
}

/* luaL_error does not return, so callers get a defined message type and need no null check. */
static PbType *checkMessage(lua_State *L, PbState *S, int arg) {
    PbType *t = (PbType *)findType(L, S, arg);
    if (t == NULL || t->kind != kKindMessage)
        luaL_error(L, "type '%s' does not exist", lua_tostring(L, arg));
    return t;
}

static int pbLoadBytes(lua_State *L, PbState *S, const char *data, size_t len) {
    PbLoadResult r = pbSchemaLoad(&S->schema, (const uint8_t *)data, len);
    if (r.status == kLoadOk) {
        size_t i;
        for (i = 0; i < r.changedCount; i++) pbInternType(L, S, PB_CACHE, r.changed[i]);
    }
    /* Released before anything below can raise: a Lua error jumps out of this function and would
       leave the array allocated. */
    free(r.changed);
    pbResetDefaults(L, S);
    if (r.status == kLoadNoMemory) return luaL_error(L, "not enough memory");
    lua_pushboolean(L, r.status == kLoadOk);
    /* The second result depends on the first: a good 120-byte set gives true and 120, a failed one
       gives false and the error position. */
    lua_pushinteger(L, (lua_Integer)(r.status == kLoadOk ? len : r.errorPos));
    return 2;
}

static int pbLoad(lua_State *L) {
    size_t len;
    const char *data = luaL_checklstring(L, 1, &len);
    return pbLoadBytes(L, pbState(L), data, len);
}

static int pbLoadFile(lua_State *L) {
    const char *path = luaL_checkstring(L, 1);
    luaL_Buffer b;
    char chunk[4096];
    size_t n;
    FILE *f = fopen(path, "rb");
    if (f == NULL) {
        lua_pushnil(L);
        lua_pushfstring(L, "cannot open '%s': %s", path, strerror(errno));
        return 2;
    }
    /* The buffer may keep pieces on the Lua stack, so nothing else may be left there until
       luaL_pushresult. */
    luaL_buffinit(L, &b);
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) luaL_addlstring(&b, chunk, n);
    if (ferror(f)) {
        fclose(f);
        /* Buffer pieces may still lie below these two values; returning 2 takes only the top two. */
        lua_pushnil(L);
        lua_pushfstring(L, "cannot read '%s'", path);
        return 2;
    }
    fclose(f);
    luaL_pushresult(&b);
    {
        size_t len;
        const char *data = lua_tolstring(L, -1, &len);
        /* The string stays on the stack during the load, which keeps the collector from freeing
           the bytes that data points to. */
        return pbLoadBytes(L, pbState(L), data, len);
    }
}

/* Without a name, the whole schema and its cache go. With a name, only that type is undefined, and
   an unknown name changes nothing. */
static int pbClear(lua_State *L) {
    PbState *S = pbState(L);
    if (lua_isnoneornil(L, 1)) {
        pbSchemaFree(&S->schema);
        pbResetCache(L, S);
        return 0;
    }
    {
        size_t len;
        const char *name = luaL_checklstring(L, 1, &len);
        PbType *t = pbSchemaFind(&S->schema, name, len);
        if (t != NULL) {
            /* Slot 0 means nothing is cached for this type. The slot is emptied while the type is
               still defined and its number can be read. */
            if (t->valuesSlot != 0) {
                lua_pushnil(L);
                lua_rawseti(L, PB_CACHE, t->valuesSlot);
            }
            pbSchemaUndefine(t);
            pbResetDefaults(L, S);
        }
    }
    return 0;
}

static const char *kindName(const PbType *t) {
    /* Tested first because the map flag only tells apart the types that are not enums. */
    if (t->kind == kKindEnum) return "enum";
    return t->isMap ? "map" : "message";
}

static int pushTypeInfo(lua_State *L, const PbType *t) {
    lua_pushlstring(L, t->fullName, t->fullLen);
    lua_pushstring(L, t->baseName);
    lua_pushstring(L, kindName(t));
    return 3;
}

static int pbTypesNext(lua_State *L) {
    PbState *S = pbState(L);
    size_t i = (size_t)lua_tointeger(L, lua_upvalueindex(2));
    for (; i < S->schema.count; i++) {
        const PbType *t = S->schema.types[i];
        /* Undefined entries can remain in the list, for example after pb.clear with a name, and
           scripts must not see them. */
        if (t->kind == kKindUndefined) continue;
        /* Stores the index after the one returned, so the next call resumes there: a type found at
           4 stores 5. */
        lua_pushinteger(L, (lua_Integer)i + 1);
        lua_replace(L, lua_upvalueindex(2));
        return pushTypeInfo(L, t);
    }
    lua_pushinteger(L, (lua_Integer)i);
    lua_replace(L, lua_upvalueindex(2));
    return 0;
}

static int pbTypes(lua_State *L) {
    /* The state goes in first because pbTypesNext fetches it through pbState too; the position is
       then upvalue 2. */
    lua_pushvalue(L, lua_upvalueindex(kPbStateUpvalue));
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, pbTypesNext, 2);
    return 1;
}

static int pbType(lua_State *L) {
    const PbType *t = findType(L, pbState(L), 1);
    if (t == NULL) return 0;
    return pushTypeInfo(L, t);
}

/* name, number, type, default, label, oneof name, oneof index */
static int pushFieldInfo(lua_State *L, const PbType *t, const PbField *f) {
    lua_pushlstring(L, f->name, f->nameLen);
    lua_pushinteger(L, f->number);
    /* Message and enum fields report the full name of the type they refer to, other fields the
       name of their scalar type. */
    if (f->ref != NULL) lua_pushlstring(L, f->ref->fullName, f->ref->fullLen);
    else lua_pushstring(L, pbTypeName(f->type));
    if (f->defaultText != NULL) lua_pushstring(L, f->defaultText);
    else lua_pushnil(L);
    if (f->label == kLabelRepeated) lua_pushstring(L, f->packed ? "packed" : "repeated");
    else lua_pushstring(L, f->label == kLabelRequired ? "required" : "optional");
    /* A negative index means the field is in no oneof, and the last two results are left out.
       Otherwise the index is shifted to count from 1, as Lua does. */
    if (f->oneof >= 0) {
        lua_pushlstring(L, t->oneofs[f->oneof].name, t->oneofs[f->oneof].nameLen);
        lua_pushinteger(L, f->oneof + 1);
        return 7;
    }
    return 5;
}

static int pbFieldsNext(lua_State *L) {
    PbState *S = pbState(L);
    int i = (int)lua_tointeger(L, lua_upvalueindex(3));
    /* Looked up again on every step instead of keeping a pointer, so a type cleared in the middle
       of a loop ends the iteration. */
    const PbType *t = findType(L, S, lua_upvalueindex(2));
    if (t == NULL || i >= t->fieldCount) return 0;
    lua_pushinteger(L, i + 1);
    lua_replace(L, lua_upvalueindex(3));
    return pushFieldInfo(L, t, &t->fields[i]);
}

static int pbFields(lua_State *L) {
    /* Called for its error alone: a bad type name fails here, at the call, rather than in the
       first step of the loop. */
    checkMessage(L, pbState(L), 1);
    lua_pushvalue(L, lua_upvalueindex(kPbStateUpvalue));
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, pbFieldsNext, 3);
    return 1;
}

static int pbField(lua_State *L) {
    const PbType *t = findType(L, pbState(L), 1);
    const PbField *f;
    if (t == NULL || t->kind != kKindMessage) return 0;
    /* Tests the actual Lua type, so the string "1" is searched for as a name and not as a number. */
    if (lua_type(L, 2) == LUA_TNUMBER) {
        lua_Number n = lua_tonumber(L, 2);
        /* Limits the number before the cast, as converting a negative or too large lua_Number to
           uint32_t is undefined in C. */
        if (n < 1 || n > kPbMaxFieldNumber) return 0;
        f = pbFindField(t, (uint32_t)n);
    } else {
        size_t len;
        const char *name = luaL_checklstring(L, 2, &len);
        f = pbFindFieldByName(t, name, len);
    }
    return f != NULL ? pushFieldInfo(L, t, f) : 0;
}

static int pbEnum(lua_State *L) {
    const PbType *t = findType(L, pbState(L), 1);
    int i;
    if (t == NULL || t->kind != kKindEnum) return 0;
    if (lua_type(L, 2) == LUA_TNUMBER) {
        lua_Number n = lua_tonumber(L, 2);
        /* Compares as lua_Number, so 1.5 matches nothing instead of being cut to 1. When several
           names share a number, the first in the list is returned. */
        for (i = 0; i < t->valueCount; i++)
            if ((lua_Number)t->values[i].number == n) {
                lua_pushlstring(L, t->values[i].name, t->values[i].nameLen);
                return 1;
            }
    } else {
        size_t len;
        const char *name = luaL_checklstring(L, 2, &len);
        for (i = 0; i < t->valueCount; i++)
            if (t->values[i].nameLen == len && memcmp(t->values[i].name, name, len) == 0) {
                lua_pushinteger(L, t->values[i].number);
                return 1;
            }
    }
    return 0;
}

/* pb.defaults(type): the defaults table; pb.defaults(type, table) replaces it;
 * pb.defaults(type, nil) forgets it (the next request builds it afresh). */
static int pbDefaults(lua_State *L) {
    PbState *S = pbState(L);
    PbType *t = checkMessage(L, S, 1);
    /* Counting arguments tells an explicit nil, which forgets the table, from a missing argument,
       which asks for the current one. */
    if (lua_gettop(L) >= 2) {
        if (!lua_isnil(L, 2)) luaL_checktype(L, 2, LUA_TTABLE);
        lua_settop(L, 2);
        /* Fetches the old entry before it is overwritten. It stays on the stack below the new key
           and value and becomes the result, nil if there was none. The key is the type's address. */
        lua_pushlightuserdata(L, (void *)t);
        lua_rawget(L, PB_DEFAULTS);
        lua_pushlightuserdata(L, (void *)t);
        lua_pushvalue(L, 2);
        lua_rawset(L, PB_DEFAULTS);
        t->customDefaults = !lua_isnil(L, 2);
        pbResetDecoders(L);
        return 1;
    }
    pbPushDefaults(L, S, PB_CACHE, PB_DEFAULTS, t);
    return 1;
}

/* The position of each name is the number pbOption tests, so a new name in the middle would shift
   the cases after it. The NULL ends the search in luaL_checkoption. */
static const char *const kOptions[] = {
    "enum_as_name", "enum_as_value", "int64_as_number", "int64_as_string", "int64_as_hexstring",
    "auto_default_values", "use_default_values", "no_default_values", "use_default_metatable",
    "encode_default_values", "no_encode_default_values", "encode_order", "no_encode_order",
    "generated_decoders", "auto_generated_decoders", "no_generated_decoders", NULL,
};

static int pbOption(lua_State *L) {
    PbState *S = pbState(L);
    int option = luaL_checkoption(L, 1, NULL, kOptions);
    /* Returns early, so these three options leave the cached defaults as they are. */
    if (option >= 13 && option <= 15) { /* decoders stay built: only the switch moves */
        pbSetGeneratedDecoding(L, option == 13 ? kGeneratedAlways : option == 14 ? kGeneratedWhenHot : kGeneratedNever);
        return 0;
    }
    switch (option) {
    case 0: S->enumAsValue = 0; break;
    case 1: S->enumAsValue = 1; break;
    case 2: S->int64Mode = kInt64AsNumber; break;
    case 3: S->int64Mode = kInt64AsString; break;
    case 4: S->int64Mode = kInt64AsHexString; break;
    case 5: S->defaultsMode = kDefaultsAuto; break;
    case 6: S->defaultsMode = kDefaultsUse; break;
    case 7: S->defaultsMode = kDefaultsNone; break;
    case 8: S->defaultsMode = kDefaultsMetatable; break;
    case 9: S->encodeDefaults = 1; break;
    case 10: S->encodeDefaults = 0; break;
    default: break; /* fields are always written in number order */
    }
    /* Cached defaults hold enum and 64-bit values in the form the options asked for. */
    pbResetDefaults(L, S);
    return 0;
}

static int pbEncodeApi(lua_State *L) {
    PbState *S = pbState(L);
    const PbType *t = checkMessage(L, S, 1);
    luaL_checktype(L, 2, LUA_TTABLE);
    /* Drops extra arguments, so the table is at index 2 and whatever the encoder pushes ends up on
       top as the result. */
    lua_settop(L, 2);
    pbEncode(L, S, t, 2);
    return 1;
}

static int pbDecodeApi(lua_State *L) {
    PbState *S = pbState(L);
    const PbType *t = checkMessage(L, S, 1);
    size_t len = 0;
    /* Missing or nil data counts as zero bytes, with len left at 0. */
    const char *data = lua_isnoneornil(L, 2) ? "" : luaL_checklstring(L, 2, &len);
    int target = 0;
    if (!lua_isnoneornil(L, 3)) {
        luaL_checktype(L, 3, LUA_TTABLE);
        target = 3;
    }
    /* Fixes the stack at three slots, filling missing ones with nil. The data string stays in slot
       2 while it is decoded, and the target table keeps index 3. */
    lua_settop(L, 3);
    if (pbDecode(L, S, t, (const uint8_t *)data, len, target)) return 1;
    lua_pushnil(L);
    /* Moves the nil below the value pbDecode left on top, so the script receives nil first and
       that value second. */
    lua_insert(L, -2);
    return 2;
}

static int pbToHex(lua_State *L) {
    size_t len;
    const char *s = luaL_checklstring(L, 1, &len);
    lua_Integer i = luaL_optinteger(L, 2, 1), j = luaL_optinteger(L, 3, -1);
    luaL_Buffer b;
    lua_Integer k;
    /* Negative positions count from the end, as in string.sub: for 5 bytes, -2 and -1 become 4 and
       5, the last two. After the clamping below, a start beyond the end gives an empty string. */
    if (i < 0) i += (lua_Integer)len + 1;
    if (j < 0) j += (lua_Integer)len + 1;
    if (i < 1) i = 1;
    if (j > (lua_Integer)len) j = (lua_Integer)len;
    luaL_buffinit(L, &b);
    for (k = i; k <= j; k++) {
        static const char kDigits[] = "0123456789ABCDEF";
        unsigned char c = (unsigned char)s[k - 1];
        /* The space goes before every byte except the first, so bytes 1 and 171 give "01 AB" with
           no trailing space. */
        if (k != i) luaL_addchar(&b, ' ');
        luaL_addchar(&b, kDigits[c >> 4]);
        luaL_addchar(&b, kDigits[c & 15]);
    }
    luaL_pushresult(&b);
    return 1;
}

static int hexDigit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

static int pbFromHex(lua_State *L) {
    size_t len, k;
    const char *s = luaL_checklstring(L, 1, &len);
    luaL_Buffer b;
    /* Holds the first digit of a pair until the second arrives, with -1 for none. Whitespace does
       not reset it, so "4 1" is the single byte 0x41. */
    int high = -1;
    luaL_buffinit(L, &b);
    for (k = 0; k < len; k++) {
        int c = (unsigned char)s[k], v;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        /* The position counts from 1 and includes skipped whitespace, so it points into the
           script's own string. */
        if ((v = hexDigit(c)) < 0) return luaL_error(L, "invalid hex digit '%c' at position %d", c, (int)k + 1);
        if (high < 0) {
            high = v;
        } else {
            luaL_addchar(&b, (char)(high << 4 | v));
            high = -1;
        }
    }
    /* A digit is still waiting for its partner, as in "4A 6"; the call fails rather than guess the
       other half. */
    if (high >= 0) return luaL_error(L, "odd number of hex digits");
    luaL_pushresult(&b);
    return 1;
}

static const luaL_Reg kPbFunctions[] = {
    {"load", pbLoad},
    {"loadfile", pbLoadFile},
    {"clear", pbClear},
    {"types", pbTypes},
    {"type", pbType},
    {"fields", pbFields},
    {"field", pbField},
    {"enum", pbEnum},
    {"defaults", pbDefaults},
    {"option", pbOption},
    {"encode", pbEncodeApi},
    {"decode", pbDecodeApi},
    {"tohex", pbToHex},
    {"fromhex", pbFromHex},
    {NULL, NULL},
};

int luaopen_pb(lua_State *L) {
    pbPushUpvalues(L);
    /* Shares the pushed upvalues with each function in the list and takes them off the stack,
       leaving the module table on top for the next call. */
    luaL_openlib(L, "pb", kPbFunctions, kPbUpvalues);
    pbOpenGenerated(L, -1);
    return 1;
}
