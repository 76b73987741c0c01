/* Protocol-buffer type database: records by full name, their storage, and the field-type tables. */
#include "modules/pb_schema.h"

#include <stdlib.h>
#include <string.h>

#include "modules/pb_records.h"
#include "modules/pb_wire.h"

/* Keeps type records in two structures that share the same pointers: a growing array that owns
   them in insertion order, and a chained hash table keyed by the full name without its leading
   dot. pbNewType builds a record, pbInsertRecord links it into both, and pbSchemaFind reads only
   the hash side. Undefining a type empties the record but leaves its address, name and links
   alone. pbSchemaInit has to run before any lookup or insert. */
static const char *const kTypeNames[] = {
    NULL, "double", "float", "int64", "uint64", "int32", "fixed64", "fixed32", "bool", "string",
    "group", "message", "bytes", "uint32", "enum", "sfixed32", "sfixed64", "sint32", "sint64",
};

/* The type code is the index, so kTypeNames must keep the order of the kType enum. */
const char *pbTypeName(int type) { return type >= 1 && type <= kTypeSint64 ? kTypeNames[type] : NULL; }

int pbIsPackable(int type) {
    return type != kTypeString && type != kTypeBytes && type != kTypeMessage && type != kTypeGroup;
}

static size_t hashName(const char *name, size_t len) {
    uint64_t h = 1469598103934665603ull;
    size_t i;
    for (i = 0; i < len; i++) h = (h ^ (uint8_t)name[i]) * 1099511628211ull;
    /* Callers keep only the low bits as the bucket index, so high bits are folded into them. */
    return (size_t)(h ^ (h >> 29));
}

void pbSchemaInit(PbSchema *s) { memset(s, 0, sizeof *s); }

PbType *pbSchemaFind(const PbSchema *s, const char *name, size_t len) {
    PbType *t;
    if (len != 0 && name[0] == '.') name++, len--;
    if (s->bucketCount == 0) return NULL;
    for (t = s->buckets[hashName(name, len) & (s->bucketCount - 1)]; t != NULL; t = t->hashNext)
        if (t->fullLen - 1 == len && memcmp(t->fullName + 1, name, len) == 0) return t;
    return NULL;
}

int pbInsertRecord(PbSchema *s, PbType *t) {
    size_t slot;
    if (s->count == s->cap) {
        size_t cap = s->cap ? s->cap * 2 : 32;
        PbType **types = (PbType **)realloc(s->types, cap * sizeof *types);
        if (types == NULL) return 0;
        s->types = types;
        s->cap = cap;
    }
    /* Grows at one record per bucket, 64, 128, 256 and so on: the count stays a power of two,
       which masking with count - 1 relies on. On failure t is not yet linked anywhere. */
    if (s->count >= s->bucketCount) {
        size_t count = s->bucketCount ? s->bucketCount * 2 : 64, i;
        PbType **buckets = (PbType **)calloc(count, sizeof *buckets);
        if (buckets == NULL) return 0;
        /* Relinking overwrites every hashNext and so destroys the old chains; the new array must
           already be allocated. */
        for (i = 0; i < s->count; i++) {
            PbType *r = s->types[i];
            size_t b = hashName(r->fullName + 1, r->fullLen - 1) & (count - 1);
            r->hashNext = buckets[b];
            buckets[b] = r;
        }
        free(s->buckets);
        s->buckets = buckets;
        s->bucketCount = count;
    }
    slot = hashName(t->fullName + 1, t->fullLen - 1) & (s->bucketCount - 1);
    t->hashNext = s->buckets[slot];
    s->buckets[slot] = t;
    s->types[s->count++] = t;
    return 1;
}

PbType *pbNewType(const char *fullName, size_t len) {
    PbType *t = (PbType *)calloc(1, sizeof *t);
    if (t == NULL) return NULL;
    t->fullName = (char *)malloc(len + 1);
    if (t->fullName == NULL) {
        free(t);
        return NULL;
    }
    memcpy(t->fullName, fullName, len);
    t->fullName[len] = '\0';
    t->fullLen = len;
    /* Needs at least one '.' in fullName: ".pkg.Msg" gives "Msg", while without a dot strrchr
       returns NULL. */
    t->baseName = strrchr(t->fullName, '.') + 1;
    /* byNumber is still NULL, and -1 keeps pbFindField from indexing it even for number 0. */
    t->maxDense = -1;
    return t;
}

static void freeContents(PbType *t) {
    int i;
    for (i = 0; i < t->fieldCount; i++) {
        PbField *f = &t->fields[i];
        free(f->name);
        free(f->typeName);
        free(f->defaultText);
        free(f->defaultBytes);
    }
    for (i = 0; i < t->oneofCount; i++) free(t->oneofs[i].name);
    for (i = 0; i < t->valueCount; i++) free(t->values[i].name);
    free(t->fields);
    free(t->byNumber);
    free(t->oneofs);
    free(t->values);
    /* The record may live on after this, so cleared pointers and counts let it be searched, or
       freed again, without touching released memory. */
    t->fields = NULL;
    t->byNumber = NULL;
    t->oneofs = NULL;
    t->values = NULL;
    t->fieldCount = t->oneofCount = t->valueCount = 0;
    t->maxDense = -1;
    t->kind = kKindUndefined;
    t->isMap = 0;
    t->isProto3 = 0;
    t->defaultMask = 0;
}

void pbSchemaUndefine(PbType *t) { freeContents(t); }

void pbFreeType(PbType *t) {
    freeContents(t);
    free(t->fullName);
    free(t);
}

void pbSchemaFree(PbSchema *s) {
    size_t i;
    for (i = 0; i < s->count; i++) pbFreeType(s->types[i]);
    free(s->types);
    free(s->buckets);
    pbSchemaInit(s);
}

const PbField *pbFindFieldByName(const PbType *t, const char *name, size_t len) {
    int i;
    for (i = 0; i < t->fieldCount; i++)
        if (t->fields[i].nameLen == len && memcmp(t->fields[i].name, name, len) == 0) return &t->fields[i];
    return NULL;
}
