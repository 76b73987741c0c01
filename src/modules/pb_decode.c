/* Protocol-buffer decoding: wire bytes into Lua tables, every malformation an error text. */
#include <string.h>

#include "lauxlib.h"

#include "modules/pb_codec.h"
#include "modules/pb_wire.h"

typedef struct Decoder {
    lua_State *L;
    const PbState *S;
    int cache;
    int defaults;
    const uint8_t *base;
} Decoder;

static int offsetOf(const Decoder *d, const uint8_t *at) { return (int)(at - d->base); }

/* Error texts go on top of the stack; every caller returns 0 at once. */
static int failTruncated(Decoder *d, const uint8_t *at) {
    lua_pushfstring(d->L, "truncated data at offset %d", offsetOf(d, at));
    return 0;
}

static int failWireType(Decoder *d, const PbType *t, const PbField *f, int wire, const uint8_t *at) {
    lua_pushfstring(d->L, "wrong wire type %d for field '%s' (%s) of '%s' at offset %d", wire, f->name,
                    pbTypeName(f->type), t->fullName, offsetOf(d, at));
    return 0;
}

static int failDepth(Decoder *d, const uint8_t *at) {
    lua_pushfstring(d->L, "message nesting too deep at offset %d", offsetOf(d, at));
    return 0;
}

static int decodeMessage(Decoder *d, const PbType *t, PbSlice *s, uint32_t group, int depth);

static void pushName(Decoder *d, int slot) { lua_rawgeti(d->L, d->cache, slot); }

/* A new table for a message of type t, with its defaults as the option asks. */
static void newMessageTable(Decoder *d, const PbType *t) {
    lua_State *L = d->L;
    int mode = d->S->defaultsMode;
    lua_createtable(L, 0, t->fieldCount < 32 ? t->fieldCount : 32);
    if (mode == kDefaultsNone || (mode == kDefaultsAuto && !t->isProto3)) return;
    if (mode == kDefaultsMetatable) {
        pbPushDefaultsMetatable(L, d->S, d->cache, d->defaults, t);
        lua_setmetatable(L, -2);
        return;
    }
    pbPushDefaults(L, d->S, d->cache, d->defaults, t);
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, -5);
    }
    lua_pop(L, 1);
}

/* A message-typed value: decoded into the table at `into` (merging), or a new one. */
static int pushMessage(Decoder *d, const PbField *f, PbSlice *s, int wire, int into, int depth, const uint8_t *at) {
    PbSlice body;
    const PbType *m = f->ref;
    if (m == NULL || m->kind != kKindMessage) {
        lua_pushfstring(d->L, "type '%s' of field '%s' is not loaded", m ? m->fullName : "?", f->name);
        return 0;
    }
    if (depth >= kPbMaxDepth) return failDepth(d, at);
    if (into != 0) lua_pushvalue(d->L, into);
    else newMessageTable(d, m);
    if (wire == kWireStartGroup) return decodeMessage(d, m, s, (uint32_t)f->number, depth + 1);
    if (!pbReadBytes(s, &body)) return failTruncated(d, at);
    return decodeMessage(d, m, &body, 0, depth + 1);
}

/* One value of a field whose wire type has been checked; pushes it. */
static int pushValue(Decoder *d, const PbField *f, PbSlice *s, int depth, const uint8_t *at) {
    lua_State *L = d->L;
    uint64_t v = 0;
    uint32_t v32 = 0;
    switch (pbWireTypeOf(f->type)) {
    case kWireVarint: if (!pbReadVarint(s, &v)) return failTruncated(d, at); break;
    case kWire64: if (!pbReadFixed64(s, &v)) return failTruncated(d, at); break;
    case kWire32: if (!pbReadFixed32(s, &v32)) return failTruncated(d, at); break;
    default: break;
    }
    switch (f->type) {
    case kTypeInt32: lua_pushinteger(L, (int32_t)(uint32_t)v); break;
    case kTypeUint32: lua_pushnumber(L, (lua_Number)(uint32_t)v); break;
    case kTypeSint32: lua_pushinteger(L, (int32_t)(((uint32_t)v >> 1) ^ (0u - ((uint32_t)v & 1)))); break;
    case kTypeInt64: pbPushInt64(L, d->S, v, 0); break;
    case kTypeUint64: case kTypeFixed64: pbPushInt64(L, d->S, v, 1); break;
    case kTypeSint64: pbPushInt64(L, d->S, (uint64_t)pbDecodeZigZag(v), 0); break;
    case kTypeSfixed64: pbPushInt64(L, d->S, v, 0); break;
    case kTypeBool: lua_pushboolean(L, v != 0); break;
    case kTypeEnum: pbPushEnum(L, d->S, d->cache, f->ref, (int32_t)(uint32_t)v); break;
    case kTypeFixed32: lua_pushnumber(L, (lua_Number)v32); break;
    case kTypeSfixed32: lua_pushinteger(L, (int32_t)v32); break;
    case kTypeFloat: {
        float x;
        memcpy(&x, &v32, sizeof x);
        lua_pushnumber(L, (lua_Number)x);
        break;
    }
    case kTypeDouble: {
        double x;
        memcpy(&x, &v, sizeof x);
        lua_pushnumber(L, (lua_Number)x);
        break;
    }
    case kTypeString: case kTypeBytes: {
        PbSlice b;
        if (!pbReadBytes(s, &b)) return failTruncated(d, at);
        lua_pushlstring(L, (const char *)b.p, (size_t)(b.end - b.p));
        break;
    }
    default: return pushMessage(d, f, s, pbWireTypeOf(f->type), 0, depth, at);
    }
    return 1;
}

