/* The native side of the generated decoders: describing a message type to the Lua code that
 * writes a decoder for it, and loading that Lua code when "pb" opens.
 *
 * The Lua part, compiled in, replaces pb.decode by a small function (pb_decode_stub.lua) that
 * decodes a type decoded often through a decoder written for it and compiled once (by
 * pb_decode_gen.lua, loaded on first use), and hands every call it cannot finish itself
 * (malformed or unusual input, a type it does not cover, no FFI or JIT) to the C decoder, so
 * results and errors are the C decoder's. */
#include "modules/pb_gen.h"
#include "modules/modules.h"

#include "lauxlib.h"

#include "modules/pb_decode_gen_lua.h"
#include "modules/pb_decode_stub_lua.h"

static void setBool(lua_State *L, const char *key, int value) {
    lua_pushboolean(L, value);
    lua_setfield(L, -2, key);
}

static void setInt(lua_State *L, const char *key, lua_Integer value) {
    lua_pushinteger(L, value);
    lua_setfield(L, -2, key);
}

static void pushField(lua_State *L, const PbState *S, const PbType *t, const PbField *f) {
    const PbType *r = f->ref;
    lua_createtable(L, 0, 12);
    lua_pushlstring(L, f->name, f->nameLen);
    lua_setfield(L, -2, "name");
    setInt(L, "number", f->number);
    setInt(L, "type", f->type);
    setBool(L, "repeated", f->label == kLabelRepeated);
    setBool(L, "packed", f->packed);
    if (f->oneof >= 0) {
        lua_pushlstring(L, t->oneofs[f->oneof].name, t->oneofs[f->oneof].nameLen);
        lua_setfield(L, -2, "oneof");
    }
    if (r != NULL && r->kind == kKindMessage && (f->type == kTypeMessage || f->type == kTypeGroup)) {
        lua_pushlstring(L, r->fullName, r->fullLen);
        lua_setfield(L, -2, "ref");
        setBool(L, "map", r->isMap && f->label == kLabelRepeated);
    }
    if (f->type == kTypeEnum && !S->enumAsValue && r != NULL && r->kind == kKindEnum && r->valuesSlot != 0) {
        lua_rawgeti(L, PB_CACHE, r->valuesSlot);
        lua_setfield(L, -2, "names");
    }
    setBool(L, "hasDefault", pbHasDefault(t, f));
    pbPushFieldDefault(L, S, PB_CACHE, f);
    lua_setfield(L, -2, "zero");
}

/* describe(name): nil when no such message type; otherwise what a decoder of it must do:
 * {full, fill (set the defaults of fields not read), copy (copy a script's defaults table
 * first), meta (metatable of decoded tables), int64 (0 number, 1 text, 2 hex text),
 * fields = {{name, number, type, repeated, oneof, ref, map, names, hasDefault, zero}...}}. */
static int describe(lua_State *L) {
    PbState *S = pbState(L);
    size_t len;
    const char *name = luaL_checklstring(L, 1, &len);
    const PbType *t = pbSchemaFind(&S->schema, name, len);
    int i, wants;
    if (t == NULL || t->kind != kKindMessage) return 0;
    wants = S->defaultsMode == kDefaultsUse || (S->defaultsMode == kDefaultsAuto && t->isProto3);
    lua_createtable(L, 0, 8);
    lua_pushlstring(L, t->fullName, t->fullLen);
    lua_setfield(L, -2, "full");
    setBool(L, "fill", S->defaultsMode != kDefaultsMetatable && wants && !t->customDefaults);
    setBool(L, "copy", S->defaultsMode != kDefaultsMetatable && wants && t->customDefaults);
    setInt(L, "int64", S->int64Mode);
    if (S->defaultsMode == kDefaultsMetatable) {
        pbPushDefaultsMetatable(L, S, PB_CACHE, PB_DEFAULTS, t);
        lua_setfield(L, -2, "meta");
    }
    lua_createtable(L, t->fieldCount, 0);
    for (i = 0; i < t->fieldCount; i++) {
        pushField(L, S, t, &t->fields[i]);
        lua_rawseti(L, -2, i + 1);
    }
    lua_setfield(L, -2, "fields");
    return 1;
}

static PbChunkLoader chunkLoader;

void pbSetChunkLoader(PbChunkLoader loader) { chunkLoader = loader; }

static int loadOwnChunk(lua_State *L, const unsigned char *text, size_t size, const char *name) {
    return chunkLoader ? chunkLoader(L, (const char *)text, size, name)
                       : luaL_loadbuffer(L, (const char *)text, size, name);
}

/* loadGenerator(): the generator's build(name), or nothing without the FFI. Loaded on first
 * use, so opening "pb" parses only the small pb.decode. Upvalues: describe, the decoders. */
static int loadGenerator(lua_State *L) {
    if (loadOwnChunk(L, k_pb_decode_gen, sizeof k_pb_decode_gen, "=pb decoders") != 0) return 0;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, lua_upvalueindex(2));
    if (lua_pcall(L, 2, 1, 0) != 0) return 0; /* cannot happen with the compiled-in text */
    return 1;
}

void pbOpenGenerated(lua_State *L, int pbTable) {
    if (pbTable < 0) pbTable = lua_gettop(L) + pbTable + 1;
    if (loadOwnChunk(L, k_pb_decode_stub, sizeof k_pb_decode_stub, "=pb decode") != 0) {
        lua_pop(L, 1); /* cannot happen with the compiled-in text; the C decoder stays */
        return;
    }
    lua_pushvalue(L, pbTable);
    lua_getfield(L, pbTable, "decode");
    pbPushUpvalues(L);
    lua_pushcclosure(L, describe, kPbUpvalues);
    pbPushGeneratedTables(L);                /* pb cdecode describe decoders switch */
    lua_pushvalue(L, -3);
    lua_pushvalue(L, -3);
    lua_pushcclosure(L, loadGenerator, 2);
    lua_replace(L, -4);                      /* pb cdecode loadGenerator decoders switch */
    if (lua_pcall(L, 5, 0, 0) != 0) lua_pop(L, 1); /* the C decoder stays */
}
