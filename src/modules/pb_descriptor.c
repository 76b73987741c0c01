/* The reader of binary descriptor sets: file, message, field, enum and oneof descriptors become
 * pending records, committed to the schema as a whole once the set has been read. */
#include "modules/pb_schema.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "modules/pb_records.h"
#include "modules/pb_wire.h"

/* Field numbers inside descriptor.proto messages. */
enum { kSetFile = 1 };
enum { kFilePackage = 2, kFileMessage = 4, kFileEnum = 5, kFileSyntax = 12 };
enum { kMessageName = 1, kMessageField = 2, kMessageNested = 3, kMessageEnum = 4, kMessageOptions = 7, kMessageOneof = 8 };
enum { kMessageOptionMapEntry = 7 };
enum {
    kFieldName = 1,
    kFieldExtendee = 2,
    kFieldNumber = 3,
    kFieldLabel = 4,
    kFieldType = 5,
    kFieldTypeName = 6,
    kFieldDefault = 7,
    kFieldOptions = 8,
    kFieldOneofIndex = 9,
    kFieldProto3Optional = 17
};
enum { kFieldOptionPacked = 2 };
enum { kOneofName = 1 };
enum { kEnumName = 1, kEnumValue = 2 };
enum { kEnumValueName = 1, kEnumValueNumber = 2 };

/* State of one load, shared by the parse functions. They return 1 or 0, and a 0 comes with errorAt
   set, so callers only pass the 0 upwards and pbSchemaLoad reads the cause from here. */
typedef struct Loader {
    /* NULL as long as nothing has failed; otherwise it points into the input, which lets
       pbSchemaLoad turn it into an offset. */
    const uint8_t *errorAt;
    int noMemory;
    /* Owns the records in it until commit takes them over, at which point their slots become NULL. */
    PbType **pending;
    size_t pendingCount;
    size_t pendingCap;
} Loader;

/* Returns 0 so that a caller can record the position and fail in a single return statement. */
static int failAt(Loader *ld, const uint8_t *at) {
    ld->errorAt = at;
    return 0;
}

static int outOfMemory(Loader *ld, const uint8_t *at) {
    ld->noMemory = 1;
    return failAt(ld, at);
}

/* One tag of a descriptor message; 1 with a tag, 0 at the end, -1 on bad data. */
static int nextTag(Loader *ld, PbSlice *s, uint32_t *number, int *wire, const uint8_t **at) {
    uint64_t tag;
    if (s->p >= s->end) return 0;
    *at = s->p;
    /* The range is checked on the 64-bit value, before the cast to 32 bits could cut an oversized
       number down to a valid one. Tag 0x12, for example, splits into field number 2 and wire type
       2. */
    if (!pbReadVarint(s, &tag) || (tag >> 3) == 0 || (tag >> 3) > kPbMaxFieldNumber) {
        failAt(ld, *at);
        return -1;
    }
    *number = (uint32_t)(tag >> 3);
    *wire = (int)(tag & 7);
    return 1;
}

static int skip(Loader *ld, PbSlice *s, int wire, uint32_t number, const uint8_t *at) {
    return pbSkipValue(s, wire, number, 0) > 0 ? 1 : failAt(ld, at);
}

/* The slice handed out points into the input, so it needs no freeing but lives only as long as the
   input; text that must outlast the load goes through dupSlice. */
static int readLen(Loader *ld, PbSlice *s, int wire, const uint8_t *at, PbSlice *out) {
    if (wire != kWireBytes || !pbReadBytes(s, out)) return failAt(ld, at);
    return 1;
}

static int readUint(Loader *ld, PbSlice *s, int wire, const uint8_t *at, uint64_t *out) {
    if (wire != kWireVarint || !pbReadVarint(s, out)) return failAt(ld, at);
    return 1;
}

/* Copies a slice to the heap for the caller to free. The extra zero byte makes it usable as a C
   string, while `len` gives the length without that byte. An empty slice gives an empty string, so
   NULL means out of memory and nothing else. */
static char *dupSlice(PbSlice v, size_t *len) {
    size_t n = (size_t)(v.end - v.p);
    char *s = (char *)malloc(n + 1);
    if (s == NULL) return NULL;
    if (n) memcpy(s, v.p, n);
    s[n] = '\0';
    if (len) *len = n;
    return s;
}

