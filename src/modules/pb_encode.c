/* Protocol-buffer encoding: Lua tables into wire bytes, fields in number order. */
#include <float.h>
#include <math.h>
#include <string.h>

#include "lauxlib.h"

#include "modules/pb_codec.h"
#include "modules/pb_wire.h"

/* Serialises one message by walking the type's field list, not the table's keys, and appending to
   a single buffer shared by the whole recursion. encodeMessage reads each field and passes it to
   encodeValue, encodeRepeated or encodeMap; nested messages return to encodeMessage through
   encodeSubmessage, one level deeper. Each step leaves the Lua stack at the height it found. A
   failed check raises a Lua error that unwinds the whole call, so a partly filled buffer is not
   returned. */
typedef struct Encoder {
    lua_State *L;
    const PbState *S;
    int cache;
    PbBuffer buf;
} Encoder;

/* The order matters: checkInteger uses these values as indexes into kLow and kHigh. */
typedef enum { kSigned32, kUnsigned32, kSigned64, kUnsigned64 } IntRange;

static int failField(Encoder *e, const PbType *t, const PbField *f, const char *what, int idx) {
    lua_State *L = e->L;
    const char *got = lua_type(L, idx) == LUA_TSTRING ? lua_pushfstring(L, "'%s'", lua_tostring(L, idx))
                                                       : luaL_typename(L, idx);
    return luaL_error(L, "field '%s' of '%s': %s expected, got %s", f->name, t->fullName, what, got);
}

static int failRange(Encoder *e, const PbType *t, const PbField *f, int idx) {
    lua_State *L = e->L;
    /* lua_tostring turns a number into a string in place, so it works on a copy here. */
    lua_pushvalue(L, idx);
    return luaL_error(L, "field '%s' of '%s': value %s out of range for %s", f->name, t->fullName,
                      lua_tostring(L, -1), pbTypeName(f->type));
}

/* "123", "-0x1F", "#123" (the form 64-bit values decode to): 1 with sign and magnitude. */
static int parseIntText(const char *s, size_t len, int *negative, uint64_t *magnitude) {
    const char *end = s + len;
    uint64_t v = 0;
    int base = 10, digits = 0;
    if (s < end && *s == '#') s++;
    *negative = s < end && *s == '-';
    if (s < end && (*s == '-' || *s == '+')) s++;
    /* Needs at least one character after the prefix. A bare "0x" stays decimal and is refused at
       the 'x'. */
    if (end - s > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) base = 16, s += 2;
    for (; s < end; s++, digits++) {
        int c = (unsigned char)*s, dv;
        if (c >= '0' && c <= '9') dv = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') dv = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') dv = c - 'A' + 10;
        else return 0;
        /* Tests before multiplying, so v cannot wrap. In decimal, 18446744073709551615 passes,
           while a final digit of 6 makes the bound one smaller and is refused. */
        if (v > (UINT64_MAX - (uint64_t)dv) / (uint64_t)base) return 0;
        v = v * (uint64_t)base + (uint64_t)dv;
    }
    *magnitude = v;
    /* Text without digits, such as "", "#" or "-", is not a number. */
    return digits > 0;
}

