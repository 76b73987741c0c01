/* "struct": packs Lua numbers and strings into binary strings and back, by a format of letters.
 *
 * Format letters: '<' little endian, '>' big endian, '!n' align items to at most n bytes
 * ('!' alone: the platform's largest alignment), ' ' ignored, 'x' one zero byte of padding,
 * 'b'/'B' 8-bit, 'h'/'H' 16-bit, 'l'/'L' long, 'T' size_t, 'i'/'I' int or 'in'/'In' an
 * n-byte integer (1..8), 'f' float, 'd' double, 's' zero-terminated string, 'cn' n bytes
 * ('c0': the whole string when packing, the previous unpacked number as length when
 * unpacking). Lower case integer letters are signed, upper case unsigned.
 */
#include <float.h>
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "lauxlib.h"
#include "lua.h"

#include "modules/modules.h"

/* Converts between Lua values and binary strings by walking a format one item at a time. Packing,
   unpacking and sizing each start a Format at native byte order and no alignment, then loop on
   nextItem, which applies control letters to that Format and yields the next data item.
   alignPadding gives the gap before the item, measured from the start of the binary string, so the
   three agree on layout. Integers and floats both pass through putBytes and getBytes as a
   uint64_t, which limits them to 8 bytes. Errors raised through Lua do not return, so the code
   after a failed check never runs. */
enum { kMaxIntSize = 8 };

/* The char in front forces the compiler to pad up to the union's alignment, so the offset of u is
   the strictest alignment among its members; a '!' without a number uses it. */
typedef struct {
    char c;
    union {
        double d;
        void *p;
        lua_Number n;
        long l;
        int64_t i;
    } u;
} AlignProbe;

typedef enum { kItemPad, kItemInt, kItemFloat, kItemChars, kItemString } ItemKind;

typedef struct {
    ItemKind kind;
    char letter;
    size_t size; /* bytes; 0 for 's' and 'c0' */
    int isSigned;
} Item;

/* Parsing state for one call: fmt is a cursor that moves forward, while little and maxAlign hold
   for the items that follow until another control letter changes them. */
typedef struct {
    const char *fmt;
    int little;
    size_t maxAlign; /* 1: no padding between items */
} Format;

/* Looks at the byte of the value 1 stored at the lowest address; it is 1 only when the least
   significant byte comes first. */
static int nativeLittle(void) {
    const uint16_t probe = 1;
    uint8_t first;
    memcpy(&first, &probe, 1);
    return first == 1;
}

/* Reads the decimal digits at the cursor and steps past them. The fallback is used only when there
   is no digit, so 'c' gives 1 while 'c0' gives a real 0. */
static size_t readCount(lua_State *L, Format *f, size_t fallback) {
    size_t n = 0;
    if (*f->fmt < '0' || *f->fmt > '9') return fallback;
    while (*f->fmt >= '0' && *f->fmt <= '9') {
        /* Tested before the multiplication, so n can reach at most 1000000009, which still fits a
           32-bit size_t and the int casts in the error messages. */
        if (n > 100000000u) luaL_error(L, "format count too large");
        n = n * 10 + (size_t)(*f->fmt++ - '0');
    }
    return n;
}

static int isPowerOfTwo(size_t n) { return n != 0 && (n & (n - 1)) == 0; }