/* The capacity goes 16, 32, 64 and so on. On failure the old array stays in place and the caller
   still owns t, which is why startType frees it itself. */
static int addPending(Loader *ld, PbType *t) {
    if (ld->pendingCount == ld->pendingCap) {
        size_t cap = ld->pendingCap ? ld->pendingCap * 2 : 16;
        PbType **p = (PbType **)realloc(ld->pending, cap * sizeof *p);
        if (p == NULL) return 0;
        ld->pending = p;
        ld->pendingCap = cap;
    }
    ld->pending[ld->pendingCount++] = t;
    return 1;
}

/* "scope.name" as a new record on the pending list. */
static PbType *startType(Loader *ld, const char *scope, size_t scopeLen, PbSlice name, const uint8_t *at) {
    size_t nameLen = (size_t)(name.end - name.p);
    char *full;
    PbType *t;
    /* A dot inside a simple name would make it look like a nested path: "A.B" in scope ".p" would
       collide with type B nested in A. Empty names are refused as well. */
    if (nameLen == 0 || memchr(name.p, '.', nameLen) != NULL) {
        failAt(ld, at);
        return NULL;
    }
    /* There is no room for a zero byte, because the length is passed along. Scope ".a.b" (4 bytes)
       and name "M" give ".a.b.M", 6 bytes; an empty scope gives ".M". */
    full = (char *)malloc(scopeLen + 1 + nameLen);
    if (full == NULL) {
        outOfMemory(ld, at);
        return NULL;
    }
    memcpy(full, scope, scopeLen);
    full[scopeLen] = '.';
    memcpy(full + scopeLen + 1, name.p, nameLen);
    t = pbNewType(full, scopeLen + 1 + nameLen);
    free(full);
    if (t == NULL || !addPending(ld, t)) {
        if (t) pbFreeType(t);
        outOfMemory(ld, at);
        return NULL;
    }
    return t;
}

static int hexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/* Bytes defaults are written C-escaped. */
static int unescape(const char *in, char *out, size_t *outLen) {
    size_t n = 0;
    while (*in) {
        int c = (uint8_t)*in++;
        if (c != '\\') {
            out[n++] = (char)c;
            continue;
        }
        /* A backslash at the very end reads the terminating zero here, which falls to the default
           case and returns 0 before the loop could run past the text. */
        c = (uint8_t)*in++;
        switch (c) {
        case 'n': out[n++] = '\n'; break;
        case 'r': out[n++] = '\r'; break;
        case 't': out[n++] = '\t'; break;
        case 'a': out[n++] = '\a'; break;
        case 'b': out[n++] = '\b'; break;
        case 'f': out[n++] = '\f'; break;
        case 'v': out[n++] = '\v'; break;
        case '\\': case '\'': case '"': case '?': out[n++] = (char)c; break;
        case 'x': {
            /* Takes at most two hex digits, so "\x414" is the byte 0x41 followed by the character
               '4'. */
            int v = 0, digits = 0, h;
            while (digits < 2 && (h = hexValue((uint8_t)*in)) >= 0) v = v * 16 + h, in++, digits++;
            if (digits == 0) return 0;
            out[n++] = (char)v;
            break;
        }
        default:
            if (c >= '0' && c <= '7') {
                /* Takes up to three octal digits: "\101" gives 1*64 + 0*8 + 1 = 65. Three digits
                   can exceed a byte, as "\400" does with 256, hence the check below. */
                int v = c - '0', digits = 1;
                while (digits < 3 && *in >= '0' && *in <= '7') v = v * 8 + (*in++ - '0'), digits++;
                if (v > 255) return 0;
                out[n++] = (char)v;
                break;
            }
            return 0;
        }
    }
    *outLen = n;
    return 1;
}

/* Stores the value sign-extended to 64 bits whatever the field's width, so "-5" becomes
   0xFFFFFFFFFFFFFFFB. Empty text, trailing characters and values outside lo..hi return 0 and leave
   *out alone. */
static int parseSigned(const char *text, int64_t lo, int64_t hi, uint64_t *out) {
    char *end;
    long long v;
    /* strtoll reports overflow through errno and does not clear it on success, so a value left
       from an earlier call would look like a failure. */
    errno = 0;
    v = strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi) return 0;
    *out = (uint64_t)(int64_t)v;
    return 1;
}

