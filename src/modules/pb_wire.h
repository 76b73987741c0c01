/* Protocol-buffer wire format: reading tags and values from a byte range, writing them
 * into a growable buffer whose storage the Lua state owns, so a Lua error mid-encode
 * leaks nothing. */
#ifndef MOON_MODULES_PB_WIRE_H
#define MOON_MODULES_PB_WIRE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "lua.h"

enum {
    kWireVarint = 0,
    kWire64 = 1,
    kWireBytes = 2,
    kWireStartGroup = 3,
    kWireEndGroup = 4,
    kWire32 = 5
};

enum { kPbMaxFieldNumber = (1 << 29) - 1 };

/* Groups nest like messages; readers stop at this depth rather than exhaust the C stack. */
enum { kPbMaxDepth = 100 };

typedef struct PbSlice {
    const uint8_t *p;
    const uint8_t *end;
} PbSlice;

/* 0 when the varint runs past the end or over ten bytes. */
static inline int pbReadVarint(PbSlice *s, uint64_t *out) {
    const uint8_t *p = s->p;
    uint64_t v = 0;
    int shift;
    if (p < s->end && *p < 0x80) {
        *out = *p;
        s->p = p + 1;
        return 1;
    }
    for (shift = 0; shift < 64 && p < s->end; shift += 7) {
        uint8_t b = *p++;
        v |= (uint64_t)(b & 0x7F) << shift;
        if (b < 0x80) {
            *out = v;
            s->p = p;
            return 1;
        }
    }
    return 0;
}

static inline int pbReadFixed32(PbSlice *s, uint32_t *out) {
    const uint8_t *p = s->p;
    if (s->end - p < 4) return 0;
    *out = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
    s->p = p + 4;
    return 1;
}

static inline int pbReadFixed64(PbSlice *s, uint64_t *out) {
    const uint8_t *p = s->p;
    uint64_t v = 0;
    int i;
    if (s->end - p < 8) return 0;
    for (i = 7; i >= 0; i--) v = v << 8 | p[i];
    *out = v;
    s->p = p + 8;
    return 1;
}

/* A length-delimited value: *out covers its bytes. */
static inline int pbReadBytes(PbSlice *s, PbSlice *out) {
    uint64_t len;
    PbSlice t = *s;
    if (!pbReadVarint(&t, &len) || len > (uint64_t)(t.end - t.p)) return 0;
    out->p = t.p;
    out->end = t.p + len;
    s->p = out->end;
    return 1;
}

/* Skips one value of the given wire type (a whole group for kWireStartGroup): 1 when
 * done, 0 for malformed data, kPbTooDeep for groups nested past kPbMaxDepth. */
enum { kPbTooDeep = -1 };
int pbSkipValue(PbSlice *s, int wire, uint32_t number, int depth);

static inline int64_t pbDecodeZigZag(uint64_t v) { return (int64_t)(v >> 1) ^ -(int64_t)(v & 1); }
static inline uint64_t pbEncodeZigZag(int64_t v) { return ((uint64_t)v << 1) ^ (uint64_t)(v >> 63); }

typedef struct PbBuffer {
    lua_State *L;
    int slot; /* stack slot holding the grown storage */
    uint8_t *data;
    size_t len;
    size_t cap;
    uint8_t local[512];
} PbBuffer;

/* Pushes one stack slot that stays in use until the buffer is done. */
void pbBufferInit(PbBuffer *b, lua_State *L);
void pbBufferGrow(PbBuffer *b, size_t extra);

static inline uint8_t *pbBufferReserve(PbBuffer *b, size_t extra) {
    if (b->cap - b->len < extra) pbBufferGrow(b, extra);
    return b->data + b->len;
}

static inline void pbPutVarint(PbBuffer *b, uint64_t v) {
    uint8_t *p = pbBufferReserve(b, 10), *start = p;
    while (v >= 0x80) {
        *p++ = (uint8_t)(v | 0x80);
        v >>= 7;
    }
    *p++ = (uint8_t)v;
    b->len += (size_t)(p - start);
}

static inline void pbPutTag(PbBuffer *b, uint32_t number, int wire) {
    pbPutVarint(b, (uint64_t)number << 3 | (uint32_t)wire);
}

static inline void pbPutFixed32(PbBuffer *b, uint32_t v) {
    uint8_t *p = pbBufferReserve(b, 4);
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
    b->len += 4;
}

static inline void pbPutFixed64(PbBuffer *b, uint64_t v) {
    pbPutFixed32(b, (uint32_t)v);
    pbPutFixed32(b, (uint32_t)(v >> 32));
}

static inline void pbPutBytes(PbBuffer *b, const void *data, size_t len) {
    pbPutVarint(b, len);
    if (len != 0) memcpy(pbBufferReserve(b, len), data, len);
    b->len += len;
}

/* A length-prefixed run whose length is known only at its end: one byte is reserved for
 * the prefix and the run is moved when the length needs more. */
static inline size_t pbBeginLength(PbBuffer *b) {
    pbBufferReserve(b, 1);
    return b->len++;
}

void pbEndLength(PbBuffer *b, size_t mark);

#endif
