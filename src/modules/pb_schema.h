/* Protocol-buffer types known to one "pb" state: messages, enums and their fields, read from
 * binary descriptor sets. Pure C over malloc; knows nothing of Lua except the cache slots
 * the Lua side fills in for names. */
#ifndef MOON_MODULES_PB_SCHEMA_H
#define MOON_MODULES_PB_SCHEMA_H

#include <stddef.h>
#include <stdint.h>

/* Field types, numbered as in descriptors. */
enum {
    kTypeDouble = 1,
    kTypeFloat = 2,
    kTypeInt64 = 3,
    kTypeUint64 = 4,
    kTypeInt32 = 5,
    kTypeFixed64 = 6,
    kTypeFixed32 = 7,
    kTypeBool = 8,
    kTypeString = 9,
    kTypeGroup = 10,
    kTypeMessage = 11,
    kTypeBytes = 12,
    kTypeUint32 = 13,
    kTypeEnum = 14,
    kTypeSfixed32 = 15,
    kTypeSfixed64 = 16,
    kTypeSint32 = 17,
    kTypeSint64 = 18
};

enum { kLabelOptional = 1, kLabelRequired = 2, kLabelRepeated = 3 };

enum { kKindUndefined = 0, kKindMessage = 1, kKindEnum = 2 };

typedef struct PbType PbType;

typedef struct PbField {
    char *name;
    size_t nameLen;
    int nameSlot; /* the name as a Lua string in the state's cache */
    int32_t number;
    uint8_t type;
    uint8_t label;
    uint8_t packed;
    uint8_t implicitPresence; /* proto3 singular scalar: zero values are not written */
    int oneof;                /* index into the type's oneofs; -1 when none */
    PbType *ref;              /* message, group or enum type */
    char *typeName;           /* the referenced name until it is resolved */
    char *defaultText;        /* as written in the descriptor; NULL when none */
    /* The default, parsed for the field's type. */
    char *defaultBytes; /* string, bytes, enum name */
    size_t defaultLen;
    uint64_t defaultBits; /* integers and bool (two's complement), float and double (double bits) */
} PbField;

typedef struct PbOneof {
    char *name;
    size_t nameLen;
    int nameSlot;
} PbOneof;

typedef struct PbEnumValue {
    char *name;
    size_t nameLen;
    int32_t number;
} PbEnumValue;

struct PbType {
    char *fullName; /* ".package.Outer.Inner" */
    size_t fullLen;
    const char *baseName; /* the last component, inside fullName */
    uint8_t kind;
    uint8_t isMap;
    uint8_t isProto3;
    PbField *fields; /* sorted by number */
    int fieldCount;
    PbField **byNumber; /* direct lookup for numbers up to maxDense */
    int32_t maxDense;
    PbOneof *oneofs;
    int oneofCount;
    PbEnumValue *values; /* declaration order */
    int valueCount;
    int valuesSlot; /* enums: name <-> number table in the state's cache; 0 before the first */
    uint8_t customDefaults; /* a script replaced the defaults table: decoding copies it */
    uint64_t defaultMask;   /* bit i: fields[i] takes a default when absent (first 64 fields) */
    PbType *hashNext;
};

typedef struct PbSchema {
    PbType **types; /* insertion order; records live until pbSchemaFree */
    size_t count;
    size_t cap;
    PbType **buckets;
    size_t bucketCount;
} PbSchema;

typedef enum { kLoadOk = 0, kLoadBadData, kLoadNoMemory } PbLoadStatus;

typedef struct PbLoadResult {
    PbLoadStatus status;
    size_t errorPos; /* byte offset where reading stopped, for kLoadBadData */
    PbType **changed; /* types (re)defined by this load; malloc'd, the caller frees */
    size_t changedCount;
} PbLoadResult;

void pbSchemaInit(PbSchema *s);
void pbSchemaFree(PbSchema *s);

/* Reads a descriptor set. Nothing changes unless the whole set is valid; a type defined
 * again replaces the earlier definition in place, so references to it stay valid. */
PbLoadResult pbSchemaLoad(PbSchema *s, const uint8_t *data, size_t len);

/* Looks a type up by full name, with or without the leading dot. Undefined records
 * (referenced but never loaded, or cleared) are returned too: check kind. */
PbType *pbSchemaFind(const PbSchema *s, const char *name, size_t len);

/* Forgets one type's definition; the record stays so fields that refer to it stay valid. */
void pbSchemaUndefine(PbType *t);

static inline const PbField *pbFindField(const PbType *t, uint32_t number) {
    if ((int64_t)number <= t->maxDense) return t->byNumber[number];
    {
        int lo = 0, hi = t->fieldCount - 1;
        while (lo <= hi) {
            int mid = (lo + hi) / 2;
            int32_t n = t->fields[mid].number;
            if ((uint32_t)n == number) return &t->fields[mid];
            if ((uint32_t)n < number) lo = mid + 1;
            else hi = mid - 1;
        }
    }
    return NULL;
}

/* Fields that take a default when absent: singular scalars outside oneofs (in proto3 only
 * those without explicit presence). */
static inline int pbHasDefault(const PbType *t, const PbField *f) {
    if (t->isProto3) return f->implicitPresence;
    return f->label != kLabelRepeated && f->oneof < 0 && f->type != kTypeMessage && f->type != kTypeGroup;
}

const PbField *pbFindFieldByName(const PbType *t, const char *name, size_t len);

/* Scalar type names as scripts see them ("int32", "string", ...); NULL for an unknown code. */
const char *pbTypeName(int type);

/* The wire type one value of the field type is written with (0 varint, 1 64-bit, 2 length-
 * delimited, 3 group, 5 32-bit); inline, as the decoder asks it for every field. */
static inline int pbWireTypeOf(int type) {
    static const uint8_t kWireOf[19] = {0, 1, 5, 0, 0, 0, 1, 5, 0, 2, 3, 2, 2, 0, 0, 5, 1, 0, 0};
    return type >= 0 && type < 19 ? kWireOf[type] : 0;
}

/* Numeric scalars, the only types that may be packed. */
int pbIsPackable(int type);

#endif