static int parseUnsigned(const char *text, uint64_t hi, uint64_t *out) {
    char *end;
    unsigned long long v;
    /* strtoull accepts a minus sign and wraps the result, which would turn "-1" into the largest
       64-bit number. */
    if (strchr(text, '-') != NULL) return 0;
    errno = 0;
    v = strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v > hi) return 0;
    *out = v;
    return 1;
}

/* Fills defaultBits or defaultBytes from defaultText, depending on the type. Returns 1 when done,
   0 for text that does not fit the type and -1 when out of memory; parseField maps the last two to
   different errors, so they must stay distinct. */
static int parseDefault(PbField *f) {
    const char *text = f->defaultText;
    switch (f->type) {
    case kTypeInt32: case kTypeSint32: case kTypeSfixed32:
        return parseSigned(text, INT32_MIN, INT32_MAX, &f->defaultBits);
    case kTypeInt64: case kTypeSint64: case kTypeSfixed64:
        return parseSigned(text, INT64_MIN, INT64_MAX, &f->defaultBits);
    case kTypeUint32: case kTypeFixed32:
        return parseUnsigned(text, UINT32_MAX, &f->defaultBits);
    case kTypeUint64: case kTypeFixed64:
        return parseUnsigned(text, UINT64_MAX, &f->defaultBits);
    case kTypeBool:
        if (strcmp(text, "true") == 0) f->defaultBits = 1;
        else if (strcmp(text, "false") == 0) f->defaultBits = 0;
        else return 0;
        return 1;
    case kTypeFloat: case kTypeDouble: {
        char *end;
        double d = strtod(text, &end);
        if (end == text || *end != '\0') return 0;
        /* The bits of a double are stored for float fields too, so a reader of defaultBits has to
           take them as a double in both cases. */
        memcpy(&f->defaultBits, &d, sizeof d);
        return 1;
    }
    case kTypeString: case kTypeEnum:
        /* An enum default is kept as the name of its value, since the enum itself is linked only
           in commit and may not have been read yet. */
        f->defaultBytes = dupSlice((PbSlice){(const uint8_t *)text, (const uint8_t *)text + strlen(text)}, &f->defaultLen);
        return f->defaultBytes != NULL ? 1 : -1;
    case kTypeBytes:
        /* The text's own length is enough room, because an escape takes at least two characters
           and yields one byte. */
        f->defaultBytes = (char *)malloc(strlen(text) + 1);
        if (f->defaultBytes == NULL) return -1;
        return unescape(text, f->defaultBytes, &f->defaultLen);
    default: return 0;
    }
}

/* Leaves *packed untouched when the option is absent, so the -1 set by parseField survives and
   means "not stated". */
static int parseFieldOptions(Loader *ld, PbSlice s, int *packed) {
    uint32_t number;
    int wire, r;
    const uint8_t *at;
    while ((r = nextTag(ld, &s, &number, &wire, &at)) > 0) {
        if (number == kFieldOptionPacked) {
            uint64_t v;
            if (!readUint(ld, &s, wire, at, &v)) return 0;
            *packed = v != 0;
        } else if (!skip(ld, &s, wire, number, at)) {
            return 0;
        }
    }
    return r == 0;
}

/* Fills the zeroed record f from one field descriptor. Entries may come in any order, so checks
   that involve more than one of them wait until the loop is done. What f already holds on failure
   stays attached to its message, which is on the pending list. */
