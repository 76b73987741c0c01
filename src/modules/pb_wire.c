/* Protocol-buffer wire format: skipping unknown values and the encode buffer's storage. */
#include "modules/pb_wire.h"

#include "lauxlib.h"

/* Skips values by wire type, recursing through groups until the end tag with the same field
   number, and manages the storage behind PbBuffer. A buffer starts in its local array and moves to
   a userdata, kept alive by one stack slot, when it outgrows that. Pointers into data therefore go
   stale whenever space is reserved. pbEndLength completes the prefix at the mark pbBeginLength
   returned. */
int pbSkipValue(PbSlice *s, int wire, uint32_t number, int depth) {
    uint64_t v;
    uint32_t v32;
    PbSlice bytes;
    switch (wire) {
    case kWireVarint: return pbReadVarint(s, &v);
    case kWire64: return pbReadFixed64(s, &v);
    case kWire32: return pbReadFixed32(s, &v32);
    case kWireBytes: return pbReadBytes(s, &bytes);
    case kWireStartGroup:
        if (depth >= kPbMaxDepth) return kPbTooDeep;
        while (s->p < s->end) {
            uint64_t tag;
            int r;
            if (!pbReadVarint(s, &tag) || (tag >> 3) == 0 || (tag >> 3) > kPbMaxFieldNumber) return 0;
            if ((tag & 7) == kWireEndGroup) return (uint32_t)(tag >> 3) == number;
            if ((r = pbSkipValue(s, (int)(tag & 7), (uint32_t)(tag >> 3), depth + 1)) <= 0) return r;
        }
        return 0;
    default: return 0;
    }
}

void pbBufferInit(PbBuffer *b, lua_State *L) {
    b->L = L;
    lua_pushnil(L);
    b->slot = lua_gettop(L);
    b->data = b->local;
    b->len = 0;
    b->cap = sizeof b->local;
}

void pbBufferGrow(PbBuffer *b, size_t extra) {
    size_t cap = b->cap;
    uint8_t *grown;
    /* The 2^31 limit also keeps the doubling below from overflowing a 32-bit size_t. */
    if (extra > ((size_t)1 << 31) - b->len) luaL_error(b->L, "encoded message too large");
    while (cap - b->len < extra) cap *= 2;
    grown = (uint8_t *)lua_newuserdata(b->L, cap);
    memcpy(grown, b->data, b->len);
    /* Replacing the slot releases the old storage to the collector, so the copy has to come first. */
    lua_replace(b->L, b->slot);
    b->data = grown;
    b->cap = cap;
}

void pbEndLength(PbBuffer *b, size_t mark) {
    size_t body = b->len - mark - 1;
    size_t extra = 0;
    size_t n;
    uint8_t *p;
    /* Counts prefix bytes beyond the reserved one: a 300-byte body needs one more, moves up by one
       and gets the prefix AC 02. */
    for (n = body; n >= 0x80; n >>= 7) extra++;
    if (extra != 0) {
        pbBufferReserve(b, extra);
        memmove(b->data + mark + 1 + extra, b->data + mark + 1, body);
        b->len += extra;
    }
    p = b->data + mark;
    for (n = body; n >= 0x80; n >>= 7) *p++ = (uint8_t)(n | 0x80);
    *p = (uint8_t)n;
}