/* Moves to the next data item, applying the control letters on the way; 0 at the end. */
static int nextItem(lua_State *L, Format *f, Item *it) {
    for (;;) {
        char c = *f->fmt;
        if (c == '\0') return 0;
        f->fmt++;
        it->letter = c;
        it->isSigned = 0;
        switch (c) {
        case ' ': continue;
        case '<': f->little = 1; continue;
        case '>': f->little = 0; continue;
        case '!': {
            size_t a = readCount(L, f, offsetof(AlignProbe, u));
            /* An explicit '!0' fails here too, since zero is not a power of two. */
            if (!isPowerOfTwo(a)) luaL_error(L, "alignment %d is not a power of 2", (int)a);
            f->maxAlign = a;
            continue;
        }
        case 'x': it->kind = kItemPad; it->size = 1; return 1;
        case 'b': it->isSigned = 1; /* fall through */
        case 'B': it->kind = kItemInt; it->size = 1; return 1;
        case 'h': it->isSigned = 1; /* fall through */
        case 'H': it->kind = kItemInt; it->size = sizeof(short); return 1;
        case 'l': it->isSigned = 1; /* fall through */
        case 'L': it->kind = kItemInt; it->size = sizeof(long); return 1;
        case 'T': it->kind = kItemInt; it->size = sizeof(size_t); return 1;
        case 'i': it->isSigned = 1; /* fall through */
        case 'I':
            it->kind = kItemInt;
            it->size = readCount(L, f, sizeof(int));
            /* Keeps the size within the 8-byte buffer of putBytes and the 64-bit shifts; 'i0' and
               'i9' both fail. */
            if (it->size < 1 || it->size > kMaxIntSize)
                luaL_error(L, "integral size %d is out of limits [1, %d]", (int)it->size, kMaxIntSize);
            return 1;
        case 'f': it->kind = kItemFloat; it->size = sizeof(float); return 1;
        case 'd': it->kind = kItemFloat; it->size = sizeof(double); return 1;
        case 'c': it->kind = kItemChars; it->size = readCount(L, f, 1); return 1;
        case 's': it->kind = kItemString; it->size = 0; return 1;
        default: return luaL_error(L, "invalid format option '%c'", c);
        }
    }
}

/* Padding that brings `pos` to the item's alignment; strings and pad bytes are never aligned. */
static size_t alignPadding(lua_State *L, const Format *f, const Item *it, size_t pos) {
    size_t a;
    if (it->kind != kItemInt && it->kind != kItemFloat) return 0;
    /* An item aligns to its own size, capped by maxAlign. With '!4' a 2-byte item aligns to 2 and
       an 8-byte item to 4. A 3-byte integer is an error under '!4' but passes under '!2', where
       the cap applies. */
    a = it->size < f->maxAlign ? it->size : f->maxAlign;
    if (a <= 1) return 0;
    if (!isPowerOfTwo(a)) luaL_error(L, "alignment of format '%c' (%d bytes) is not a power of 2", it->letter, (int)a);
    /* For a = 4 and pos = 5 this is (4 - 1) & 3 = 3, which moves to 8. At pos = 8 the inner result
       is 4, and the final mask turns it into 0. */
    return (a - (pos & (a - 1))) & (a - 1);
}

/* Emits the low size bytes of bits; higher bits are dropped, which is what shortens a
   sign-extended negative number. For 0x0102 in two bytes, little endian gives 02 01 and big endian
   01 02. */
static void putBytes(luaL_Buffer *b, uint64_t bits, size_t size, int little) {
    char out[kMaxIntSize];
    size_t i;
    for (i = 0; i < size; i++) out[little ? i : size - 1 - i] = (char)(bits >> (8 * i));
    luaL_addlstring(b, out, size);
}

static uint64_t getBytes(const char *p, size_t size, int little) {
    uint64_t bits = 0;
    size_t i;
    /* The cast through uint8_t stops a negative char from spreading sign bits over the higher
       bytes. */
    for (i = 0; i < size; i++) bits |= (uint64_t)(uint8_t)p[little ? i : size - 1 - i] << (8 * i);
    return bits;
}

/* Returns the argument as a two's complement bit pattern, after checking that it is whole and
   fits. The upper bound is exclusive because ldexp gives it exactly: 'b' accepts -128 to 127 and
   'B' 0 to 255. The range check must come before the casts, since converting an out-of-range
   floating value to an integer is undefined. */
static uint64_t checkIntegral(lua_State *L, int arg, const Item *it) {
    lua_Number n = luaL_checknumber(L, arg);
    int bits = (int)(8 * it->size);
    lua_Number lo = it->isSigned ? -ldexp(1.0, bits - 1) : 0.0;
    lua_Number hi = ldexp(1.0, it->isSigned ? bits - 1 : bits);
    /* NaN is caught here because it compares unequal to itself; infinities pass this test and fail
       the range check. */
    if (n != floor(n)) luaL_argerror(L, arg, lua_pushfstring(L, "integer expected for format '%c'", it->letter));
    if (n < lo || n >= hi) luaL_argerror(L, arg, lua_pushfstring(L, "value out of range for format '%c'", it->letter));
    return it->isSigned ? (uint64_t)(int64_t)n : (uint64_t)n;
}