static int parseField(Loader *ld, PbSlice s, PbField *f, int proto3, int *proto3Optional) {
    const uint8_t *start = s.p, *at;
    uint32_t number;
    int wire, r, packedOption = -1;
    uint64_t v;
    PbSlice sub;
    f->oneof = -1;
    f->label = kLabelOptional;
    while ((r = nextTag(ld, &s, &number, &wire, &at)) > 0) {
        switch (number) {
        case kFieldName:
        case kFieldTypeName:
        case kFieldDefault: {
            char **dst = number == kFieldName ? &f->name : number == kFieldTypeName ? &f->typeName : &f->defaultText;
            if (!readLen(ld, &s, wire, at, &sub)) return 0;
            /* The entry may occur more than once; the last one wins and the earlier copy is
               released. */
            free(*dst);
            *dst = dupSlice(sub, number == kFieldName ? &f->nameLen : NULL);
            if (*dst == NULL) return outOfMemory(ld, at);
            break;
        }
        case kFieldExtendee:
            return failAt(ld, at); /* extensions are not listed among a message's fields */
        case kFieldNumber:
            if (!readUint(ld, &s, wire, at, &v)) return 0;
            if (v < 1 || v > kPbMaxFieldNumber) return failAt(ld, at);
            f->number = (int32_t)v;
            break;
        case kFieldLabel:
            if (!readUint(ld, &s, wire, at, &v)) return 0;
            if (v < kLabelOptional || v > kLabelRepeated) return failAt(ld, at);
            f->label = (uint8_t)v;
            break;
        case kFieldType:
            if (!readUint(ld, &s, wire, at, &v)) return 0;
            if (v < kTypeDouble || v > kTypeSint64) return failAt(ld, at);
            f->type = (uint8_t)v;
            break;
        case kFieldOptions:
            if (!readLen(ld, &s, wire, at, &sub) || !parseFieldOptions(ld, sub, &packedOption)) return 0;
            break;
        case kFieldOneofIndex:
            if (!readUint(ld, &s, wire, at, &v)) return 0;
            if (v > 0x7fffffff) return failAt(ld, at);
            f->oneof = (int)v;
            break;
        case kFieldProto3Optional:
            if (!readUint(ld, &s, wire, at, &v)) return 0;
            *proto3Optional = v != 0;
            break;
        default:
            if (!skip(ld, &s, wire, number, at)) return 0;
        }
    }
    if (r < 0) return 0;
    /* Number and type are still zero if their entries were missing, as zero is refused for both in
       the loop above. */
    if (f->name == NULL || f->nameLen == 0 || f->number == 0 || f->type == 0) return failAt(ld, start);
    /* Message, enum and group fields must have a type name and the others must not; either
       mismatch is an error. */
    if ((f->type == kTypeMessage || f->type == kTypeEnum || f->type == kTypeGroup) != (f->typeName != NULL))
        return failAt(ld, start);
    /* A name without a leading dot is taken as a full name from the root, not searched for in the
       enclosing scopes: "a.M" becomes ".a.M", the form in which records are named. */
    if (f->typeName != NULL && f->typeName[0] != '.') {
        size_t n = strlen(f->typeName);
        char *dotted = (char *)malloc(n + 2);
        if (dotted == NULL) return outOfMemory(ld, start);
        dotted[0] = '.';
        /* Copies n + 1 bytes to bring the terminating zero along. */
        memcpy(dotted + 1, f->typeName, n + 1);
        free(f->typeName);
        f->typeName = dotted;
    }
    /* An explicit option wins; without one, proto3 lists are packed and others are not. Decoding
       does not depend on this, as decodeListValue goes by the wire type it meets. */
    if (f->label == kLabelRepeated && pbIsPackable(f->type))
        f->packed = (uint8_t)(packedOption >= 0 ? packedOption : proto3);
    if (*proto3Optional) f->oneof = -1; /* its one-member oneof only marks presence */
    if (f->defaultText != NULL) {
        if (f->label == kLabelRepeated) return failAt(ld, start);
        r = parseDefault(f);
        if (r < 0) return outOfMemory(ld, start);
        if (r == 0) return failAt(ld, start);
    }
    return 1;
}

/* Comparing instead of subtracting gives -1, 0 or 1 with no chance of overflow. */
static int compareFields(const void *a, const void *b) {
    int32_t x = ((const PbField *)a)->number, y = ((const PbField *)b)->number;
    return (x > y) - (x < y);
}

/* Goes over the bytes twice. The first pass checks every entry's framing, finds the name and
   counts the values, so that the array is allocated once at its final size; the second fills it. */
