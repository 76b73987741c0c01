// Value conversion between host and script values, one Conv<T> per host type:
//   check(c, L, i)  does the script value at i fit T (used to choose overloads)
//   get(c, L, i)    the host value; throws ArgumentError "{0} expected, got {1}" when it does not fit
//   push(c, L, v)   the script value for v
//   expected(c)     the kind name used in messages
// Numbers: every arithmetic type but bool and 64-bit unsigned; characters are their codes.
// Unsigned 64-bit: the layer's UInt64 value (a non-negative whole number is accepted too).
// Strings: string, number (its text) or nil (empty). Byte arrays: string, nil or host byte array.
// Host objects: T* (nil is none), T& (nil refused), shared_ptr<T> / values (owned by the script
// value), weak_ptr<T> and engine objects (gone when expired / destroyed).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "engine/math.h"
#include "vellum/core.h"
#include "vellum/error.h"
#include "vellum/messages.h"
#include "vellum/refs.h"

namespace moon::engine {
template <typename T>
class ObjectRef;
}

namespace moon::vellum {

// A host byte array shared with scripts: the script value aliases the host buffer, so writes
// on either side are seen by the other. Pooled buffers are longer than their data; the valid
// length travels separately.
using ByteArray = std::shared_ptr<std::vector<uint8_t>>;

// Vectors are script tables with fields x, y (and z); a missing field reads as 0. Colours are
// tables with r, g, b and a; a missing component reads as 0, a missing a as 1.
using Vector2 = engine::Vector2;
using Vector3 = engine::Vector3;
using Color = engine::Color;

// A registered class named by its class table (go:AddComponent(WebDownload)).
struct ClassRef {
    detail::ClassInfo* info = nullptr;
};

// Any script value, as the stack slot it sits in during the call.
struct StackValue {
    lua_State* L = nullptr;
    int index = 0;
};

// Every remaining argument of a call (only as the last parameter).
struct Varargs {
    lua_State* L = nullptr;
    int first = 0;
    int count = 0;
};

namespace detail {

// A script-visible name for the kind of the value at idx ("number", "FileUtils", ...).
std::string kindName(Context& c, lua_State* L, int idx);
[[noreturn]] void throwExpected(Context& c, lua_State* L, int idx, std::string_view expected);
std::string typeName(const std::type_info& t);

// ---- host arrays -------------------------------------------------------------------------
struct ArrayOps {
    const char* name;
    size_t (*size)(const void* vec);
    void (*get)(Context&, lua_State*, const void* vec, size_t i);
    void (*set)(Context&, lua_State*, void* vec, size_t i, int idx);
    bool bytes;
};
struct ArrayBox {
    static constexpr uint64_t kMagic = 0x76656c6c756d4152ull;
    uint64_t magic = kMagic;
    std::shared_ptr<void> vec;
    const ArrayOps* ops = nullptr;
};
ArrayBox* toArray(Context& c, lua_State* L, int idx);
void pushArray(Context& c, lua_State* L, std::shared_ptr<void> vec, const ArrayOps* ops);

// ---- 64-bit unsigned values ----------------------------------------------------------------
void pushUInt64(Context& c, lua_State* L, uint64_t v);
bool toUInt64(Context& c, lua_State* L, int idx, uint64_t& out);

// Finds the registered class of a C++ type, or throws "type X is not registered".
[[noreturn, gnu::cold]] void throwNotRegistered(const std::type_info& t);
template <typename T>
inline ClassInfo& requireClass(Context& c) {
    if (ClassInfo* ci = c.classOf(typeId<T>())) [[likely]] return *ci;
    throwNotRegistered(typeid(T));
}

template <typename T>
std::string className(Context& c) {
    if (ClassInfo* ci = c.classOf(typeId<T>())) return ci->name;
    return typeName(typeid(T));
}

// The live T behind a box at idx: none for nil, a gone object, or a value of another kind.
// `fits` tells a wrong kind from nil / gone.
template <typename T>
T* boxedPtr(Context& c, lua_State* L, int idx, bool& fits) {
    ClassInfo* target = c.classOf(typeId<T>());
    Box* b = target ? toBox(c, L, idx) : nullptr;
    void* p = b ? castTo(b->cls, target, b->ptr) : nullptr;
    if (!p) {
        fits = lua_isnil(L, idx) || isNullObject(L, idx);  // the null object stands for none
        return nullptr;
    }
    fits = true;
    if (!livePtr(*b)) return nullptr;
    enterCache(c, L, idx, *b);  // the host may keep what it is given
    return static_cast<T*>(p);
}

// Where a host object's script value is found: the class it shows, its address as that class,
// its identity key and, for an engine object, its instance id.
struct ObjectIdentity {
    ClassInfo* cls;
    void* ptr;
    const void* key;
    uint64_t id;
    bool engine;
};
template <typename T>
ObjectIdentity identityOf(Context& c, T* p) {
    using U = std::remove_cv_t<T>;
    ObjectIdentity o{&requireClass<U>(c), const_cast<U*>(p), nullptr, 0, false};
    o.key = o.ptr;
    if constexpr (std::is_polymorphic_v<U>) {
        o.key = dynamic_cast<const void*>(p);
        // The script value carries the most derived registered class.
        if (typeid(*p) != typeid(U)) {
            auto it = c.classByType.find(std::type_index(typeid(*p)));
            if (it != c.classByType.end()) {
                o.cls = it->second;
                o.ptr = const_cast<void*>(o.key);
            }
        }
    }
    if constexpr (std::is_base_of_v<engine::Object, U>) {
        o.id = p->instanceId();
        o.engine = true;
    }
    return o;
}

// A host object the script value does not own (host-kept, or an engine object).
template <typename T>
void pushObject(Context& c, lua_State* L, T* p, Life life) {
    if (!p) {
        lua_pushnil(L);
        return;
    }
    const ObjectIdentity o = identityOf(c, p);
    if (pushCachedBox(c, L, o.cls, o.key, o.id, o.engine)) [[likely]] return;
    pushNewKeptBox(c, L, o.ptr, o.cls, o.key, o.id, o.engine ? Life::Engine : life);
}

// A host object with its owner (Life::Shared) or its weak pointer (Life::Weak).
template <typename T>
void pushObject(Context& c, lua_State* L, T* p, Life life, std::shared_ptr<void> strong,
                std::weak_ptr<void> weak = {}) {
    if (!p) {
        lua_pushnil(L);
        return;
    }
    const ObjectIdentity o = identityOf(c, p);
    if (o.engine) life = Life::Engine;
    // A handle pushed by its only owner cannot have a script value yet.
    if (life == Life::Shared && o.cls->handles && o.key == o.ptr && strong.use_count() == 1) {
        pushNewBox(c, L, o.ptr, o.cls, o.key, o.id, life, std::move(strong), {}, false);
        return;
    }
    if (pushCachedBox(c, L, o.cls, o.key, o.id, o.engine)) return;
    pushNewBox(c, L, o.ptr, o.cls, o.key, o.id, life, std::move(strong), std::move(weak));
}

template <typename T>
struct ArrayOpsOf;

}  // namespace detail

// ---- the conversion table ------------------------------------------------------------------

// Host objects by value: the script value owns a copy.
template <typename T, typename Enable = void>
struct Conv {
    static_assert(std::is_class_v<T>, "no script conversion for this type");
    static constexpr bool kObject = true;
    static std::string expected(detail::Context& c) { return detail::className<T>(c); }
    static bool check(detail::Context& c, lua_State* L, int i) {
        bool fits;
        return detail::boxedPtr<T>(c, L, i, fits) != nullptr;
    }
    static T get(detail::Context& c, lua_State* L, int i) {
        bool fits;
        if (T* p = detail::boxedPtr<T>(c, L, i, fits)) return *p;
        detail::throwExpected(c, L, i, expected(c));
    }
    static void push(detail::Context& c, lua_State* L, const T& v) {
        auto sp = std::make_shared<T>(v);
        T* raw = sp.get();
        detail::pushObject<T>(c, L, raw, detail::Life::Shared, std::move(sp));
    }
    static void push(detail::Context& c, lua_State* L, T&& v) {
        auto sp = std::make_shared<T>(std::move(v));
        T* raw = sp.get();
        detail::pushObject<T>(c, L, raw, detail::Life::Shared, std::move(sp));
    }
};

template <typename T>
inline constexpr bool kIsObject = requires { Conv<T>::kObject; };

// Values pushed by one API call that throws nothing (numbers, booleans): a host call into a
// script with only these for arguments saves no stack top (trampoline.h, CallGuard).
template <typename T>
inline constexpr bool kPlainPush = requires { Conv<T>::kPlain; };

// Host containers shown as lists and dictionaries (collections.h) by specialising these.
template <typename C>
struct ListTraits;
template <typename C>
struct DictionaryTraits;
template <typename C>
concept ListType = requires(const C& c) { ListTraits<C>::count(c); };
template <typename C>
concept DictionaryType = requires(const C& c) { DictionaryTraits<C>::count(c); };

// Numbers.
template <typename T>
struct Conv<T, std::enable_if_t<(std::is_arithmetic_v<T> && !std::is_same_v<T, bool> &&
                                 !(std::is_integral_v<T> && std::is_unsigned_v<T> && sizeof(T) == 8)) ||
                                std::is_enum_v<T>>> {
    static std::string expected(detail::Context&) { return "number"; }
    static bool check(detail::Context&, lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
    static T get(detail::Context& c, lua_State* L, int i) {
        lua_Number n;
        if (!read(L, i, n)) [[unlikely]] detail::throwExpected(c, L, i, "number");
        return fromNumber(n);
    }
    // The number at i, false for a value that is none (a numeric string passes, as
    // luaL_checknumber lets it; choosing among overloads uses the strict test above). Zero is
    // also the reading of a value that is no number, so only a zero is tested again.
    static bool read(lua_State* L, int i, lua_Number& n) {
        n = lua_tonumber(L, i);
        return n != 0 || lua_isnumber(L, i);
    }
    static T fromNumber(lua_Number n) {
        if constexpr (std::is_floating_point_v<T>) {
            return static_cast<T>(n);
        } else if constexpr (std::is_enum_v<T>) {
            return static_cast<T>(static_cast<std::underlying_type_t<T>>(n));
        } else {
            // Out-of-range numbers wrap as a cast through 64 bits does, never undefined: what
            // that cast cannot take (NaN, and a magnitude of 2^63 or more) reads as 0.
            if (!(std::fabs(n) < 9223372036854775808.0)) return T(0);
            return static_cast<T>(static_cast<int64_t>(n));
        }
    }
    static void push(detail::Context&, lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
    static constexpr bool kPlain = true;
};

template <>
struct Conv<bool> {
    static std::string expected(detail::Context&) { return "boolean"; }
    static bool check(detail::Context&, lua_State* L, int i) { return lua_type(L, i) == LUA_TBOOLEAN; }
    static bool get(detail::Context& c, lua_State* L, int i) {
        if (lua_type(L, i) != LUA_TBOOLEAN) detail::throwExpected(c, L, i, "boolean");
        return lua_toboolean(L, i) != 0;
    }
    static void push(detail::Context&, lua_State* L, bool v) { lua_pushboolean(L, v); }
    static constexpr bool kPlain = true;
};

// 64-bit unsigned integers: the layer's UInt64 value.
template <typename T>
struct Conv<T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T> && sizeof(T) == 8>> {
    static std::string expected(detail::Context&) { return "UInt64"; }
    static bool check(detail::Context& c, lua_State* L, int i) {
        uint64_t v;
        return detail::toUInt64(c, L, i, v);
    }
    static T get(detail::Context& c, lua_State* L, int i) {
        uint64_t v;
        if (!detail::toUInt64(c, L, i, v)) detail::throwExpected(c, L, i, "UInt64");
        return static_cast<T>(v);
    }
    static void push(detail::Context& c, lua_State* L, T v) { detail::pushUInt64(c, L, v); }
};

template <>
struct Conv<std::string> {
    static std::string expected(detail::Context&) { return "string"; }
    static bool check(detail::Context&, lua_State* L, int i) {
        int t = lua_type(L, i);
        return t == LUA_TSTRING || t == LUA_TNUMBER || t == LUA_TNIL;
    }
    static std::string get(detail::Context& c, lua_State* L, int i) {
        int t = lua_type(L, i);
        if (t == LUA_TNIL) return {};
        if (t != LUA_TSTRING && t != LUA_TNUMBER) detail::throwExpected(c, L, i, "string");
        size_t n;
        const char* s = lua_tolstring(L, i, &n);
        return std::string(s, n);
    }
    static void push(detail::Context&, lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
};

// Valid for the duration of the call (the script string stays on the stack).
template <>
struct Conv<std::string_view> {
    static std::string expected(detail::Context&) { return "string"; }
    static bool check(detail::Context& c, lua_State* L, int i) { return Conv<std::string>::check(c, L, i); }
    static std::string_view get(detail::Context& c, lua_State* L, int i) {
        int t = lua_type(L, i);
        if (t == LUA_TNIL) return {};
        if (t != LUA_TSTRING && t != LUA_TNUMBER) detail::throwExpected(c, L, i, "string");
        size_t n;
        const char* s = lua_tolstring(L, i, &n);
        return std::string_view(s, n);
    }
    static void push(detail::Context&, lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
};

template <>
struct Conv<const char*> {
    static std::string expected(detail::Context&) { return "string"; }
    static bool check(detail::Context& c, lua_State* L, int i) { return Conv<std::string>::check(c, L, i); }
    static const char* get(detail::Context& c, lua_State* L, int i) {
        if (lua_isnil(L, i)) return nullptr;
        if (!Conv<std::string>::check(c, L, i)) detail::throwExpected(c, L, i, "string");
        return lua_tostring(L, i);
    }
    static void push(detail::Context&, lua_State* L, const char* v) {
        if (v) lua_pushstring(L, v);
        else lua_pushnil(L);
    }
};

// Nil stays none. Trailing optional parameters may also be left out of a call.
template <typename T>
struct Conv<std::optional<T>> {
    static constexpr bool kOptional = true;
    static std::string expected(detail::Context& c) { return Conv<T>::expected(c); }
    static bool check(detail::Context& c, lua_State* L, int i) {
        return lua_isnoneornil(L, i) || Conv<T>::check(c, L, i);
    }
    static std::optional<T> get(detail::Context& c, lua_State* L, int i) {
        if (lua_isnoneornil(L, i)) return std::nullopt;
        return Conv<T>::get(c, L, i);
    }
    static void push(detail::Context& c, lua_State* L, const std::optional<T>& v) {
        if (v) Conv<T>::push(c, L, *v);
        else lua_pushnil(L);
    }
};

// Native addresses: light user data.
template <>
struct Conv<void*> {
    static std::string expected(detail::Context&) { return "lightuserdata"; }
    static bool check(detail::Context&, lua_State* L, int i) {
        return lua_type(L, i) == LUA_TLIGHTUSERDATA || lua_isnil(L, i);
    }
    static void* get(detail::Context& c, lua_State* L, int i) {
        if (lua_isnil(L, i)) return nullptr;
        if (lua_type(L, i) != LUA_TLIGHTUSERDATA) detail::throwExpected(c, L, i, "lightuserdata");
        return lua_touserdata(L, i);
    }
    static void push(detail::Context&, lua_State* L, void* v) { lua_pushlightuserdata(L, v); }
};

template <>
struct Conv<ScriptTableRef> {
    static std::string expected(detail::Context&) { return "table"; }
    static bool check(detail::Context&, lua_State* L, int i) { return lua_istable(L, i) || lua_isnil(L, i); }
    static ScriptTableRef get(detail::Context& c, lua_State* L, int i) {
        if (lua_isnil(L, i)) return {};
        if (!lua_istable(L, i)) detail::throwExpected(c, L, i, "table");
        return ScriptTableRef(ScriptRef::take(c, L, i));
    }
    static void push(detail::Context&, lua_State* L, const ScriptTableRef& v) { v.push(L); }
};

// Any script value, held: a module's value handed back to the script that asked for it.
template <>
struct Conv<ScriptRef> {
    static std::string expected(detail::Context&) { return "value"; }
    static bool check(detail::Context&, lua_State*, int) { return true; }
    static ScriptRef get(detail::Context& c, lua_State* L, int i) { return ScriptRef::take(c, L, i); }
    static void push(detail::Context&, lua_State* L, const ScriptRef& v) { v.push(L); }
};

template <>
struct Conv<ScriptFunctionRef> {
    static std::string expected(detail::Context&) { return "function"; }
    static bool check(detail::Context&, lua_State* L, int i) { return lua_isfunction(L, i) || lua_isnil(L, i); }
    static ScriptFunctionRef get(detail::Context& c, lua_State* L, int i) {
        if (lua_isnil(L, i)) return {};
        if (!lua_isfunction(L, i)) detail::throwExpected(c, L, i, "function");
        return ScriptFunctionRef(ScriptRef::take(c, L, i));
    }
    static void push(detail::Context&, lua_State* L, const ScriptFunctionRef& v) { v.push(L); }
};

template <>
struct Conv<StackValue> {
    static std::string expected(detail::Context&) { return "value"; }
    static bool check(detail::Context&, lua_State*, int) { return true; }
    static StackValue get(detail::Context&, lua_State* L, int i) { return {L, i}; }
    static void push(detail::Context&, lua_State* L, const StackValue& v) { lua_pushvalue(v.L == L ? L : L, v.index); }
};

template <>
struct Conv<Vector2> {
    static std::string expected(detail::Context&) { return "Vector2"; }
    static bool check(detail::Context&, lua_State* L, int i) { return lua_istable(L, i); }
    static Vector2 get(detail::Context& c, lua_State* L, int i);
    static void push(detail::Context& c, lua_State* L, const Vector2& v);
};

template <>
struct Conv<Vector3> {
    static std::string expected(detail::Context&) { return "Vector3"; }
    static bool check(detail::Context&, lua_State* L, int i) { return lua_istable(L, i); }
    static Vector3 get(detail::Context& c, lua_State* L, int i);
    static void push(detail::Context& c, lua_State* L, const Vector3& v);
};

template <>
struct Conv<Color> {
    static std::string expected(detail::Context&) { return "Color"; }
    static bool check(detail::Context&, lua_State* L, int i) { return lua_istable(L, i); }
    static Color get(detail::Context& c, lua_State* L, int i);
    static void push(detail::Context& c, lua_State* L, const Color& v);
};

template <>
struct Conv<ClassRef> {
    static std::string expected(detail::Context&) { return "class"; }
    static bool check(detail::Context& c, lua_State* L, int i);
    static ClassRef get(detail::Context& c, lua_State* L, int i);
    static void push(detail::Context& c, lua_State* L, const ClassRef& v);
};

// Host object pointers: nil is none; a gone object arrives as none.
template <typename T>
struct Conv<T*, std::enable_if_t<std::is_class_v<T>>> {
    static std::string expected(detail::Context& c) { return detail::className<std::remove_cv_t<T>>(c); }
    static bool check(detail::Context& c, lua_State* L, int i) {
        bool fits;
        detail::boxedPtr<std::remove_cv_t<T>>(c, L, i, fits);
        return fits;
    }
    static T* get(detail::Context& c, lua_State* L, int i) {
        bool fits;
        T* p = detail::boxedPtr<std::remove_cv_t<T>>(c, L, i, fits);
        if (!fits) detail::throwExpected(c, L, i, expected(c));
        return p;
    }
    // A host reference parameter: nil or a gone object is refused.
    static T& getRef(detail::Context& c, lua_State* L, int i) {
        T* p = get(c, L, i);
        if (!p) detail::throwExpected(c, L, i, expected(c));
        return *p;
    }
    static void push(detail::Context& c, lua_State* L, T* p) { detail::pushObject<T>(c, L, p, detail::Life::Raw); }
};

template <typename T>
struct Conv<std::shared_ptr<T>, std::enable_if_t<kIsObject<T> && !ListType<T> && !DictionaryType<T>>> {
    static std::string expected(detail::Context& c) { return detail::className<T>(c); }
    static bool check(detail::Context& c, lua_State* L, int i) { return Conv<T*>::check(c, L, i); }
    static std::shared_ptr<T> get(detail::Context& c, lua_State* L, int i) {
        T* p = Conv<T*>::get(c, L, i);
        if (!p) return nullptr;
        detail::Box* b = detail::toBox(c, L, i);
        if (b->life == detail::Life::Shared) return std::shared_ptr<T>(b->strong, p);
        if (b->life == detail::Life::Weak)
            if (auto s = b->weak.lock()) return std::shared_ptr<T>(s, p);
        return std::shared_ptr<T>(std::shared_ptr<T>{}, p);  // not owned: an aliasing, non-owning pointer
    }
    static void push(detail::Context& c, lua_State* L, const std::shared_ptr<T>& p) {
        detail::pushObject<T>(c, L, p.get(), detail::Life::Shared, p);
    }
    // A result handed over: when it is the object's only owner, the script value takes it.
    static void push(detail::Context& c, lua_State* L, std::shared_ptr<T>&& p) {
        T* raw = p.get();
        detail::pushObject<T>(c, L, raw, detail::Life::Shared, std::move(p));
    }
};

template <typename T>
struct Conv<std::weak_ptr<T>, std::enable_if_t<kIsObject<T>>> {
    static std::string expected(detail::Context& c) { return detail::className<T>(c); }
    static bool check(detail::Context& c, lua_State* L, int i) { return Conv<T*>::check(c, L, i); }
    static std::weak_ptr<T> get(detail::Context& c, lua_State* L, int i) {
        return Conv<std::shared_ptr<T>>::get(c, L, i);
    }
    static void push(detail::Context& c, lua_State* L, const std::weak_ptr<T>& w) {
        auto s = w.lock();
        detail::pushObject<T>(c, L, s.get(), detail::Life::Weak, {}, w);
    }
};

template <typename T>
struct Conv<engine::ObjectRef<T>> {
    static std::string expected(detail::Context& c) { return detail::className<T>(c); }
    static bool check(detail::Context& c, lua_State* L, int i) { return Conv<T*>::check(c, L, i); }
    static engine::ObjectRef<T> get(detail::Context& c, lua_State* L, int i) { return Conv<T*>::get(c, L, i); }
    static void push(detail::Context& c, lua_State* L, const engine::ObjectRef<T>& r) { Conv<T*>::push(c, L, r.get()); }
};

// ---- arrays --------------------------------------------------------------------------------
namespace detail {
template <typename T>
struct ArrayOpsOf {
    static std::string nameOf() {
        if constexpr (std::is_same_v<T, uint8_t>) return "byte[]";
        else if constexpr (std::is_same_v<T, std::string>) return "string[]";
        else if constexpr (std::is_same_v<T, int32_t>) return "int[]";
        else if constexpr (std::is_same_v<T, float>) return "float[]";
        else if constexpr (std::is_same_v<T, double>) return "double[]";
        else return typeName(typeid(T)) + "[]";
    }
    static const ArrayOps* ops() {
        static const std::string name = nameOf();
        static const ArrayOps o{
            name.c_str(),
            [](const void* v) { return static_cast<const std::vector<T>*>(v)->size(); },
            [](Context& c, lua_State* L, const void* v, size_t i) {
                Conv<T>::push(c, L, (*static_cast<const std::vector<T>*>(v))[i]);
            },
            [](Context& c, lua_State* L, void* v, size_t i, int idx) {
                (*static_cast<std::vector<T>*>(v))[i] = Conv<T>::get(c, L, idx);
            },
            std::is_same_v<T, uint8_t>,
        };
        return &o;
    }
};

// A script table read as a sequence (1-based, up to the first nil).
template <typename T>
std::vector<T> tableToVector(Context& c, lua_State* L, int i) {
    std::vector<T> out;
    size_t n = lua_objlen(L, i);
    out.reserve(n);
    for (size_t k = 1; k <= n; ++k) {
        lua_rawgeti(L, i, int(k));
        try {
            out.push_back(Conv<T>::get(c, L, -1));
        } catch (...) {
            lua_pop(L, 1);
            throw;
        }
        lua_pop(L, 1);
    }
    return out;
}
}  // namespace detail

// Shared host arrays: the script value aliases the host vector (byte arrays also take a
// script string, copied, and nil).
template <typename T>
struct Conv<std::shared_ptr<std::vector<T>>> {
    static constexpr bool kBytes = std::is_same_v<T, uint8_t>;
    static std::string expected(detail::Context&) { return detail::ArrayOpsOf<T>::ops()->name; }
    static bool check(detail::Context& c, lua_State* L, int i) {
        int t = lua_type(L, i);
        if (t == LUA_TNIL) return true;
        if constexpr (kBytes) {
            if (t == LUA_TSTRING) return true;
        } else {
            if (t == LUA_TTABLE) return true;
        }
        auto* a = detail::toArray(c, L, i);
        return a && a->ops == detail::ArrayOpsOf<T>::ops();
    }
    static std::shared_ptr<std::vector<T>> get(detail::Context& c, lua_State* L, int i) {
        int t = lua_type(L, i);
        if (t == LUA_TNIL) return nullptr;
        if constexpr (kBytes) {
            if (t == LUA_TSTRING) {
                size_t n;
                const char* s = lua_tolstring(L, i, &n);
                return std::make_shared<std::vector<uint8_t>>(reinterpret_cast<const uint8_t*>(s),
                                                              reinterpret_cast<const uint8_t*>(s) + n);
            }
        } else {
            if (t == LUA_TTABLE) return std::make_shared<std::vector<T>>(detail::tableToVector<T>(c, L, i));
        }
        auto* a = detail::toArray(c, L, i);
        if (!a || a->ops != detail::ArrayOpsOf<T>::ops()) detail::throwExpected(c, L, i, expected(c));
        return std::static_pointer_cast<std::vector<T>>(a->vec);
    }
    static void push(detail::Context& c, lua_State* L, const std::shared_ptr<std::vector<T>>& v) {
        if (!v) {
            lua_pushnil(L);
            return;
        }
        detail::pushArray(c, L, v, detail::ArrayOpsOf<T>::ops());
    }
};

// Arrays by value: copied in both directions.
template <typename T>
struct Conv<std::vector<T>> {
    static std::string expected(detail::Context& c) { return Conv<std::shared_ptr<std::vector<T>>>::expected(c); }
    static bool check(detail::Context& c, lua_State* L, int i) { return Conv<std::shared_ptr<std::vector<T>>>::check(c, L, i); }
    static std::vector<T> get(detail::Context& c, lua_State* L, int i) {
        auto p = Conv<std::shared_ptr<std::vector<T>>>::get(c, L, i);
        return p ? *p : std::vector<T>{};
    }
    static void push(detail::Context& c, lua_State* L, const std::vector<T>& v) {
        detail::pushArray(c, L, std::make_shared<std::vector<T>>(v), detail::ArrayOpsOf<T>::ops());
    }
    static void push(detail::Context& c, lua_State* L, std::vector<T>&& v) {
        detail::pushArray(c, L, std::make_shared<std::vector<T>>(std::move(v)), detail::ArrayOpsOf<T>::ops());
    }
};

// Read-only bytes for the duration of the call: a script string, a host byte array or nil.
template <>
struct Conv<std::span<const uint8_t>> {
    static std::string expected(detail::Context&) { return "byte[]"; }
    static bool check(detail::Context& c, lua_State* L, int i) { return Conv<ByteArray>::check(c, L, i); }
    static std::span<const uint8_t> get(detail::Context& c, lua_State* L, int i) {
        int t = lua_type(L, i);
        if (t == LUA_TNIL) return {};
        if (t == LUA_TSTRING) {
            size_t n;
            const char* s = lua_tolstring(L, i, &n);
            return {reinterpret_cast<const uint8_t*>(s), n};
        }
        auto* a = detail::toArray(c, L, i);
        if (!a || !a->ops->bytes) detail::throwExpected(c, L, i, "byte[]");
        auto* v = static_cast<const std::vector<uint8_t>*>(a->vec.get());
        return {v->data(), v->size()};
    }
    static void push(detail::Context& c, lua_State* L, std::span<const uint8_t> v) {
        Conv<std::vector<uint8_t>>::push(c, L, std::vector<uint8_t>(v.begin(), v.end()));
    }
};

// ---- argument storage for bound calls -----------------------------------------------------
namespace detail {

// How one declared parameter is read: host object references bind to the boxed object,
// non-const references to values are out parameters (no script argument; pushed back as extra
// results after the result), everything else is converted by value.
template <typename A, typename Enable = void>
struct Arg {
    using D = std::remove_cvref_t<A>;
    using Store = D;
    static constexpr bool kOut = false;
    static constexpr bool kVarargs = false;
    static bool check(Context& c, lua_State* L, int i) { return Conv<D>::check(c, L, i); }
    static Store get(Context& c, lua_State* L, int i) { return Conv<D>::get(c, L, i); }
};

template <typename A>
struct Arg<A, std::enable_if_t<std::is_reference_v<A> && kIsObject<std::remove_cvref_t<A>>>> {
    using D = std::remove_cvref_t<A>;
    using Store = std::remove_reference_t<A>&;
    static constexpr bool kOut = false;
    static constexpr bool kVarargs = false;
    static bool check(Context& c, lua_State* L, int i) {
        bool fits;
        return boxedPtr<D>(c, L, i, fits) != nullptr;
    }
    static Store get(Context& c, lua_State* L, int i) { return Conv<D*>::getRef(c, L, i); }
};

template <typename A>
struct Arg<A, std::enable_if_t<std::is_lvalue_reference_v<A> && !std::is_const_v<std::remove_reference_t<A>> &&
                               !kIsObject<std::remove_cvref_t<A>>>> {
    using D = std::remove_cvref_t<A>;
    using Store = D;
    static constexpr bool kOut = true;
    static constexpr bool kVarargs = false;
    static bool check(Context& c, lua_State* L, int i) { return Conv<D>::check(c, L, i); }
    static Store get(Context& c, lua_State* L, int i) { return Conv<D>::get(c, L, i); }
};

template <>
struct Arg<Varargs> {
    using Store = Varargs;
    static constexpr bool kOut = false;
    static constexpr bool kVarargs = true;
    static bool check(Context&, lua_State*, int) { return true; }
    static Store get(Context&, lua_State* L, int i) { return {L, i, lua_gettop(L) - i + 1}; }
};

}  // namespace detail

// Pushes any host value by its conversion.
template <typename T>
void push(detail::Context& c, lua_State* L, T&& v) {
    Conv<std::remove_cvref_t<T>>::push(c, L, std::forward<T>(v));
}
inline void push(detail::Context&, lua_State* L, const char* s) { lua_pushstring(L, s); }

}  // namespace moon::vellum