static uint64_t checkFloat(lua_State *L, int arg, const Item *it) {
    lua_Number n = luaL_checknumber(L, arg);
    if (it->size == sizeof(float)) {
        float f;
        uint32_t bits;
        /* Only finite values are limited, so infinities and NaN can be packed as floats. */
        if (isfinite(n) && fabs(n) > FLT_MAX) luaL_argerror(L, arg, "value out of range for format 'f'");
        f = (float)n;
        memcpy(&bits, &f, sizeof bits);
        return bits;
    } else {
        double d = (double)n;
        uint64_t bits;
        memcpy(&bits, &d, sizeof bits);
        return bits;
    }
}

static int structPack(lua_State *L) {
    Format f;
    Item it = {kItemPad, 0, 0, 0};
    luaL_Buffer b;
    size_t total = 0;
    int arg = 2;
    f.fmt = luaL_checkstring(L, 1);
    f.little = nativeLittle();
    f.maxAlign = 1;
    luaL_buffinit(L, &b);
    while (nextItem(L, &f, &it)) {
        /* The offset in total must follow every byte added to the buffer, because the padding of
           later items depends on it. */
        size_t pad = alignPadding(L, &f, &it, total);
        for (; pad > 0; pad--, total++) luaL_addchar(&b, '\0');
        switch (it.kind) {
        case kItemPad: luaL_addchar(&b, '\0'); total++; break;
        case kItemInt: putBytes(&b, checkIntegral(L, arg++, &it), it.size, f.little); total += it.size; break;
        case kItemFloat: putBytes(&b, checkFloat(L, arg++, &it), it.size, f.little); total += it.size; break;
        case kItemChars: {
            size_t len;
            const char *s = luaL_checklstring(L, arg, &len);
            /* 'c0' takes the whole string. A fixed count takes the first n bytes of a longer
               string and refuses a shorter one instead of filling it up. */
            size_t n = it.size == 0 ? len : it.size;
            if (len < n) luaL_argerror(L, arg, lua_pushfstring(L, "string shorter than format 'c%d'", (int)n));
            arg++;
            luaL_addlstring(&b, s, n);
            total += n;
            break;
        }
        case kItemString: {
            size_t len;
            const char *s = luaL_checklstring(L, arg, &len);
            /* Unpacking stops at the first zero, so a string with a zero inside would not come
               back whole. */
            if (strlen(s) != len) luaL_argerror(L, arg, "string contains zeros");
            arg++;
            /* The extra byte is the terminating zero that Lua keeps behind each string. */
            luaL_addlstring(&b, s, len + 1);
            total += len + 1;
            break;
        }
        }
    }
    luaL_pushresult(&b);
    return 1;
}

static void needData(lua_State *L, size_t pos, size_t want, size_t len) {
    /* Testing pos first keeps len - pos from wrapping around; alignment padding can carry pos
       beyond the end. */
    if (pos > len || want > len - pos) luaL_error(L, "data string too short");
}

