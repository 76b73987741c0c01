/* Protocol-buffer decoding: wire bytes into Lua tables, every malformation an error text.
 *
 * Calls into the Lua API are the main cost, so values are pushed after their key and set
 * at once, the array of the list being read stays on the stack while its elements arrive,
 * and defaults are set at the end only for the fields the bytes did not carry. */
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

static int failNotLoaded(Decoder *d, const PbField *f) {
    lua_pushfstring(d->L, "type '%s' of field '%s' is not loaded", f->ref ? f->ref->fullName : "?", f->name);
    return 0;
}

static int decodeMessage(Decoder *d, const PbType *t, PbSlice *s, uint32_t group, int depth, int fillDefaults);

static void pushName(Decoder *d, int slot) { lua_rawgeti(d->L, d->cache, slot); }

static int wantsDefaults(const PbState *S, const PbType *t) {
    return S->defaultsMode == kDefaultsUse || (S->defaultsMode == kDefaultsAuto && t->isProto3);
}

/* Gives the table on top the defaults a script set for t, before its fields are read. */
static void copyCustomDefaults(Decoder *d, const PbType *t) {
    lua_State *L = d->L;
    pbPushDefaults(L, d->S, d->cache, d->defaults, t);
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, -5);
    }
    lua_pop(L, 1);
}

/* Prepares the table on top for a message of type t as the defaults option asks; returns
 * whether decodeMessage is to set the defaults of the fields it does not see. */
static int prepareTable(Decoder *d, const PbType *t) {
    if (d->S->defaultsMode == kDefaultsMetatable) {
        pbPushDefaultsMetatable(d->L, d->S, d->cache, d->defaults, t);
        lua_setmetatable(d->L, -2);
        return 0;
    }
    if (!wantsDefaults(d->S, t)) return 0;
    if (!t->customDefaults) return 1;
    copyCustomDefaults(d, t);
    return 0;
}

static int newMessageTable(Decoder *d, const PbType *t) {
    lua_createtable(d->L, 0, t->fieldCount < 32 ? t->fieldCount : 32);
    return prepareTable(d, t);
}

/* Sets the defaults of the fields of t that are not marked in `seen` (fields past the
 * 64th are looked up instead). */
static void setMissingDefaults(Decoder *d, const PbType *t, int tbl, uint64_t seen) {
    lua_State *L = d->L;
    int i;
    if ((t->defaultMask & ~seen) == 0 && t->fieldCount <= 64) return;
    for (i = 0; i < t->fieldCount; i++) {
        const PbField *f = &t->fields[i];
        if (!pbHasDefault(t, f)) continue;
        if (i < 64) {
            if ((seen >> i) & 1) continue;
        } else {
            pushName(d, f->nameSlot);
            lua_rawget(L, tbl);
            if (!lua_isnil(L, -1)) {
                lua_pop(L, 1);
                continue;
            }
            lua_pop(L, 1);
        }
        pushName(d, f->nameSlot);
        pbPushFieldDefault(L, d->S, d->cache, f);
        lua_rawset(L, tbl);
    }
}

/* A message-typed value of field f: into the table at `into` (merging), or a new one. */
static int pushMessage(Decoder *d, const PbField *f, PbSlice *s, int wire, int into, int depth, const uint8_t *at) {
    PbSlice body;
    const PbType *m = f->ref;
    int fill = 0;
    if (m == NULL || m->kind != kKindMessage) return failNotLoaded(d, f);
    if (depth >= kPbMaxDepth) return failDepth(d, at);
    if (into != 0) lua_pushvalue(d->L, into);
    else fill = newMessageTable(d, m);
    if (wire == kWireStartGroup) return decodeMessage(d, m, s, (uint32_t)f->number, depth + 1, fill);
    if (!pbReadBytes(s, &body)) return failTruncated(d, at);
    return decodeMessage(d, m, &body, 0, depth + 1, fill);
}