static int parseEnum(Loader *ld, PbSlice s, const char *scope, size_t scopeLen) {
    const uint8_t *start = s.p, *at;
    PbSlice walk = s, name = {NULL, NULL}, sub;
    uint32_t number;
    int wire, r, count = 0;
    PbType *t;
    while ((r = nextTag(ld, &walk, &number, &wire, &at)) > 0) {
        if (number == kEnumName) {
            if (!readLen(ld, &walk, wire, at, &name)) return 0;
        } else if (number == kEnumValue) {
            if (!readLen(ld, &walk, wire, at, &sub)) return 0;
            count++;
        } else if (!skip(ld, &walk, wire, number, at)) {
            return 0;
        }
    }
    if (r < 0) return 0;
    if (name.p == NULL) return failAt(ld, start);
    /* From here on the record is on the pending list, so error returns need not free it:
       pbSchemaLoad does. */
    if ((t = startType(ld, scope, scopeLen, name, start)) == NULL) return 0;
    t->kind = kKindEnum;
    if (count > 0 && (t->values = (PbEnumValue *)calloc((size_t)count, sizeof *t->values)) == NULL)
        return outOfMemory(ld, start);
    while (nextTag(ld, &s, &number, &wire, &at) > 0) {
        PbEnumValue *ev;
        const uint8_t *valueAt = at;
        PbSlice vs;
        int hasNumber = 0;
        if (number != kEnumValue) {
            pbSkipValue(&s, wire, number, 0);
            continue;
        }
        /* The result needs no check, because the first pass has already read this same entry
           successfully. */
        pbReadBytes(&s, &vs);
        /* The entry is counted before it is filled, so a failure halfway still leaves its name
           within valueCount. */
        ev = &t->values[t->valueCount++];
        while ((r = nextTag(ld, &vs, &number, &wire, &at)) > 0) {
            uint64_t v;
            if (number == kEnumValueName) {
                if (!readLen(ld, &vs, wire, at, &sub)) return 0;
                free(ev->name);
                if ((ev->name = dupSlice(sub, &ev->nameLen)) == NULL) return outOfMemory(ld, at);
            } else if (number == kEnumValueNumber) {
                if (!readUint(ld, &vs, wire, at, &v)) return 0;
                /* Negative numbers arrive sign-extended to 64 bits: -1 is sixty-four one bits and
                   passes. 0xFFFFFFFF is 4294967295 here and is refused. */
                if ((int64_t)v < INT32_MIN || (int64_t)v > INT32_MAX) return failAt(ld, at);
                ev->number = (int32_t)(int64_t)v;
                hasNumber = 1;
            } else if (!skip(ld, &vs, wire, number, at)) {
                return 0;
            }
        }
        if (r < 0) return 0;
        if (ev->name == NULL || ev->nameLen == 0 || !hasNumber) return failAt(ld, valueAt);
    }
    return 1;
}

static int parseOneofName(Loader *ld, PbSlice s, PbOneof *o) {
    const uint8_t *start = s.p, *at;
    uint32_t number;
    int wire, r;
    PbSlice sub;
    while ((r = nextTag(ld, &s, &number, &wire, &at)) > 0) {
        if (number == kOneofName) {
            if (!readLen(ld, &s, wire, at, &sub)) return 0;
            free(o->name);
            if ((o->name = dupSlice(sub, &o->nameLen)) == NULL) return outOfMemory(ld, at);
        } else if (!skip(ld, &s, wire, number, at)) {
            return 0;
        }
    }
    if (r < 0) return 0;
    return o->name != NULL && o->nameLen != 0 ? 1 : failAt(ld, start);
}

/* Runs once all fields and oneofs of t are read: sorts the fields, checks them against each other
   and builds the lookup data. A message without fields returns early and gets no table, even if it
   is marked as a map entry. */