/* An integer value in the field's range, as two's complement bits. */
static uint64_t checkInteger(Encoder *e, const PbType *t, const PbField *f, int idx, IntRange range) {
    lua_State *L = e->L;
    int negative;
    uint64_t magnitude, limit;
    if (lua_type(L, idx) == LUA_TNUMBER) {
        lua_Number n = lua_tonumber(L, idx);
        static const lua_Number kLow[] = {-2147483648.0, 0.0, -9223372036854775808.0, 0.0};
        /* The upper bounds are exclusive because a double holds 2^63 and 2^64 exactly, but not the
           integers just below them. */
        static const lua_Number kHigh[] = {2147483648.0, 4294967296.0, 9223372036854775808.0, 18446744073709551616.0};
        /* NaN differs from its own floor, so it is refused here. Infinity passes this test and
           fails the range check. */
        if (n != floor(n)) failField(e, t, f, "integer", idx);
        if (n < kLow[range] || n >= kHigh[range]) failRange(e, t, f, idx);
        /* A negative double goes through int64_t because converting it straight to an unsigned
           type is undefined. */
        return n < 0 ? (uint64_t)(int64_t)n : (uint64_t)n;
    }
    if (lua_type(L, idx) != LUA_TSTRING) failField(e, t, f, "integer", idx);
    {
        size_t len;
        const char *s = lua_tolstring(L, idx, &len);
        if (!parseIntText(s, len, &negative, &magnitude)) failField(e, t, f, "integer", idx);
    }
    /* A negative limit is one larger for the signed ranges: "-2147483648" fits kSigned32,
       "2147483648" does not. For the unsigned ranges it is 0, so "-0" is still accepted. */
    switch (range) {
    case kSigned32: limit = negative ? 0x80000000u : 0x7fffffffu; break;
    case kUnsigned32: limit = negative ? 0 : 0xffffffffu; break;
    case kSigned64: limit = negative ? (uint64_t)1 << 63 : ((uint64_t)1 << 63) - 1; break;
    default: limit = negative ? 0 : UINT64_MAX; break;
    }
    if (magnitude > limit) failRange(e, t, f, idx);
    /* Negates in unsigned arithmetic, which also works for 2^63. "-5" becomes 0xFFFFFFFFFFFFFFFB. */
    return negative ? ~magnitude + 1 : magnitude;
}

static int32_t checkEnum(Encoder *e, const PbType *t, const PbField *f, int idx) {
    lua_State *L = e->L;
    const PbType *en = f->ref;
    int32_t number;
    /* Only a string is looked up as a name, so the text "1" is not read as the number 1. A plain
       number needs no loaded enum and may be one the enum does not define. */
    if (lua_type(L, idx) != LUA_TSTRING) return (int32_t)(uint32_t)checkInteger(e, t, f, idx, kSigned32);
    if (en == NULL || en->kind != kKindEnum || en->valuesSlot == 0) {
        lua_pushfstring(L, "field '%s' of '%s': enum type '%s' is not loaded", f->name, t->fullName, en ? en->fullName : "?");
        return lua_error(L);
    }
    lua_rawgeti(L, e->cache, en->valuesSlot);
    lua_pushvalue(L, idx);
    lua_rawget(L, -2);
    if (lua_type(L, -1) != LUA_TNUMBER)
        return luaL_error(L, "field '%s' of '%s': unknown value '%s' of enum '%s'", f->name, t->fullName,
                          lua_tostring(L, idx), en->fullName);
    number = (int32_t)lua_tointeger(L, -1);
    lua_pop(L, 2);
    return number;
}

static lua_Number checkNumber(Encoder *e, const PbType *t, const PbField *f, int idx) {
    /* lua_isnumber also accepts numeric text, so "1.5" works for float and double fields. */
    if (!lua_isnumber(e->L, idx)) failField(e, t, f, "number", idx);
    return lua_tonumber(e->L, idx);
}

static void encodeMessage(Encoder *e, const PbType *t, int tbl, int depth);

static void encodeSubmessage(Encoder *e, const PbType *t, const PbField *f, int idx, int depth) {
    const PbType *m = f->ref;
    if (!lua_istable(e->L, idx)) failField(e, t, f, "table", idx);
    if (m == NULL || m->kind != kKindMessage)
        luaL_error(e->L, "field '%s' of '%s': type '%s' is not loaded", f->name, t->fullName, m ? m->fullName : "?");
    /* Bounds the C recursion, which also stops a table that contains itself. */
    if (depth >= kPbMaxDepth) luaL_error(e->L, "field '%s' of '%s': message nesting too deep", f->name, t->fullName);
    if (f->type == kTypeGroup) {
        pbPutTag(&e->buf, (uint32_t)f->number, kWireStartGroup);
        encodeMessage(e, m, idx, depth + 1);
        pbPutTag(&e->buf, (uint32_t)f->number, kWireEndGroup);
    } else {
        size_t mark;
        pbPutTag(&e->buf, (uint32_t)f->number, kWireBytes);
        /* The body's size is unknown until it is written, so the length is settled by pbEndLength
           with this mark. A group needs none, as its end tag closes it. */
        mark = pbBeginLength(&e->buf);
        encodeMessage(e, m, idx, depth + 1);
        pbEndLength(&e->buf, mark);
    }
}