/* One value of a field whose wire type has been checked; pushes it. */
static int pushValue(Decoder *d, const PbField *f, PbSlice *s, int depth, const uint8_t *at) {
    lua_State *L = d->L;
    uint64_t v = 0;
    uint32_t v32 = 0;
    switch (f->type) {
    case kTypeInt32: case kTypeUint32: case kTypeSint32: case kTypeInt64: case kTypeUint64:
    case kTypeSint64: case kTypeBool: case kTypeEnum:
        if (!pbReadVarint(s, &v)) return failTruncated(d, at);
        break;
    case kTypeFixed64: case kTypeSfixed64: case kTypeDouble:
        if (!pbReadFixed64(s, &v)) return failTruncated(d, at);
        break;
    case kTypeFixed32: case kTypeSfixed32: case kTypeFloat:
        if (!pbReadFixed32(s, &v32)) return failTruncated(d, at);
        break;
    default: break;
    }
    switch (f->type) {
    case kTypeInt32: lua_pushinteger(L, (int32_t)(uint32_t)v); break;
    case kTypeUint32: lua_pushnumber(L, (lua_Number)(uint32_t)v); break;
    case kTypeSint32: lua_pushinteger(L, (int32_t)(((uint32_t)v >> 1) ^ (0u - ((uint32_t)v & 1)))); break;
    case kTypeInt64: case kTypeSfixed64: pbPushInt64(L, d->S, v, 0); break;
    case kTypeUint64: case kTypeFixed64: pbPushInt64(L, d->S, v, 1); break;
    case kTypeSint64: pbPushInt64(L, d->S, (uint64_t)pbDecodeZigZag(v), 0); break;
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

/* Pushes the table t[f], created for `expected` elements when absent. */
static void pushFieldTable(Decoder *d, int tbl, const PbField *f, int expected) {
    lua_State *L = d->L;
    pushName(d, f->nameSlot);
    lua_rawget(L, tbl);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_createtable(L, expected, 0);
        pushName(d, f->nameSlot);
        lua_pushvalue(L, -2);
        lua_rawset(L, tbl);
    }
}

/* How many values a packed run holds, so its array is sized once. */
static int packedCount(const PbField *f, PbSlice run) {
    size_t n = 0;
    const uint8_t *p;
    switch (pbWireTypeOf(f->type)) {
    case kWire32: n = (size_t)(run.end - run.p) / 4; break;
    case kWire64: n = (size_t)(run.end - run.p) / 8; break;
    default:
        for (p = run.p; p < run.end; p++) n += *p < 0x80;
    }
    return n < (1u << 24) ? (int)n : 1 << 24;
}

/* How many values of the same tag follow one another from the value at s (unpacked lists
 * arrive that way), so the array is sized once. */
static int runCount(PbSlice s, uint64_t tag, int wire) {
    int n = 1;
    if (wire == kWireStartGroup || pbSkipValue(&s, wire, 0, 0) <= 0) return n;
    while (n < (1 << 24) && s.p < s.end) {
        PbSlice t = s;
        uint64_t next;
        if (!pbReadVarint(&t, &next) || next != tag || pbSkipValue(&t, wire, 0, 0) <= 0) break;
        s = t;
        n++;
    }
    return n;
}

static int decodeMapEntry(Decoder *d, const PbField *f, PbSlice *s, int map, int depth, const uint8_t *at) {
    lua_State *L = d->L;
    const PbType *entry = f->ref;
    const PbField *key = &entry->fields[0], *value = &entry->fields[1];
    int valueIsMessage = value->type == kTypeMessage || value->type == kTypeGroup;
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
            if (which == value && valueIsMessage) {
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
        if (valueIsMessage) {
            if (value->ref == NULL || value->ref->kind != kKindMessage) return failNotLoaded(d, value);
            if (newMessageTable(d, value->ref)) setMissingDefaults(d, value->ref, lua_gettop(L), 0);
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

/* The list being read: its array sits just above the message table while its elements come. */
typedef struct ListCursor {
    const PbField *field;
    size_t length;
} ListCursor;

static int decodeListValue(Decoder *d, const PbType *t, const PbField *f, int wire, PbSlice *s, int tbl,
                           ListCursor *list, int depth, const uint8_t *at) {
    lua_State *L = d->L;
    int arr = tbl + 1;
    int packed = wire == kWireBytes && pbIsPackable(f->type);
    PbSlice run;
    if (!packed && wire != pbWireTypeOf(f->type)) return failWireType(d, t, f, wire, at);
    if (packed && !pbReadBytes(s, &run)) return failTruncated(d, at);
    if (list->field != f) {
        lua_settop(L, tbl);
        pushFieldTable(d, tbl, f, packed ? packedCount(f, run) : runCount(*s, (uint64_t)f->number << 3 | (uint32_t)wire, wire));
        list->field = f;
        list->length = lua_objlen(L, arr);
    }
    if (!packed) {
        if (!pushValue(d, f, s, depth, at)) return 0;
        lua_rawseti(L, arr, (int)++list->length);
        return 1;
    }
    while (run.p < run.end) {
        if (!pushValue(d, f, &run, depth, run.p)) return 0;
        lua_rawseti(L, arr, (int)++list->length);
    }
    return 1;
}

static int decodeField(Decoder *d, const PbType *t, const PbField *f, int wire, PbSlice *s, int tbl,
                       ListCursor *list, int depth, const uint8_t *at) {
    lua_State *L = d->L;
    if (f->label == kLabelRepeated) {
        if (f->type == kTypeMessage && f->ref != NULL && f->ref->isMap) {
            if (wire != kWireBytes) return failWireType(d, t, f, wire, at);
            pushFieldTable(d, tbl, f, 0);
            if (!decodeMapEntry(d, f, s, lua_gettop(L), depth, at)) return 0;
            lua_pop(L, 1);
            return 1;
        }
        return decodeListValue(d, t, f, wire, s, tbl, list, depth, at);
    }
    if (wire != pbWireTypeOf(f->type)) return failWireType(d, t, f, wire, at);
    pushName(d, f->nameSlot);
    if (f->type == kTypeMessage || f->type == kTypeGroup) {
        /* A message read twice is merged into the first. */
        pushName(d, f->nameSlot);
        lua_rawget(L, tbl);
        if (lua_istable(L, -1)) {
            if (!pushMessage(d, f, s, wire, lua_gettop(L), depth, at)) return 0;
            lua_pop(L, 3);
            return 1;
        }
        lua_pop(L, 1);
    }
    if (!pushValue(d, f, s, depth, at)) return 0;
    lua_rawset(L, tbl);
    if (f->oneof >= 0) markOneof(d, t, f, tbl);
    return 1;
}

/* Reads fields into the table on top until the end of s (or of the group `group`). */
static int decodeMessage(Decoder *d, const PbType *t, PbSlice *s, uint32_t group, int depth, int fillDefaults) {
    lua_State *L = d->L;
    int tbl = lua_gettop(L);
    uint64_t seen = 0;
    ListCursor list = {NULL, 0};
    if (!lua_checkstack(L, 16)) return failDepth(d, s->p);
    for (;;) {
        const uint8_t *at = s->p;
        uint64_t tag;
        uint32_t number;
        int wire;
        const PbField *f;
        if (s->p >= s->end) {
            if (group != 0) {
                lua_pushfstring(L, "unterminated group at offset %d", offsetOf(d, s->p));
                return 0;
            }
            break;
        }
        if (!pbReadVarint(s, &tag)) return failTruncated(d, at);
        number = (uint32_t)(tag >> 3);
        wire = (int)(tag & 7);
        if (number == 0 || tag >> 3 > kPbMaxFieldNumber) {
            lua_pushfstring(L, "invalid field number at offset %d", offsetOf(d, at));
            return 0;
        }
        if (wire == kWireEndGroup) {
            if (group != 0 && number == group) break;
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
        if (!decodeField(d, t, f, wire, s, tbl, &list, depth, at)) return 0;
        if (f - t->fields < 64) seen |= (uint64_t)1 << (f - t->fields);
    }
    lua_settop(L, tbl);
    if (fillDefaults) setMissingDefaults(d, t, tbl, seen);
    return 1;
}

int pbDecode(lua_State *L, const PbState *S, const PbType *t, const uint8_t *data, size_t len, int target) {
    Decoder d;
    PbSlice s = {data, data + len};
    int base = lua_gettop(L), fill;
    d.L = L;
    d.S = S;
    d.cache = PB_CACHE;
    d.defaults = PB_DEFAULTS;
    d.base = data;
    if (target != 0) {
        lua_pushvalue(L, target);
        fill = prepareTable(&d, t);
    } else {
        fill = newMessageTable(&d, t);
    }
    if (!decodeMessage(&d, t, &s, 0, 0, fill)) {
        lua_replace(L, base + 1);
        lua_settop(L, base + 1);
        return 0;
    }
    return 1;
}