/* The table t[f], created when absent. */
static int fieldTable(Decoder *d, int tbl, const PbField *f) {
    lua_State *L = d->L;
    pushName(d, f->nameSlot);
    lua_rawget(L, tbl);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        pushName(d, f->nameSlot);
        lua_pushvalue(L, -2);
        lua_rawset(L, tbl);
    }
    return lua_gettop(L);
}

static int decodeMapEntry(Decoder *d, const PbField *f, PbSlice *s, int map, int depth, const uint8_t *at) {
    lua_State *L = d->L;
    const PbType *entry = f->ref;
    const PbField *key = &entry->fields[0], *value = &entry->fields[1];
    PbSlice body;
    int top = lua_gettop(L);
    if (!pbReadBytes(s, &body)) return failTruncated(d, at);
    if (depth >= kPbMaxDepth) return failDepth(d, at);
    pbPushFieldDefault(L, d->S, d->cache, key);
    lua_pushnil(L);
    while (body.p < body.end) {
        const uint8_t *here = body.p;
        uint64_t tag;
        const PbField *which;
        int wire;
        if (!pbReadVarint(&body, &tag)) return failTruncated(d, here);
        wire = (int)(tag & 7);
        which = (tag >> 3) == 1 ? key : (tag >> 3) == 2 ? value : NULL;
        if (which != NULL && wire == pbWireTypeOf(which->type)) {
            if (which == value && (value->type == kTypeMessage || value->type == kTypeGroup)) {
                if (!pushMessage(d, value, &body, wire, lua_istable(L, top + 2) ? top + 2 : 0, depth, here)) return 0;
            } else if (!pushValue(d, which, &body, depth, here)) {
                return 0;
            }
            lua_replace(L, which == key ? top + 1 : top + 2);
        } else if (which != NULL && wire != kWireEndGroup) {
            return failWireType(d, entry, which, wire, here);
        } else if ((tag >> 3) == 0 || pbSkipValue(&body, wire, (uint32_t)(tag >> 3), depth + 1) <= 0) {
            lua_pushfstring(L, "malformed map entry of field '%s' at offset %d", f->name, offsetOf(d, here));
            return 0;
        }
    }
    if (lua_isnil(L, top + 2)) {
        lua_pop(L, 1);
        if (value->type == kTypeMessage || value->type == kTypeGroup) {
            if (value->ref == NULL || value->ref->kind != kKindMessage) {
                lua_pushfstring(L, "type '%s' of field '%s' is not loaded", value->ref ? value->ref->fullName : "?", f->name);
                return 0;
            }
            newMessageTable(d, value->ref);
        } else {
            pbPushFieldDefault(L, d->S, d->cache, value);
        }
    }
    lua_rawset(L, map);
    return 1;
}

/* A member of a oneof was read: the oneof's name now names it, and a sibling set before goes. */
static void markOneof(Decoder *d, const PbType *t, const PbField *f, int tbl) {
    lua_State *L = d->L;
    const PbOneof *o = &t->oneofs[f->oneof];
    pushName(d, o->nameSlot);
    lua_rawget(L, tbl);
    pushName(d, f->nameSlot);
    if (lua_type(L, -2) == LUA_TSTRING && !lua_rawequal(L, -1, -2)) {
        lua_pushvalue(L, -2);
        lua_pushnil(L);
        lua_rawset(L, tbl);
    }
    pushName(d, o->nameSlot);
    lua_insert(L, -2);
    lua_rawset(L, tbl);
    lua_pop(L, 1);
}

