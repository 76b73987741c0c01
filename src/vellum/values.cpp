// The layer's own value types: host arrays, UInt64 values, 2-vectors and class references, and
// their metatables.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <utility>

#include "vellum/base_types.h"
#include "vellum/convert.h"
#include "vellum/registry.h"

namespace moon::vellum {
namespace detail {

// ---- host arrays -------------------------------------------------------------------------------
ArrayBox* toArray(Context& c, lua_State* L, int idx) {
    (void)c;
    return ourUserdata<ArrayBox>(L, idx);
}

// Keeps one script object per host vector through a cache keyed by the vector's address, so
// pushing the same vector again gives the same userdata while its entry lasts. An entry whose
// element operations differ is replaced by a new box.
void pushArray(Context& c, lua_State* L, std::shared_ptr<void> vec, const ArrayOps* ops) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, c.arrayCache);
    lua_pushlightuserdata(L, vec.get());
    lua_rawget(L, -2);
    if (auto* a = static_cast<ArrayBox*>(lua_touserdata(L, -1)); a && a->ops == ops && a->vec == vec) {
        // Moves the cached box into the cache table's slot, so exactly one value is left on the
        // stack.
        lua_replace(L, -2);
        return;
    }
    lua_pop(L, 1);
    // The key is pushed before vec is moved from; afterwards vec.get() would be null.
    lua_pushlightuserdata(L, vec.get());
    auto* a = new (lua_newuserdata(L, sizeof(ArrayBox))) ArrayBox{};
    a->vec = std::move(vec);
    a->ops = ops;
    // The metatable carries __gc, so it is attached only after the box is constructed; the
    // finalizer must not meet raw memory.
    lua_rawgeti(L, LUA_REGISTRYINDEX, c.arrayMeta);
    lua_setmetatable(L, -2);
    // The stack goes from cache, key, box to box, cache, key, box. The rawset then stores the
    // upper copy, and popping the cache leaves the lower one as the result.
    lua_pushvalue(L, -1);
    lua_insert(L, -4);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

namespace {

// An array index from a script: a whole number within the array.
size_t arrayIndex(lua_State* L, int idx, size_t size) {
    lua_Number n = lua_tonumber(L, idx);
    // Indexes count from 0, so a size of 3 accepts 0, 1 and 2 and refuses -1, 1.5 and 3. The
    // negated comparison also refuses NaN, which a plain n < 0 would let through.
    if (!(n >= 0) || n != std::floor(n) || n >= lua_Number(size))
        throw ArgumentError(msg::format(msg::kIndexOutOfRange, lua_tostring(L, idx), size));
    return size_t(n);
}

// Numbers are elements; names are the members of System.Array and System.Object.
int arrayElementBody(Context& c, lua_State* L, void*) {
    ArrayBox* a = toArray(c, L, 1);
    size_t i = arrayIndex(L, 2, a->ops->size(a->vec.get()));
    a->ops->get(c, L, a->vec.get(), i);
    return 1;
}

int arraySetElementBody(Context& c, lua_State* L, void*) {
    ArrayBox* a = toArray(c, L, 1);
    size_t i = arrayIndex(L, 2, a->ops->size(a->vec.get()));
    // The value to store stays at stack index 3, where __newindex receives it.
    a->ops->set(c, L, a->vec.get(), i, 3);
    return 0;
}

// These closures hold the context in their second upvalue, unlike the trampoline's, whose only
// upvalue is the Function.
Context& upCtx(lua_State* L) { return *static_cast<Context*>(lua_touserdata(L, lua_upvalueindex(2))); }
int arrayIndexFn(lua_State* L) {
    // Tests the actual type, so the string "1" is looked up as a member name and not as an
    // element.
    if (lua_type(L, 2) == LUA_TNUMBER) return protectedCall(L, upCtx(L), &arrayElementBody, nullptr);
    return instanceIndex(L);
}
int arrayNewIndexFn(lua_State* L) {
    if (lua_type(L, 2) == LUA_TNUMBER) return protectedCall(L, upCtx(L), &arraySetElementBody, nullptr);
    return instanceNewIndex(L);
}
int arrayLen(lua_State* L) {
    auto* a = static_cast<ArrayBox*>(lua_touserdata(L, 1));
    lua_pushnumber(L, lua_Number(a->ops->size(a->vec.get())));
    return 1;
}
int arrayToString(lua_State* L) {
    auto* a = static_cast<ArrayBox*>(lua_touserdata(L, 1));
    // lua_pushfstring takes an int for %d, hence the cast; three elements give the type's name
    // followed by (3).
    lua_pushfstring(L, "%s(%d)", a->ops->name, int(a->ops->size(a->vec.get())));
    return 1;
}
int arrayGc(lua_State* L) {
    // Lua frees the memory block itself, so only the destructor runs. It drops this box's share of
    // the vector, which lives on while the host still holds it.
    static_cast<ArrayBox*>(lua_touserdata(L, 1))->~ArrayBox();
    return 0;
}

// ---- UInt64 ---------------------------------------------------------------------------------------
struct U64Box {
    // pushUInt64 fills the box by position, tag first and value second, so the order of the
    // members matters.
    static constexpr uint64_t kMagic = 0x76656c6c756d5536ull;
    uint64_t magic = kMagic;
    uint64_t value = 0;
};

// Returns a pointer into the userdata, valid only while the value stays reachable from Lua, or
// null for any other value.
uint64_t* toU64(Context&, lua_State* L, int idx) {
    auto* b = ourUserdata<U64Box>(L, idx);
    return b ? &b->value : nullptr;
}

// Arithmetic operands: UInt64 values or whole numbers (negative ones wrap, as in C).
uint64_t operand(Context& c, lua_State* L, int idx) {
    if (uint64_t* p = toU64(c, L, idx)) return *p;
    if (lua_type(L, idx) == LUA_TNUMBER) {
        lua_Number n = lua_tonumber(L, idx);
        // Accepts whole numbers from -2^63 up to but not including 2^64. Negative ones go through
        // int64_t because casting a negative double straight to unsigned is undefined; -1 becomes
        // 18446744073709551615.
        if (n == std::floor(n) && n >= -9223372036854775808.0 && n < 18446744073709551616.0)
            return n < 0 ? uint64_t(int64_t(n)) : uint64_t(n);
    }
    throwExpected(c, L, idx, "UInt64");
}

// Runs op on the operands at 1 and 2 under protectedCall, so a bad operand or a zero divisor
// reaches the script as a Lua error. The body must be a captureless lambda to convert to a
// function pointer, so op travels by address in d. A raised error may skip this frame, so nothing
// here should need a destructor.
template <typename Op>
int u64Arith(lua_State* L, Op op) {
    struct Data {
        Op* op;
    } d{&op};
    return protectedCall(
        L, upContext(L),
        [](Context& c, lua_State* L, void* p) -> int {
            uint64_t a = operand(c, L, 1), b = operand(c, L, 2);
            pushUInt64(c, L, (*static_cast<Data*>(p)->op)(a, b));
            return 1;
        },
        &d);
}

int u64Add(lua_State* L) { return u64Arith(L, [](uint64_t a, uint64_t b) { return a + b; }); }
// Unsigned arithmetic wraps modulo 2^64, so 2 - 3 gives 18446744073709551615.
int u64Sub(lua_State* L) { return u64Arith(L, [](uint64_t a, uint64_t b) { return a - b; }); }
int u64Mul(lua_State* L) { return u64Arith(L, [](uint64_t a, uint64_t b) { return a * b; }); }
int u64Div(lua_State* L) {
    return u64Arith(L, [](uint64_t a, uint64_t b) {
        // Integer division by zero is undefined in C++, so it is refused before the operator runs;
        // u64Mod does the same.
        if (b == 0) throw ArgumentError("division by zero");
        return a / b;
    });
}
int u64Mod(lua_State* L) {
    return u64Arith(L, [](uint64_t a, uint64_t b) {
        if (b == 0) throw ArgumentError("division by zero");
        return a % b;
    });
}

// Plain numbers are not converted here as they are in arithmetic: unless both operands are UInt64
// boxes the result is false.
template <typename Cmp>
int u64Compare(lua_State* L, Cmp cmp) {
    Context& c = upContext(L);
    uint64_t* a = toU64(c, L, 1);
    uint64_t* b = toU64(c, L, 2);
    lua_pushboolean(L, a && b && cmp(*a, *b));
    return 1;
}
int u64Eq(lua_State* L) { return u64Compare(L, [](uint64_t a, uint64_t b) { return a == b; }); }
int u64Lt(lua_State* L) { return u64Compare(L, [](uint64_t a, uint64_t b) { return a < b; }); }
int u64Le(lua_State* L) { return u64Compare(L, [](uint64_t a, uint64_t b) { return a <= b; }); }

void pushDecimal(lua_State* L, uint64_t v) {
    // The largest value has 20 digits, so 32 bytes hold it with its terminator.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%" PRIu64, v);
    lua_pushstring(L, buf);
}
int u64ToString(lua_State* L) {
    pushDecimal(L, static_cast<U64Box*>(lua_touserdata(L, 1))->value);
    return 1;
}
int u64Concat(lua_State* L) {
    Context& c = upContext(L);
    for (int i = 1; i <= 2; ++i) {
        // UInt64 operands are replaced in place by their decimal text before lua_concat, which
        // would otherwise call this metamethod again. "id" .. 7 as a UInt64 gives "id7".
        if (uint64_t* p = toU64(c, L, i)) {
            pushDecimal(L, *p);
            lua_replace(L, i);
        }
    }
    lua_concat(L, 2);
    return 1;
}
int u64Index(lua_State* L) {
    Context& c = upContext(L);
    (void)c;
    const char* k = lua_tostring(L, 2);
    if (k && std::strcmp(k, "ToNumber") == 0) {
        lua_pushcfunction(L, [](lua_State* L) -> int {
            if (lua_type(L, 1) != LUA_TUSERDATA) return 0;
            // A double holds whole numbers exactly only up to 2^53; 9007199254740993 comes out as
            // 9007199254740992.
            lua_pushnumber(L, lua_Number(static_cast<U64Box*>(lua_touserdata(L, 1))->value));
            return 1;
        });
        return 1;
    }
    if (k && std::strcmp(k, "ToString") == 0) {
        lua_pushcfunction(L, [](lua_State* L) -> int {
            if (lua_type(L, 1) != LUA_TUSERDATA) return 0;
            pushDecimal(L, static_cast<U64Box*>(lua_touserdata(L, 1))->value);
            return 1;
        });
        return 1;
    }
    // Other keys read as nil instead of raising an error.
    lua_pushnil(L);
    return 1;
}

}  // namespace

// Makes a new userdata on each call. Equal values compare equal through __eq, but as table keys
// they are distinct, since Lua compares keys without metamethods.
void pushUInt64(Context& c, lua_State* L, uint64_t v) {
    new (lua_newuserdata(L, sizeof(U64Box))) U64Box{U64Box::kMagic, v};
    lua_rawgeti(L, LUA_REGISTRYINDEX, c.uint64Meta);
    lua_setmetatable(L, -2);
}

// Stricter than operand: negative numbers are refused instead of wrapped, and a misfit is reported
// by false with out left untouched.
bool toUInt64(Context& c, lua_State* L, int idx, uint64_t& out) {
    if (uint64_t* p = toU64(c, L, idx)) {
        out = *p;
        return true;
    }
    if (lua_type(L, idx) == LUA_TNUMBER) {
        lua_Number n = lua_tonumber(L, idx);
        if (n >= 0 && n == std::floor(n) && n < 18446744073709551616.0) {
            out = uint64_t(n);
            return true;
        }
    }
    return false;
}

// Parses a decimal text; false for anything else (signs, spaces, overflow).
bool parseUInt64(std::string_view s, uint64_t& out) {
    if (s.empty()) return false;
    uint64_t v = 0;
    for (char ch : s) {
        if (ch < '0' || ch > '9') return false;
        uint64_t d = uint64_t(ch - '0');
        // Tests before multiplying, since v * 10 + d could wrap unnoticed. With v at
        // 1844674407370955161 the digit 5 just fits, giving the maximum, while 6 lowers the limit
        // to 1844674407370955160 and is refused.
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    // Written only after the whole text has passed, so a failed parse leaves out as it was.
    out = v;
    return true;
}

namespace {
bool isArray(Context& c, lua_State* L, int idx) { return toArray(c, L, idx) != nullptr; }
// Checks the type alone; whether the number is whole and in range is left to arrayIndex, whose
// error states the size.
bool indexFits(Context&, lua_State* L, int idx) { return lua_type(L, idx) == LUA_TNUMBER; }

// The element at the index at idx (a whole number within the array), pushed.
size_t elementIndex(Context&, lua_State* L, const ArrayBox& a, int idx) {
    return arrayIndex(L, idx, a.ops->size(a.vec.get()));
}

// Array.Copy(source, sourceIndex, target, targetIndex, length): elements of one kind; the ranges
// may overlap.
int copyBody(Context& c, lua_State* L) {
    ArrayBox* src = toArray(c, L, 1);
    if (!src) throwExpected(c, L, 1, "System.Array");
    ArrayBox* dst = toArray(c, L, 3);
    if (!dst) throwExpected(c, L, 3, "System.Array");
    // The operations table stands for the element kind, so arrays with different tables can't be
    // mixed.
    if (dst->ops != src->ops) throwExpected(c, L, 3, src->ops->name);
    for (int i : {2, 4, 5})
        if (lua_type(L, i) != LUA_TNUMBER) throwExpected(c, L, i, "number");
    const lua_Number from = lua_tonumber(L, 2), to = lua_tonumber(L, 4), n = lua_tonumber(L, 5);
    const size_t srcSize = src->ops->size(src->vec.get()), dstSize = dst->ops->size(dst->vec.get());
    auto check = [&](lua_Number start, size_t size) {
        // For size 5, start 3 with n 2 ends at 5 and passes, while n 3 ends at 6 and throws. A
        // zero length is accepted even at start 5.
        if (!(start >= 0) || start != std::floor(start) || !(n >= 0) || n != std::floor(n) || start + n > lua_Number(size))
            throw ArgumentError(msg::format(msg::kIndexOutOfRange, start + n, size));
    };
    // Both ranges are checked before anything is copied, so a bad range leaves the target
    // unchanged.
    check(from, srcSize);
    check(to, dstSize);
    const size_t a = size_t(from), b = size_t(to), count = size_t(n);
    if (src->ops->bytes) {
        auto* s = static_cast<std::vector<uint8_t>*>(src->vec.get());
        auto* d = static_cast<std::vector<uint8_t>*>(dst->vec.get());
        // memmove copes with overlapping ranges. The count test keeps it from being called with
        // the null pointer an empty vector may return.
        if (count) std::memmove(d->data() + b, s->data() + a, count);
        return 0;
    }
    // Element by element, in the order that keeps an overlapping range intact.
    for (size_t k = 0; k < count; ++k) {
        // Copying within one array to a higher index runs from the end. With a 0, b 1 and count 3,
        // going forward would overwrite element 1 before it was read and spread element 0 over the
        // range.
        size_t i = (src->vec == dst->vec && b > a) ? count - 1 - k : k;
        src->ops->get(c, L, src->vec.get(), a + i);
        dst->ops->set(c, L, dst->vec.get(), b + i, lua_gettop(L));
        // Each element is popped again, so the stack stays level however long the range is.
        lua_pop(L, 1);
    }
    return 0;
}
}  // namespace

// Defines the class, adds length, text and finalizer metamethods to its metatable, and records
// both in the context. pushArray takes its metatable from there, so this must run before the first
// array is pushed.
void bindArrayClass(Registry& r) {
    Context& c = r.context();
    ClassInfo& ci = defineValueClass(r, "System.Array", typeId<ArrayBox>(), typeid(ArrayBox), nullptr, &arrayIndexFn,
                                     &arrayNewIndexFn, {});
    lua_State* L = c.L;
    lua_rawgeti(L, LUA_REGISTRYINDEX, ci.metatable);
    lua_pushcfunction(L, &arrayLen);
    lua_setfield(L, -2, "__len");
    lua_pushcfunction(L, &arrayToString);
    lua_setfield(L, -2, "__tostring");
    lua_pushcfunction(L, &arrayGc);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
    c.arrayClass = &ci;
    c.arrayMeta = ci.metatable;
    addStackProperty(c, ci, "Length", &isArray, [](Context& c, lua_State* L, int self) {
        ArrayBox* a = toArray(c, L, self);
        lua_pushnumber(L, lua_Number(a->ops->size(a->vec.get())));
    });
    addStackMethod(
        c, ci, "GetValue", 2, &isArray,
        [](Context& c, lua_State* L) {
            ArrayBox* a = toArray(c, L, 1);
            if (!indexFits(c, L, 2)) throwExpected(c, L, 2, "number");
            a->ops->get(c, L, a->vec.get(), elementIndex(c, L, *a, 2));
            return 1;
        },
        [](Context& c, lua_State* L) { return indexFits(c, L, 2); });
    // arr:SetValue(value, index), the argument order of the engine's own arrays.
    addStackMethod(
        c, ci, "SetValue", 3, &isArray,
        [](Context& c, lua_State* L) {
            ArrayBox* a = toArray(c, L, 1);
            if (!indexFits(c, L, 3)) throwExpected(c, L, 3, "number");
            // The value is argument 2 and the index argument 3, the reverse of the element
            // assignment arr[i] = v.
            a->ops->set(c, L, a->vec.get(), elementIndex(c, L, *a, 3), 2);
            return 0;
        },
        [](Context& c, lua_State* L) { return indexFits(c, L, 3); });
    // A script table of the elements, from 1.
    addStackMethod(c, ci, "ToTable", 1, &isArray, [](Context& c, lua_State* L) {
        ArrayBox* a = toArray(c, L, 1);
        size_t n = a->ops->size(a->vec.get());
        lua_createtable(L, int(n), 0);
        for (size_t i = 0; i < n; ++i) {
            a->ops->get(c, L, a->vec.get(), i);
            // Host element 0 becomes table entry 1; rawseti also pops the value, leaving the table
            // on top for the next round.
            lua_rawseti(L, -2, int(i + 1));
        }
        return 1;
    });
    // Added to the class table rather than as a method, so scripts pass both arrays as arguments.
    // The predicate answers without throwing, while copyBody repeats the tests to name the
    // argument that doesn't fit.
    addStackFunction(c, *ci.table, "Copy", 5, &copyBody, [](Context& c, lua_State* L) {
        ArrayBox* s = toArray(c, L, 1);
        ArrayBox* d = toArray(c, L, 3);
        return s && d && s->ops == d->ops && indexFits(c, L, 2) && indexFits(c, L, 4) && indexFits(c, L, 5);
    });
}

// Creates the metatable of UInt64 values (state creation).
void openValueTypes(Context& c, lua_State* L) {
    lua_newtable(L);
    setClosure(L, c, "__add", &u64Add);
    setClosure(L, c, "__sub", &u64Sub);
    setClosure(L, c, "__mul", &u64Mul);
    setClosure(L, c, "__div", &u64Div);
    setClosure(L, c, "__mod", &u64Mod);
    setClosure(L, c, "__eq", &u64Eq);
    setClosure(L, c, "__lt", &u64Lt);
    setClosure(L, c, "__le", &u64Le);
    setClosure(L, c, "__concat", &u64Concat);
    setClosure(L, c, "__index", &u64Index);
    // Needs no context, so it is a plain function and not a closure made by setClosure.
    lua_pushcfunction(L, &u64ToString);
    lua_setfield(L, -2, "__tostring");
    // luaL_ref pops the metatable, so the stack ends as it began.
    c.uint64Meta = luaL_ref(L, LUA_REGISTRYINDEX);
    // The order is fixed by setFields: kX is 0 for x, y, z and kR is 3 for r, g, b, a.
    const char* names[] = {"x", "y", "z", "r", "g", "b", "a"};
    for (int i = 0; i < 7; ++i) {
        lua_pushstring(L, names[i]);
        c.fieldNames[i] = luaL_ref(L, LUA_REGISTRYINDEX);
    }
}

}  // namespace detail

namespace {
// Reads without metamethods; an absent or non-numeric field gives 0. The index must be absolute,
// because pushing the name shifts relative ones.
float field(lua_State* L, int idx, const char* name) {
    lua_pushstring(L, name);
    lua_rawget(L, idx);
    float v = float(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return v;
}
// With 5 values on the stack, -1 becomes 5, which stays right while more is pushed.
int absolute(lua_State* L, int i) { return i < 0 ? lua_gettop(L) + i + 1 : i; }
// The fresh table on top gets the fields named from `first` on (c.fieldNames), in order.
constexpr int kX = 0, kR = 3;
void setFields(detail::Context& c, lua_State* L, int first, std::initializer_list<float> values) {
    int name = first;
    for (float v : values) {
        // The names are already in the registry, so no string has to be hashed for each field.
        // With key and value pushed, the table lies at -3.
        lua_rawgeti(L, LUA_REGISTRYINDEX, c.fieldNames[name++]);
        lua_pushnumber(L, v);
        lua_rawset(L, -3);
    }
}
}  // namespace

Vector2 Conv<Vector2>::get(detail::Context& c, lua_State* L, int i) {
    // Only the table type is checked, so an empty table reads as (0, 0).
    if (!lua_istable(L, i)) detail::throwExpected(c, L, i, "Vector2");
    int idx = absolute(L, i);
    return {field(L, idx, "x"), field(L, idx, "y")};
}

void Conv<Vector2>::push(detail::Context& c, lua_State* L, const Vector2& v) {
    lua_createtable(L, 0, 2);
    setFields(c, L, kX, {v.x, v.y});
}

Vector3 Conv<Vector3>::get(detail::Context& c, lua_State* L, int i) {
    if (!lua_istable(L, i)) detail::throwExpected(c, L, i, "Vector3");
    int idx = absolute(L, i);
    return {field(L, idx, "x"), field(L, idx, "y"), field(L, idx, "z")};
}

void Conv<Vector3>::push(detail::Context& c, lua_State* L, const Vector3& v) {
    lua_createtable(L, 0, 3);
    setFields(c, L, kX, {v.x, v.y, v.z});
}

Color Conv<Color>::get(detail::Context& c, lua_State* L, int i) {
    if (!lua_istable(L, i)) detail::throwExpected(c, L, i, "Color");
    int idx = absolute(L, i);
    lua_pushstring(L, "a");
    lua_rawget(L, idx);
    // A missing alpha means opaque, while the other channels default to 0: a table with only r = 1
    // reads as (1, 0, 0, 1).
    float a = lua_isnil(L, -1) ? 1.0f : float(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return {field(L, idx, "r"), field(L, idx, "g"), field(L, idx, "b"), a};
}

void Conv<Color>::push(detail::Context& c, lua_State* L, const Color& v) {
    lua_createtable(L, 0, 4);
    setFields(c, L, kR, {v.r, v.g, v.b, v.a});
}

bool Conv<ClassRef>::check(detail::Context& c, lua_State* L, int i) {
    if (!lua_istable(L, i)) return false;
    // A class is recognised by the address of its script table. Registered tables without a class
    // behind them are refused as well.
    auto it = c.tableByPtr.find(lua_topointer(L, i));
    return it != c.tableByPtr.end() && it->second->cls;
}

ClassRef Conv<ClassRef>::get(detail::Context& c, lua_State* L, int i) {
    if (lua_istable(L, i)) {
        auto it = c.tableByPtr.find(lua_topointer(L, i));
        if (it != c.tableByPtr.end() && it->second->cls) return {it->second->cls};
    }
    detail::throwExpected(c, L, i, "class");
}

void Conv<ClassRef>::push(detail::Context&, lua_State* L, const ClassRef& v) {
    // A reference to no class is pushed as nil, which check and get do not accept back.
    if (!v.info) {
        lua_pushnil(L);
        return;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, v.info->table->ref);
}

}  // namespace moon::vellum