static int finishMessage(Loader *ld, PbType *t, const uint8_t *start) {
    int i;
    int32_t maxNumber;
    if (t->fieldCount == 0) return 1;
    /* The sort must come before defaultMask and byNumber are built, since one holds positions in
       the array and the other pointers into it. */
    qsort(t->fields, (size_t)t->fieldCount, sizeof *t->fields, compareFields);
    for (i = 0; i < t->fieldCount; i++) {
        PbField *f = &t->fields[i];
        /* After the sort, equal numbers are neighbours, so comparing with the previous field finds
           all duplicates. */
        if (i > 0 && f->number == t->fields[i - 1].number) return failAt(ld, start);
        /* Checked only now because a oneof may be declared after the fields that refer to it. The
           -1 of a field outside any oneof passes. */
        if (f->oneof >= t->oneofCount) return failAt(ld, start);
    }
    /* decodeMapEntry takes fields[0] as the key and fields[1] as the value without looking, so
       exactly the numbers 1 and 2 are required here, neither of them repeated. Floating-point,
       enum, bytes and message keys are refused. */
    if (t->isMap) {
        const PbField *k = &t->fields[0];
        if (t->fieldCount != 2 || k->number != 1 || t->fields[1].number != 2 || k->label == kLabelRepeated ||
            t->fields[1].label == kLabelRepeated || !(pbIsPackable(k->type) || k->type == kTypeString) ||
            k->type == kTypeFloat || k->type == kTypeDouble || k->type == kTypeEnum)
            return failAt(ld, start);
    }
    /* Bit i stands for the field at sorted position i, the same numbering decodeMessage uses for
       `seen`, so the two masks can be combined directly. Fields from position 64 on have no bit. */
    for (i = 0; i < t->fieldCount && i < 64; i++)
        if (pbHasDefault(t, &t->fields[i])) t->defaultMask |= (uint64_t)1 << i;
    maxNumber = t->fields[t->fieldCount - 1].number;
    /* A table indexed by number is built only if it stays small for the field count. With 3 fields
       the limit is 2*3 + 64 = 70: a highest number of 70 gets 71 slots, 71 gets no table. Gaps
       stay NULL. */
    if (maxNumber <= 2 * t->fieldCount + 64) {
        t->byNumber = (PbField **)calloc((size_t)maxNumber + 1, sizeof *t->byNumber);
        if (t->byNumber == NULL) return outOfMemory(ld, start);
        for (i = 0; i < t->fieldCount; i++) t->byNumber[t->fields[i].number] = &t->fields[i];
        t->maxDense = maxNumber;
    }
    return 1;
}

static int parseMessageOptions(Loader *ld, PbSlice s, int *mapEntry) {
    uint32_t number;
    int wire, r;
    const uint8_t *at;
    while ((r = nextTag(ld, &s, &number, &wire, &at)) > 0) {
        if (number == kMessageOptionMapEntry) {
            uint64_t v;
            if (!readUint(ld, &s, wire, at, &v)) return 0;
            *mapEntry = v != 0;
        } else if (!skip(ld, &s, wire, number, at)) {
            return 0;
        }
    }
    return r == 0;
}

/* Also goes over the bytes twice: the first pass checks the framing and counts, the second parses
   into arrays that no longer move. Nested types recurse with this message's full name as their
   scope, and depth bounds that recursion. */
static int parseMessage(Loader *ld, PbSlice s, const char *scope, size_t scopeLen, int proto3, int depth) {
    const uint8_t *start = s.p, *at;
    PbSlice walk = s, name = {NULL, NULL}, sub;
    uint32_t number;
    int wire, r, fields = 0, oneofs = 0, mapEntry = 0;
    PbType *t;
    if (depth > kPbMaxDepth) return failAt(ld, start);
    /* First the name and options, which may come after the fields that need them. */
    while ((r = nextTag(ld, &walk, &number, &wire, &at)) > 0) {
        if (number == kMessageName) {
            if (!readLen(ld, &walk, wire, at, &name)) return 0;
        } else if (number == kMessageOptions) {
            if (!readLen(ld, &walk, wire, at, &sub) || !parseMessageOptions(ld, sub, &mapEntry)) return 0;
        } else if (number == kMessageField || number == kMessageOneof || number == kMessageNested ||
                   number == kMessageEnum) {
            if (!readLen(ld, &walk, wire, at, &sub)) return 0;
            fields += number == kMessageField;
            oneofs += number == kMessageOneof;
        } else if (!skip(ld, &walk, wire, number, at)) {
            return 0;
        }
    }
    if (r < 0) return 0;
    if (name.p == NULL) return failAt(ld, start);
    if ((t = startType(ld, scope, scopeLen, name, start)) == NULL) return 0;
    t->kind = kKindMessage;
    t->isProto3 = (uint8_t)proto3;
    t->isMap = (uint8_t)mapEntry;
    if ((fields > 0 && (t->fields = (PbField *)calloc((size_t)fields, sizeof *t->fields)) == NULL) ||
        (oneofs > 0 && (t->oneofs = (PbOneof *)calloc((size_t)oneofs, sizeof *t->oneofs)) == NULL))
        return outOfMemory(ld, start);
    while (nextTag(ld, &s, &number, &wire, &at) > 0) {
        /* The entries used below were required to be length-delimited in the first pass, so this
           skips only fields of other numbers. */
        if (wire != kWireBytes) {
            pbSkipValue(&s, wire, number, 0);
            continue;
        }
        pbReadBytes(&s, &sub);
        if (number == kMessageField) {
            PbField *f = &t->fields[t->fieldCount++];
            int proto3Optional = 0;
            if (!parseField(ld, sub, f, proto3, &proto3Optional)) return 0;
            /* True for a proto3 field that cannot tell "absent" from "zero". proto3Optional is
               tested separately because parseField has reset such a field's oneof to -1, which
               makes it look like a plain one. */
            f->implicitPresence = (uint8_t)(proto3 && f->label != kLabelRepeated && f->oneof < 0 &&
                                            !proto3Optional && f->type != kTypeMessage && f->type != kTypeGroup);
        } else if (number == kMessageNested) {
            if (!parseMessage(ld, sub, t->fullName, t->fullLen, proto3, depth + 1)) return 0;
        } else if (number == kMessageEnum) {
            if (!parseEnum(ld, sub, t->fullName, t->fullLen)) return 0;
        } else if (number == kMessageOneof) {
            if (!parseOneofName(ld, sub, &t->oneofs[t->oneofCount++])) return 0;
        }
    }
    return finishMessage(ld, t, start);
}