static int structUnpack(lua_State *L) {
    Format f;
    Item it = {kItemPad, 0, 0, 0};
    size_t len;
    const char *data;
    lua_Integer init;
    size_t pos;
    int results = 0;
    f.fmt = luaL_checkstring(L, 1);
    data = luaL_checklstring(L, 2, &len);
    init = luaL_optinteger(L, 3, 1);
    /* len + 1 is allowed: it is the position just past the data, where an empty remainder starts. */
    if (init < 1 || (size_t)init > len + 1) luaL_argerror(L, 3, "initial position out of string");
    pos = (size_t)init - 1;
    f.little = nativeLittle();
    f.maxAlign = 1;
    while (nextItem(L, &f, &it)) {
        pos += alignPadding(L, &f, &it, pos);
        /* One slot is for this item's result and the other for the final position pushed after the
           loop. */
        luaL_checkstack(L, 2, "too many results");
        switch (it.kind) {
        case kItemPad: needData(L, pos, 1, len); pos++; break;
        case kItemInt: {
            uint64_t bits;
            needData(L, pos, it.size, len);
            bits = getBytes(data + pos, it.size, f.little);
            /* Extends the sign to 64 bits: for 'b' the byte 0xFF has bit 7 set, so the bits above
               it are filled and the result is -1. Eight-byte items skip this, as a shift by 64
               would be undefined. */
            if (it.isSigned && it.size < 8 && (bits >> (8 * it.size - 1)) & 1u) bits |= ~(uint64_t)0 << (8 * it.size);
            lua_pushnumber(L, it.isSigned ? (lua_Number)(int64_t)bits : (lua_Number)bits);
            pos += it.size;
            results++;
            break;
        }
        case kItemFloat: {
            uint64_t bits;
            needData(L, pos, it.size, len);
            bits = getBytes(data + pos, it.size, f.little);
            if (it.size == sizeof(float)) {
                uint32_t b32 = (uint32_t)bits;
                float v;
                memcpy(&v, &b32, sizeof v);
                lua_pushnumber(L, (lua_Number)v);
            } else {
                double v;
                memcpy(&v, &bits, sizeof v);
                lua_pushnumber(L, (lua_Number)v);
            }
            pos += it.size;
            results++;
            break;
        }
        case kItemChars: {
            size_t n = it.size;
            if (n == 0) {
                lua_Number prev;
                /* Without the results test, a leading 'c0' could take the init argument on top of
                   the stack for a length. */
                if (results == 0 || lua_type(L, -1) != LUA_TNUMBER) luaL_error(L, "format 'c0' needs a previous size");
                prev = lua_tonumber(L, -1);
                if (prev < 0 || prev != floor(prev) || prev > (lua_Number)len) luaL_error(L, "data string too short");
                n = (size_t)prev;
                /* The length is consumed, not returned: 'Bc0' on a byte 3 followed by "abc" yields
                   "abc" and the next position 5. */
                lua_pop(L, 1);
                results--;
            }
            needData(L, pos, n, len);
            lua_pushlstring(L, data + pos, n);
            pos += n;
            results++;
            break;
        }
        case kItemString: {
            /* The search is bounded by len, so the zero that Lua keeps behind the data does not
               count as a terminator. */
            const char *end = pos <= len ? memchr(data + pos, '\0', len - pos) : NULL;
            if (end == NULL) luaL_error(L, "unfinished string in data");
            lua_pushlstring(L, data + pos, (size_t)(end - (data + pos)));
            pos = (size_t)(end - data) + 1;
            results++;
            break;
        }
        }
    }
    /* The position after the last item, 1-based, so a script can pass it as init to a further
       unpack. */
    lua_pushinteger(L, (lua_Integer)pos + 1);
    return results + 1;
}

static int structSize(lua_State *L) {
    Format f;
    Item it = {kItemPad, 0, 0, 0};
    size_t total = 0;
    f.fmt = luaL_checkstring(L, 1);
    f.little = nativeLittle();
    f.maxAlign = 1;
    while (nextItem(L, &f, &it)) {
        if (it.kind == kItemString || (it.kind == kItemChars && it.size == 0))
            luaL_argerror(L, 1, "options 'c0' and 's' have no fixed size");
        /* Padding is computed from the running total as in packing: '!4bi4' counts 1, then 3 of
           padding and 4, giving 8. Nothing is added after the last item. */
        total += alignPadding(L, &f, &it, total) + it.size;
    }
    lua_pushinteger(L, (lua_Integer)total);
    return 1;
}

static const luaL_Reg kStructFunctions[] = {
    {"pack", structPack},
    {"unpack", structUnpack},
    {"size", structSize},
    {NULL, NULL},
};

int luaopen_struct(lua_State *L) {
    /* Leaves the library table on the stack, and that is the value returned. */
    luaL_register(L, "struct", kStructFunctions);
    return 1;
}