/* One value of field f from stack slot idx (a copy the conversion may change). With
 * `tagged` it gets its tag (packed elements do not); with `skipZero` a zero value is
 * left out, as fields without presence are. */
static void encodeValue(Encoder *e, const PbType *t, const PbField *f, int idx, int tagged, int skipZero, int depth) {
    lua_State *L = e->L;
    PbBuffer *b = &e->buf;
    uint64_t v;
    int wire = pbWireTypeOf(f->type);
    switch (f->type) {
    case kTypeInt32: case kTypeSfixed32: v = checkInteger(e, t, f, idx, kSigned32); break;
    case kTypeSint32: {
        int32_t x = (int32_t)(uint32_t)checkInteger(e, t, f, idx, kSigned32);
        /* Zigzag in 32 bits: 0, -1, 1, -2 become 0, 1, 2, 3. For -1, 0xFFFFFFFE ^ 0xFFFFFFFF gives
           1. Staying unsigned 32-bit keeps the upper half of v clear. */
        v = ((uint32_t)x << 1) ^ (uint32_t)(x >> 31);
        break;
    }
    case kTypeUint32: case kTypeFixed32: v = checkInteger(e, t, f, idx, kUnsigned32); break;
    case kTypeInt64: case kTypeSfixed64: v = checkInteger(e, t, f, idx, kSigned64); break;
    case kTypeSint64: v = pbEncodeZigZag((int64_t)checkInteger(e, t, f, idx, kSigned64)); break;
    case kTypeUint64: case kTypeFixed64: v = checkInteger(e, t, f, idx, kUnsigned64); break;
    /* Sign-extended to 64 bits, so a negative enum number takes ten varint bytes, as a negative
       int32 does. */
    case kTypeEnum: v = (uint64_t)(int64_t)checkEnum(e, t, f, idx); break;
    case kTypeBool:
        if (lua_isboolean(L, idx)) v = (uint64_t)lua_toboolean(L, idx);
        else if (lua_type(L, idx) == LUA_TNUMBER) v = lua_tonumber(L, idx) != 0;
        else {
            failField(e, t, f, "boolean", idx);
            return;
        }
        break;
    case kTypeFloat: {
        lua_Number n = checkNumber(e, t, f, idx);
        /* Casting a finite double beyond float's range is undefined, so it becomes an infinity of
           the same sign first. */
        float x = isfinite(n) && fabs(n) > FLT_MAX ? (n > 0 ? INFINITY : -INFINITY) : (float)n;
        uint32_t bits;
        memcpy(&bits, &x, sizeof bits);
        v = bits;
        break;
    }
    case kTypeDouble: {
        double x = (double)checkNumber(e, t, f, idx);
        memcpy(&v, &x, sizeof v);
        break;
    }
    case kTypeString: case kTypeBytes: {
        size_t len;
        const char *s;
        if (!lua_isstring(L, idx)) failField(e, t, f, "string", idx);
        /* A number is accepted too and becomes text in this stack slot, which is why idx must be a
           copy. */
        s = lua_tolstring(L, idx, &len);
        if (skipZero && len == 0) return;
        pbPutTag(b, (uint32_t)f->number, kWireBytes);
        pbPutBytes(b, s, len);
        return;
    }
    /* Messages and groups ignore skipZero: an empty table is still written, since its presence
       carries meaning. */
    default: encodeSubmessage(e, t, f, idx, depth); return;
    }
    /* Compares encoded bits, so for float and double 0.0 is left out but -0.0, with its sign bit
       set, is written. */
    if (skipZero && v == 0) return;
    if (tagged) pbPutTag(b, (uint32_t)f->number, wire);
    if (wire == kWireVarint) pbPutVarint(b, v);
    else if (wire == kWire32) pbPutFixed32(b, (uint32_t)v);
    else pbPutFixed64(b, v);
}