/* A slice has no terminating zero, so the lengths are compared first and then the bytes. */
static int equalsText(PbSlice v, const char *text) {
    size_t n = strlen(text);
    return (size_t)(v.end - v.p) == n && memcmp(v.p, text, n) == 0;
}

/* The first pass finds package and syntax, which may come after the messages that depend on them.
   Any syntax other than "proto3", or none at all, leaves proto3 at 0. */
static int parseFile(Loader *ld, PbSlice s) {
    const uint8_t *at;
    PbSlice walk = s, package = {NULL, NULL}, sub;
    uint32_t number;
    int wire, r, proto3 = 0;
    char *scope;
    size_t scopeLen = 0;
    while ((r = nextTag(ld, &walk, &number, &wire, &at)) > 0) {
        if (number == kFilePackage) {
            if (!readLen(ld, &walk, wire, at, &package)) return 0;
        } else if (number == kFileSyntax) {
            if (!readLen(ld, &walk, wire, at, &sub)) return 0;
            proto3 = equalsText(sub, "proto3");
        } else if (number == kFileMessage || number == kFileEnum) {
            if (!readLen(ld, &walk, wire, at, &sub)) return 0;
        } else if (!skip(ld, &walk, wire, number, at)) {
            return 0;
        }
    }
    if (r < 0) return 0;
    if (package.p != NULL && package.end != package.p) {
        /* The length includes the leading dot: package "a.b" gives the scope ".a.b" with scopeLen
           4. Without a package the scope is empty, and startType adds the dot. */
        scopeLen = (size_t)(package.end - package.p) + 1;
        if ((scope = (char *)malloc(scopeLen + 1)) == NULL) return outOfMemory(ld, s.p);
        scope[0] = '.';
        memcpy(scope + 1, package.p, scopeLen - 1);
        scope[scopeLen] = '\0';
    } else {
        scope = NULL;
    }
    while (nextTag(ld, &s, &number, &wire, &at) > 0) {
        int ok = 1;
        if (wire != kWireBytes) {
            pbSkipValue(&s, wire, number, 0);
            continue;
        }
        pbReadBytes(&s, &sub);
        if (number == kFileMessage) ok = parseMessage(ld, sub, scope ? scope : "", scopeLen, proto3, 0);
        else if (number == kFileEnum) ok = parseEnum(ld, sub, scope ? scope : "", scopeLen);
        if (!ok) {
            free(scope);
            return 0;
        }
    }
    free(scope);
    return 1;
}

/* A type that is referred to but not defined gets an empty record under its name. A later load
   finds that record and fills it in, so the pointers taken to it remain good. */