static int decodeField(Decoder *d, const PbType *t, const PbField *f, int wire, PbSlice *s, int tbl, int depth,
                       const uint8_t *at) {
    lua_State *L = d->L;
    int elementWire = pbWireTypeOf(f->type);
    if (f->label == kLabelRepeated) {
        int arr;
        size_t n;
        if (f->type == kTypeMessage && f->ref != NULL && f->ref->isMap) {
            if (wire != kWireBytes) return failWireType(d, t, f, wire, at);
            if (!decodeMapEntry(d, f, s, fieldTable(d, tbl, f), depth, at)) return 0;
            lua_pop(L, 1);
            return 1;
        }
        if (wire == kWireBytes && pbIsPackable(f->type)) {
            PbSlice packed;
            if (!pbReadBytes(s, &packed)) return failTruncated(d, at);
            arr = fieldTable(d, tbl, f);
            n = lua_objlen(L, arr);
            while (packed.p < packed.end) {
                if (!pushValue(d, f, &packed, depth, packed.p)) return 0;
                lua_rawseti(L, arr, (int)++n);
            }
            lua_pop(L, 1);
            return 1;
        }
        if (wire != elementWire) return failWireType(d, t, f, wire, at);
        arr = fieldTable(d, tbl, f);
        n = lua_objlen(L, arr);
        if (!pushValue(d, f, s, depth, at)) return 0;
        lua_rawseti(L, arr, (int)n + 1);
        lua_pop(L, 1);
        return 1;
    }
    if (wire != elementWire) return failWireType(d, t, f, wire, at);
    if (f->type == kTypeMessage || f->type == kTypeGroup) {
        int existing;
        pushName(d, f->nameSlot);
        lua_rawget(L, tbl);
        existing = lua_istable(L, -1) ? lua_gettop(L) : 0;
        if (!existing) lua_pop(L, 1);
        if (!pushMessage(d, f, s, wire, existing, depth, at)) return 0;
        if (existing) lua_remove(L, existing);
    } else if (!pushValue(d, f, s, depth, at)) {
        return 0;
    }
    pushName(d, f->nameSlot);
    lua_insert(L, -2);
    lua_rawset(L, tbl);
    if (f->oneof >= 0) markOneof(d, t, f, tbl);
    return 1;
}

/* Reads fields into the table on top until the end of s (or of the group `group`). */
static int decodeMessage(Decoder *d, const PbType *t, PbSlice *s, uint32_t group, int depth) {
    lua_State *L = d->L;
    int tbl = lua_gettop(L);
    if (!lua_checkstack(L, 12)) return failDepth(d, s->p);
    while (s->p < s->end) {
        const uint8_t *at = s->p;
        uint64_t tag;
        uint32_t number;
        int wire;
        const PbField *f;
        if (!pbReadVarint(s, &tag)) return failTruncated(d, at);
        number = (uint32_t)(tag >> 3);
        wire = (int)(tag & 7);
        if (number == 0 || tag >> 3 > kPbMaxFieldNumber) {
            lua_pushfstring(L, "invalid field number at offset %d", offsetOf(d, at));
            return 0;
        }
        if (wire == kWireEndGroup) {
            if (group != 0 && number == group) return 1;
            lua_pushfstring(L, "unexpected end of group at offset %d", offsetOf(d, at));
            return 0;
        }
        if (wire > kWire32) {
            lua_pushfstring(L, "invalid wire type %d at offset %d", wire, offsetOf(d, at));
            return 0;
        }
        f = pbFindField(t, number);
        if (f == NULL) {
            int r = pbSkipValue(s, wire, number, depth);
            if (r == kPbTooDeep) return failDepth(d, at);
            if (r == 0) return failTruncated(d, at);
            continue;
        }
        if (!decodeField(d, t, f, wire, s, tbl, depth, at)) return 0;
    }
    if (group != 0) {
        lua_pushfstring(L, "unterminated group at offset %d", offsetOf(d, s->p));
        return 0;
    }
    return 1;
}

int pbDecode(lua_State *L, const PbState *S, const PbType *t, const uint8_t *data, size_t len, int target) {
    Decoder d;
    PbSlice s = {data, data + len};
    int result;
    d.L = L;
    d.S = S;
    d.cache = pbPushCache(L);
    d.defaults = pbPushDefaultsStore(L);
    d.base = data;
    if (target != 0) {
        int mode = S->defaultsMode;
        lua_pushvalue(L, target);
        if (mode == kDefaultsUse || (mode == kDefaultsAuto && t->isProto3)) {
            pbPushDefaults(L, S, d.cache, d.defaults, t);
            lua_pushnil(L);
            while (lua_next(L, -2)) {
                lua_pushvalue(L, -2);
                lua_insert(L, -2);
                lua_rawset(L, -5);
            }
            lua_pop(L, 1);
        } else if (mode == kDefaultsMetatable) {
            pbPushDefaultsMetatable(L, S, d.cache, d.defaults, t);
            lua_setmetatable(L, -2);
        }
    } else {
        newMessageTable(&d, t);
    }
    result = decodeMessage(&d, t, &s, 0, 0);
    lua_replace(L, d.cache);
    lua_settop(L, d.cache);
    return result;
}