static void encodeMap(Encoder *e, const PbType *t, const PbField *f, int map, int depth) {
    lua_State *L = e->L;
    const PbType *entry = f->ref;
    /* Relies on the entry type listing its key field first and its value field second. */
    const PbField *key = &entry->fields[0], *value = &entry->fields[1];
    if (depth >= kPbMaxDepth) luaL_error(L, "field '%s' of '%s': message nesting too deep", f->name, t->fullName);
    lua_pushnil(L);
    while (lua_next(L, map)) {
        size_t mark;
        pbPutTag(&e->buf, (uint32_t)f->number, kWireBytes);
        mark = pbBeginLength(&e->buf);
        lua_pushvalue(L, -2); /* converting the key itself would upset lua_next */
        /* Key and value are written even when zero or empty. The entry counts as a nesting level,
           hence depth + 1. */
        encodeValue(e, entry, key, lua_gettop(L), 1, 0, depth + 1);
        lua_pop(L, 1);
        encodeValue(e, entry, value, lua_gettop(L), 1, 0, depth + 1);
        pbEndLength(&e->buf, mark);
        /* Drops the value but keeps the original key, which lua_next needs to find the next pair. */
        lua_pop(L, 1);
    }
}

static void encodeRepeated(Encoder *e, const PbType *t, const PbField *f, int arr, int depth) {
    lua_State *L = e->L;
    size_t i, n = lua_objlen(L, arr);
    size_t mark = 0;
    /* An empty array writes nothing at all, not even a packed field's tag and zero length. */
    if (n == 0) return;
    if (f->packed) {
        pbPutTag(&e->buf, (uint32_t)f->number, kWireBytes);
        mark = pbBeginLength(&e->buf);
    }
    for (i = 1; i <= n; i++) {
        lua_rawgeti(L, arr, (int)i);
        /* The length of an array with holes may count past a nil. Raising an error avoids silently
           shifting later elements. */
        if (lua_isnil(L, -1))
            luaL_error(L, "field '%s' of '%s': nil at index %d", f->name, t->fullName, (int)i);
        /* Zero elements are kept, as leaving one out would change the array's length. */
        encodeValue(e, t, f, lua_gettop(L), !f->packed, 0, depth);
        lua_pop(L, 1);
    }
    if (f->packed) pbEndLength(&e->buf, mark);
}

static void encodeMessage(Encoder *e, const PbType *t, int tbl, int depth) {
    lua_State *L = e->L;
    int i;
    /* Reserved anew at each level: a map value alone sits above the field's table and its key, and
       an enum name lookup pushes two more. */
    luaL_checkstack(L, 8, "message nesting too deep");
    for (i = 0; i < t->fieldCount; i++) {
        const PbField *f = &t->fields[i];
        int idx;
        lua_rawgeti(L, e->cache, f->nameSlot);
        /* Raw access ignores metatables, so defaults supplied through __index are not written as
           if set. tbl must be an absolute index, because the name has just been pushed. */
        lua_rawget(L, tbl);
        idx = lua_gettop(L);
        if (lua_isnil(L, idx)) {
            lua_pop(L, 1);
            continue;
        }
        if (f->label == kLabelRepeated) {
            if (!lua_istable(L, idx)) failField(e, t, f, "table", idx);
            if (f->type == kTypeMessage && f->ref != NULL && f->ref->isMap) encodeMap(e, t, f, idx, depth);
            else encodeRepeated(e, t, f, idx, depth);
        } else {
            /* With encodeDefaults set, zero values of fields without presence are written as well. */
            encodeValue(e, t, f, idx, 1, f->implicitPresence && !e->S->encodeDefaults, depth);
        }
        lua_pop(L, 1);
    }
}

void pbEncode(lua_State *L, const PbState *S, const PbType *t, int source) {
    Encoder e;
    e.L = L;
    e.S = S;
    e.cache = PB_CACHE;
    pbBufferInit(&e.buf, L);
    encodeMessage(&e, t, source, 0);
    /* lua_pushlstring copies the bytes, so this must come before the buffer's own slot is
       overwritten. Cutting the stack back to that slot then leaves the result on top. */
    lua_pushlstring(L, (const char *)e.buf.data, e.buf.len);
    lua_replace(L, e.buf.slot);
    lua_settop(L, e.buf.slot);
}