static PbType *findOrCreate(PbSchema *s, const char *name) {
    size_t len = strlen(name);
    PbType *t = pbSchemaFind(s, name, len);
    if (t != NULL) return t;
    if ((t = pbNewType(name, len)) == NULL) return NULL;
    if (!pbInsertRecord(s, t)) {
        pbFreeType(t);
        return NULL;
    }
    return t;
}

/* Moves the pending definitions into the schema and links field types to records. */
static PbLoadStatus commit(PbSchema *s, Loader *ld, PbLoadResult *result) {
    size_t i;
    int j;
    /* Asks for at least one slot, since malloc(0) may return NULL and an empty set would then look
       like lack of memory. */
    result->changed = (PbType **)malloc((ld->pendingCount ? ld->pendingCount : 1) * sizeof(PbType *));
    if (result->changed == NULL) return kLoadNoMemory;
    for (i = 0; i < ld->pendingCount; i++) {
        PbType *p = ld->pending[i], *rec = pbSchemaFind(s, p->fullName, p->fullLen);
        /* Ownership leaves the list here, before anything can fail; otherwise the cleanup in
           pbSchemaLoad would free the record a second time. */
        ld->pending[i] = NULL;
        if (rec == NULL) {
            if (!pbInsertRecord(s, p)) {
                pbFreeType(p);
                return kLoadNoMemory;
            }
            rec = p;
        } else {
            /* A known type is redefined in place instead of being replaced, because fields of
               other types hold pointers to its record in `ref`. */
            pbSchemaUndefine(rec);
            rec->kind = p->kind;
            rec->isMap = p->isMap;
            rec->isProto3 = p->isProto3;
            rec->fields = p->fields;
            rec->fieldCount = p->fieldCount;
            rec->byNumber = p->byNumber;
            rec->maxDense = p->maxDense;
            rec->oneofs = p->oneofs;
            rec->oneofCount = p->oneofCount;
            rec->values = p->values;
            rec->valueCount = p->valueCount;
            rec->defaultMask = p->defaultMask;
            /* Only the name and the shell are freed; the arrays of p now belong to rec. */
            free(p->fullName);
            free(p);
        }
        /* A type defined twice in one set appears twice in this list, and the later definition is
           the one that stays. */
        result->changed[result->changedCount++] = rec;
    }
    /* Linking waits until all definitions are in the schema, so a field may refer to a type that
       comes later in the set. */
    for (i = 0; i < result->changedCount; i++) {
        PbType *t = result->changed[i];
        for (j = 0; j < t->fieldCount; j++) {
            PbField *f = &t->fields[j];
            /* Scalar fields have no type name, and neither do fields already linked when their
               record is listed twice. */
            if (f->typeName == NULL) continue;
            if ((f->ref = findOrCreate(s, f->typeName)) == NULL) return kLoadNoMemory;
            free(f->typeName);
            f->typeName = NULL;
        }
    }
    return kLoadOk;
}

/* Nothing touches the schema until the whole set has been parsed, so malformed data leaves it
   unchanged. The array in result.changed is not freed here and passes to the caller. */
PbLoadResult pbSchemaLoad(PbSchema *s, const uint8_t *data, size_t len) {
    Loader ld;
    PbLoadResult result;
    PbSlice set = {data, data + len}, file;
    const uint8_t *at;
    uint32_t number;
    int wire, r;
    size_t i;
    memset(&ld, 0, sizeof ld);
    memset(&result, 0, sizeof result);
    while ((r = nextTag(&ld, &set, &number, &wire, &at)) > 0) {
        if (number == kSetFile) {
            if (!readLen(&ld, &set, wire, at, &file) || !parseFile(&ld, file)) break;
        } else if (!skip(&ld, &set, wire, number, at)) {
            break;
        }
    }
    /* Both ways out of the loop arrive here, and errorAt tells them apart: a break or a negative r
       has set it, a normal end has not. */
    if (ld.errorAt != NULL) {
        result.status = ld.noMemory ? kLoadNoMemory : kLoadBadData;
        result.errorPos = (size_t)(ld.errorAt - data);
    } else {
        result.status = commit(s, &ld, &result);
    }
    /* After a parse error this frees all pending records; after commit, only those it did not get
       to. */
    for (i = 0; i < ld.pendingCount; i++)
        if (ld.pending[i] != NULL) pbFreeType(ld.pending[i]);
    free(ld.pending);
    return result;
}
