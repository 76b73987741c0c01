// The types every state has before any registration: the "Vellum" module (GetType, IsNull),
// System.UInt64, and the layer's base types: System.Object (the root of every class),
// System.String and System.Enum (text and enumeration helpers), System.Array, System.Delegate,
// System.Type (what class tables are), the collections, System.NullObject and System.Reflection.
#include "vellum/base_types.h"

#include <algorithm>
#include <limits>
#include <set>
#include <variant>

#include "vellum/collections.h"

namespace moon::vellum {

namespace detail {

// Fills a registry with the classes and modules that scripts can use before any other
// registration. openBaseTypes runs the bind steps, which attach either typed lambdas or stack
// methods that read their arguments straight from the Lua stack. Several steps store their
// ClassInfo in the context, where valueClass later finds it to tell which class a value has.
// Registered tables are recognised by address through tableByPtr, which serves type tests, text
// forms and enumerations alike. The Conv specialisations turn stack slots into sequences and
// enumerations, and bad arguments are reported by throwing.
bool parseUInt64(std::string_view s, uint64_t& out);

namespace {
// The C++ types behind classes whose instances are script values of other kinds.
struct HostValueTag {};  // System.Object: any value the layer made
struct StringTag {};     // System.String: helpers over script strings
struct EnumTag {};       // System.Enum: helpers over enumerations

// bindNullObject places one of these in Lua memory; isNullObject recognises it by this type.
struct NullBox {
    static constexpr uint64_t kMagic = 0x76656c6c756d4e55ull;
    uint64_t magic = kMagic;
};
// The one null object, as a result.
struct NullObjectValue {};

// A sequence of values: a script table (1 to n) or a host array.
struct Sequence {
    // Only the stack position is kept, not the values, so a Sequence must not outlive the call
    // whose stack holds the table or array.
    lua_State* L;
    int index;
};

// An enumeration: a registry table with number constants (Engine.KeyCode).
struct Enumeration {
    std::vector<std::pair<std::string, double>> items;  // by value, then name
};
// Declared early for the Conv specialisation below. With a null out it only answers whether the
// table has a number constant.
bool enumerationAt(Context& c, lua_State* L, int idx, Enumeration* out);

struct TypeList {
    std::vector<ClassRef> items;
};
}  // namespace
}  // namespace detail

template <>
struct Conv<detail::NullObjectValue> {
    static std::string expected(detail::Context&) { return "System.NullObject"; }
    static void push(detail::Context& c, lua_State* L, detail::NullObjectValue) {
        // Pushes the one userdata kept in the registry, so every null object a script receives is
        // the same value and raw equality holds between them.
        lua_rawgeti(L, LUA_REGISTRYINDEX, c.nullObject);
    }
};

template <>
struct Conv<detail::Sequence> {
    static std::string expected(detail::Context&) { return "array"; }
    // Any table passes, whatever its keys; texts later reads only the elements from 1 to
    // lua_objlen.
    static bool check(detail::Context& c, lua_State* L, int i) { return lua_istable(L, i) || detail::toArray(c, L, i); }
    static detail::Sequence get(detail::Context& c, lua_State* L, int i) {
        if (!check(c, L, i)) detail::throwExpected(c, L, i, "array");
        return {L, i};
    }
};

template <>
struct Conv<detail::Enumeration> {
    static std::string expected(detail::Context&) { return "enumeration"; }
    static bool check(detail::Context& c, lua_State* L, int i) { return detail::enumerationAt(c, L, i, nullptr); }
    // Collects and sorts the constants anew on each conversion, so the result is a snapshot owned
    // by the called function.
    static detail::Enumeration get(detail::Context& c, lua_State* L, int i) {
        detail::Enumeration e;
        if (!detail::enumerationAt(c, L, i, &e)) detail::throwExpected(c, L, i, "enumeration");
        return e;
    }
};

template <>
struct ListTraits<detail::TypeList> {
    static size_t count(const detail::TypeList& l) { return l.items.size(); }
    static const ClassRef& at(const detail::TypeList& l, size_t i) { return l.items[i]; }
};

namespace detail {

// ---- members that read the stack ------------------------------------------------------------
void checkSelf(Context& c, lua_State* L, int idx, SelfTest isSelf, const ClassInfo& cls, const std::string& member) {
    // The class's own test comes first, so the null object still passes for System.Object members,
    // whose isHostValue accepts it. Only after a failure are the reasons told apart: nothing
    // there, the null object or a gone host object gives the nil index message, a value of another
    // kind the expected class name.
    if (isSelf(c, L, idx)) return;
    Box* b = toBox(c, L, idx);
    if (lua_isnoneornil(L, idx) || isNullObject(L, idx) || (b && !livePtr(*b)))
        throw ArgumentError(msg::format(msg::kNilIndex, member));
    throwExpected(c, L, idx, cls.name);
}

// Tests an overload without throwing. A negative count means a variable number of arguments, with
// at least the self value when there is one: count -1 with isSelf set and an empty stack gives 0 <
// 1 and does not fit.
bool StackMethod::fits(Context& c, lua_State* L) {
    int n = lua_gettop(L);
    if (count >= 0 ? n != count : n < (isSelf ? 1 : 0)) return false;
    if (isSelf && !isSelf(c, L, 1)) return false;
    return !accepts || accepts(c, L);
}

// Repeats the count and self tests of fits but throws on failure. It does not ask accepts, so a
// body must check its other arguments itself, as IsSubclassOf does.
int StackMethod::call(Context& c, lua_State* L) {
    int n = lua_gettop(L);
    if (count >= 0 ? n != count : n < (isSelf ? 1 : 0)) throw ArgumentError(msg::format(msg::kNoOverload, n));
    if (isSelf) checkSelf(c, L, 1, isSelf, *cls, member);
    return body(c, L);
}

void StackProperty::get(Context& c, lua_State* L, int self, Box*) {
    checkSelf(c, L, self, isSelf, *cls, name);
    getter(c, L, self);
}

// Stack properties have no setter. The self test still runs first, so a wrong self is reported as
// such and not as a write to a read-only property.
void StackProperty::set(Context& c, lua_State* L, int self, int, Box*) {
    checkSelf(c, L, self, isSelf, *cls, name);
    throw ArgumentError(msg::format(msg::kReadOnly, name));
}

namespace {
// cls may be null when isSelf is null too, because call reads cls only for the self check;
// addStackFunction relies on this.
std::unique_ptr<StackMethod> stackMethod(const ClassInfo* cls, const std::string& owner, std::string_view name,
                                         int count, SelfTest isSelf,
                                         int (*body)(Context&, lua_State*), bool (*accepts)(Context&, lua_State*)) {
    auto f = std::make_unique<StackMethod>();
    f->count = count;
    f->isSelf = isSelf;
    f->body = body;
    f->accepts = accepts;
    f->cls = cls;
    f->member = std::string(name);
    f->owner = &owner;  // the class's name or the table's path, kept by the context
    return f;
}
}  // namespace

void addStackMethod(Context& c, ClassInfo& ci, std::string_view name, int count, SelfTest isSelf,
                    int (*body)(Context&, lua_State*), bool (*accepts)(Context&, lua_State*)) {
    auto f = stackMethod(&ci, ci.name, name, count, isSelf, body, accepts);
    // With a self test the method becomes a member reached through a value; without one it becomes
    // a plain function in the class's table, like GetType of System.Type.
    if (isSelf) setMember(c, ci, name, std::move(f));
    else setFunction(c, *ci.table, name, std::move(f));
}

void addStackFunction(Context& c, TableInfo& t, std::string_view name, int count, int (*body)(Context&, lua_State*),
                      bool (*accepts)(Context&, lua_State*)) {
    auto f = stackMethod(nullptr, t.path, name, count, nullptr, body, accepts);
    setFunction(c, t, name, std::move(f));
}

void addStackProperty(Context& c, ClassInfo& ci, std::string_view name, SelfTest isSelf,
                      void (*getter)(Context&, lua_State*, int self)) {
    auto p = std::make_unique<StackProperty>();
    p->name = std::string(name);
    p->isSelf = isSelf;
    p->getter = getter;
    p->cls = &ci;
    setMemberProperty(c, ci, name, std::move(p));
}

// ---- the null object -------------------------------------------------------------------------
bool isNullObject(lua_State* L, int idx) { return ourUserdata<NullBox>(L, idx) != nullptr; }

// Gives the class of any value the layer made, or null for nil, numbers, strings and plain tables.
// A box answers with its class even when its host object is gone, so callers that need a live
// object must test that themselves. A table counts as a System.Type only when it is registered and
// has a class; a module table gives null.
ClassInfo* valueClass(Context& c, lua_State* L, int idx) {
    switch (lua_type(L, idx)) {
        case LUA_TUSERDATA:
            if (Box* b = toBox(c, L, idx)) return b->cls;
            if (toArray(c, L, idx)) return c.arrayClass;
            if (toDelegate(c, L, idx)) return c.delegateClass;
            if (isNullObject(L, idx)) return c.nullClass;
            return collectionClassOf(c, L, idx);
        case LUA_TTABLE: {
            auto it = c.tableByPtr.find(lua_topointer(L, idx));
            return it != c.tableByPtr.end() && it->second->cls ? c.typeClass : nullptr;
        }
        default: return nullptr;
    }
}

namespace {

// ---- Vellum ---------------------------------------------------------------------------------------
int getTypeBody(Context& c, lua_State* L) {
    int n = lua_gettop(L);
    if (n != 1) throw ArgumentError(msg::format(msg::kNoOverload, n));
    std::string name = Conv<std::string>::get(c, L, 1);
    c.registry->pushReflected(L, name);
    return 1;
}

// nil, the null object, or a host object that is gone.
int isNullBody(Context& c, lua_State* L) {
    int n = lua_gettop(L);
    if (n != 1) throw ArgumentError(msg::format(msg::kNoOverload, n));
    bool null = lua_isnil(L, 1) || isNullObject(L, 1);
    // The box outlives its host object, so a userdata that is still there counts as null once
    // livePtr finds nothing behind it.
    if (Box* b = toBox(c, L, 1)) null = livePtr(*b) == nullptr;
    lua_pushboolean(L, null);
    return 1;
}

uint64_t makeUInt64(StackValue v) {
    Context& c = contextOf(v.L);
    uint64_t out = 0;
    // Text takes its own path because a Lua number is normally a double, exact for integers only
    // up to 2^53. A value such as 9007199254740993 (2^53 + 1) has to come in as text to keep its
    // last digit.
    if (lua_type(v.L, v.index) == LUA_TSTRING) {
        size_t n;
        const char* s = lua_tolstring(v.L, v.index, &n);
        if (!parseUInt64(std::string_view(s, n), out)) throw ArgumentError("invalid UInt64 text: " + std::string(s, n));
        return out;
    }
    if (!toUInt64(c, v.L, v.index, out)) throwExpected(c, v.L, v.index, "UInt64");
    return out;
}

template <typename F>
std::unique_ptr<RawFunction> raw(F f) {
    auto fn = std::make_unique<RawFunction>();
    fn->body = std::move(f);
    return fn;
}

// ---- System.Object ------------------------------------------------------------------------------
// Any value the layer made, alive: the object of System.Object's members.
bool isHostValue(Context& c, lua_State* L, int idx) {
    // The box is tested before valueClass is asked, since valueClass would still return the class
    // of a gone object.
    if (Box* b = toBox(c, L, idx)) return livePtr(*b) != nullptr;
    return valueClass(c, L, idx) != nullptr;
}

// The text form: the value's own, a class table's full name.
void pushText(Context& c, lua_State* L, int idx) {
    // Registered tables are looked up before any __tostring is tried, so they always show their
    // path. Modules without a class are found here too; an unregistered table goes on to the steps
    // below.
    if (lua_istable(L, idx)) {
        auto it = c.tableByPtr.find(lua_topointer(L, idx));
        if (it != c.tableByPtr.end()) {
            lua_pushlstring(L, it->second->path.data(), it->second->path.size());
            return;
        }
    }
    if (luaL_callmeta(L, idx, "__tostring") && lua_isstring(L, -1)) return;
    switch (lua_type(L, idx)) {
        case LUA_TNIL: lua_pushliteral(L, ""); return;
        case LUA_TBOOLEAN: lua_pushstring(L, lua_toboolean(L, idx) ? "true" : "false"); return;
        case LUA_TNUMBER:
        // lua_tostring turns a number into a string in its own stack slot, so it works on a pushed
        // copy and the caller's value stays a number.
        case LUA_TSTRING: lua_pushvalue(L, idx); lua_tostring(L, -1); return;
        default: lua_pushfstring(L, "%s: %p", luaL_typename(L, idx), lua_topointer(L, idx));
    }
}

std::string textOf(Context& c, lua_State* L, int idx) {
    pushText(c, L, idx);
    size_t n;
    const char* s = lua_tolstring(L, -1, &n);
    // The characters belong to Lua and may be freed once the value leaves the stack, so they are
    // copied before the pop. Using the length keeps zero bytes inside the text.
    std::string out(s ? s : "", s ? n : 0);
    lua_pop(L, 1);
    return out;
}

// Null becomes nil, which is how BaseType answers for a class that has no base.
void pushClassTable(lua_State* L, const ClassInfo* ci) {
    if (ci) lua_rawgeti(L, LUA_REGISTRYINDEX, ci->table->ref);
    else lua_pushnil(L);
}

void bindObject(Registry& r) {
    Context& c = r.context();
    ClassInfo& ci = r.defineClass<HostValueTag>("System.Object").info();
    c.objectClass = &ci;
    // Equal values: the same value, or equal by the kind's own equality (engine objects, callbacks).
    addStackMethod(c, ci, "Equals", 2, &isHostValue, [](Context&, lua_State* L) {
        lua_pushboolean(L, lua_equal(L, 1, 2));
        return 1;
    });
    addStackMethod(c, ci, "GetType", 1, &isHostValue, [](Context& c, lua_State* L) {
        pushClassTable(L, valueClass(c, L, 1));
        return 1;
    });
    addStackMethod(c, ci, "ToString", 1, &isHostValue, [](Context& c, lua_State* L) {
        pushText(c, L, 1);
        return 1;
    });
    r.defineModule("System.Object").function("ReferenceEquals", [](StackValue a, StackValue b) {
        // lua_rawequal skips the __eq metamethod that Equals honours, so two separate userdata
        // differ here even when their kind calls them equal.
        return lua_rawequal(a.L, a.index, b.index) != 0;
    });
}

// ---- System.String -------------------------------------------------------------------------------
std::vector<std::string> texts(Context& c, const Sequence& s) {
    lua_State* L = s.L;
    std::vector<std::string> out;
    // A host array is read through its own operations with indices from 0, a script table further
    // down with indices from 1.
    if (ArrayBox* a = toArray(c, L, s.index)) {
        size_t n = a->ops->size(a->vec.get());
        for (size_t i = 0; i < n; ++i) {
            a->ops->get(c, L, a->vec.get(), i);
            out.push_back(textOf(c, L, lua_gettop(L)));
            lua_pop(L, 1);
        }
        return out;
    }
    // In a table with holes lua_objlen may stop at any element that is followed by nil, so later
    // ones can be left out. A nil inside the counted range becomes an empty text.
    size_t n = lua_objlen(L, s.index);
    for (size_t i = 1; i <= n; ++i) {
        lua_rawgeti(L, s.index, int(i));
        out.push_back(textOf(c, L, lua_gettop(L)));
        lua_pop(L, 1);
    }
    return out;
}

// "{0} of {1}": each {n} is the text of argument n; "{{" and "}}" are braces.
std::string formatText(Context& c, const std::string& format, const Varargs& a) {
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        char ch = format[i];
        // Doubled braces are taken before anything else, from left to right: "{{0}}" gives a
        // brace, the plain character 0 and a brace, so no argument is read.
        if ((ch == '{' || ch == '}') && i + 1 < format.size() && format[i + 1] == ch) {
            out += ch;
            ++i;
            continue;
        }
        if (ch == '}') throw ArgumentError("Input string was not in a correct format.");
        if (ch != '{') {
            out += ch;
            continue;
        }
        size_t close = format.find('}', i);
        if (close == std::string::npos || close == i + 1) throw ArgumentError("Input string was not in a correct format.");
        size_t n = 0;
        for (size_t k = i + 1; k < close; ++k) {
            // The limit is tested before n grows, so n never exceeds 10009 and cannot overflow
            // however many digits follow. Only digits pass, so a placeholder such as {0:x} throws.
            if (format[k] < '0' || format[k] > '9' || n > 1000) throw ArgumentError("Input string was not in a correct format.");
            n = n * 10 + size_t(format[k] - '0');
        }
        if (n >= size_t(a.count))
            throw ArgumentError("Index (zero based) must be greater than or equal to zero and less than the size of the argument list.");
        out += textOf(c, a.L, a.first + int(n));
        i = close;
    }
    return out;
}

void bindString(Registry& r) {
    r.defineClass<StringTag>("System.String")
        .staticProperty("Empty", [] { return std::string(); })
        .function("IsNullOrEmpty", [](const std::string& s) { return s.empty(); })
        .function("Format", [](const std::string& format, Varargs a) { return formatText(contextOf(a.L), format, a); })
        .function("Join", [](const std::string& separator, Sequence values) {
            std::string out;
            // A flag is used rather than a test for empty output, so an empty first element still
            // gets its separator: "" and "a" joined with "," give ",a".
            bool first = true;
            for (auto& t : texts(contextOf(values.L), values)) {
                if (!first) out += separator;
                out += t;
                first = false;
            }
            return out;
        })
        // Each character of `separators` separates; none: white space.
        .function("Split", [](const std::string& s, const std::string& separators) {
            const std::string seps = separators.empty() ? std::string(" \t\r\n\v\f") : separators;
            // Starting with one empty piece means that empty text gives one empty string, not an
            // empty list. Neighbouring separators keep the empty piece between them: "a,,b" split
            // at "," gives "a", "" and "b".
            std::vector<std::string> out(1);
            for (char ch : s) {
                if (seps.find(ch) != std::string::npos) out.emplace_back();
                else out.back() += ch;
            }
            return out;
        });
}

// ---- System.Enum -------------------------------------------------------------------------------
bool enumerationAt(Context& c, lua_State* L, int idx, Enumeration* out) {
    if (!lua_istable(L, idx)) return false;
    auto it = c.tableByPtr.find(lua_topointer(L, idx));
    if (it == c.tableByPtr.end()) return false;
    bool any = false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, it->second->statics);
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        // The stored address must be that of a Property, because dynamic_cast starts from that
        // type. An entry that is no userdata gives null, which the cast passes on, so it is
        // skipped like the properties that are not constants.
        if (auto* k = dynamic_cast<ConstantProperty*>(static_cast<Property*>(lua_touserdata(L, -1)))) {
            any = true;
            if (out) out->items.emplace_back(lua_tostring(L, -2), k->value);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    // lua_next visits keys in no fixed order; sorting makes the lists and the choice between equal
    // values the same on each call.
    if (out)
        std::sort(out->items.begin(), out->items.end(),
                  [](auto& a, auto& b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
    return any;
}

// Compares exactly, and the first match in sorted order wins: if Default and None both stand for
// 0, the answer for 0 is Default. A value without a name gives nullopt.
std::optional<std::string> nameOf(const Enumeration& e, double v) {
    for (auto& [name, value] : e.items)
        if (value == v) return name;
    return std::nullopt;
}

// Takes the first match in value order. With ignoreCase a name that differs only in case can
// therefore win over an exact one with a higher value: given A = 0 and a = 1, "a" gives 0.
double parseEnum(const Enumeration& e, const std::string& name, bool ignoreCase) {
    auto lower = [](std::string s) {
        // std::tolower is undefined for negative values other than EOF, so a char that may be
        // signed is made unsigned first.
        for (char& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        return s;
    };
    for (auto& [n, value] : e.items)
        if (n == name || (ignoreCase && lower(n) == lower(name))) return value;
    throw ArgumentError("Requested value '" + name + "' was not found.");
}

void bindEnum(Registry& r) {
    r.defineClass<EnumTag>("System.Enum")
        .function("GetName", [](Enumeration e, double value) { return nameOf(e, value); })
        .function("GetNames", [](Enumeration e) {
            std::vector<std::string> out;
            for (auto& item : e.items) out.push_back(item.first);
            return out;
        })
        .function("GetValues", [](Enumeration e) {
            // Same order as GetNames, so the name and the value at one position belong together.
            std::vector<double> out;
            for (auto& item : e.items) out.push_back(item.second);
            return out;
        })
        .function("Parse", [](Enumeration e, const std::string& name, std::optional<bool> ignoreCase) {
            return parseEnum(e, name, ignoreCase.value_or(false));
        })
        // A value or a name.
        .function("IsDefined", [](Enumeration e, std::variant<double, std::string> v) {
            if (auto* d = std::get_if<double>(&v)) return nameOf(e, *d).has_value();
            const std::string& name = std::get<std::string>(v);
            return std::any_of(e.items.begin(), e.items.end(), [&](auto& item) { return item.first == name; });
        });
}

// ---- System.Type: class tables ---------------------------------------------------------------
bool isClassTable(Context& c, lua_State* L, int idx) {
    if (!lua_istable(L, idx)) return false;
    auto it = c.tableByPtr.find(lua_topointer(L, idx));
    return it != c.tableByPtr.end() && it->second->cls;
}
// Call only after isClassTable has accepted the slot: an unregistered table makes at throw, and a
// module's table has a null cls.
ClassInfo& classAt(Context& c, lua_State* L, int idx) { return *c.tableByPtr.at(lua_topointer(L, idx))->cls; }

// A class counts as derived from itself, which IsInstanceOfType needs and IsSubclassOf rules out
// separately. A null k, as valueClass returns for a plain number, gives false.
bool derivesFrom(const ClassInfo* k, const ClassInfo* base) {
    for (; k; k = k->base)
        if (k == base) return true;
    return false;
}

// The class table at a full name: a registered class reached from the globals, else a class
// reached only through the reflective lookup (registered on first ask); nil otherwise.
void pushTypeNamed(Context& c, lua_State* L, const std::string& name) {
    // Each way out leaves exactly one value on the stack: a result that is no class table is
    // popped before the next attempt, and the last attempt ends in nil.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    walkDottedPath(L, name);
    if (isClassTable(c, L, -1)) return;
    lua_pop(L, 1);
    c.registry->pushReflected(L, name);
    if (!isClassTable(c, L, -1)) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
}

int getTypeNamed(Context& c, lua_State* L) {
    std::string name = Conv<std::string>::get(c, L, 1);
    pushTypeNamed(c, L, name);
    return 1;
}
bool firstIsText(Context& c, lua_State* L) { return Conv<std::string>::check(c, L, 1); }

void bindType(Registry& r) {
    Context& c = r.context();
    ClassInfo& ci = r.defineClass<ClassInfo>("System.Type").info();
    c.typeClass = &ci;
    addStackProperty(c, ci, "Name", &isClassTable, [](Context& c, lua_State* L, int self) {
        const std::string& path = classAt(c, L, self).name;
        // Cuts at the last dot, so System.Reflection.Thing gives Thing; a name without a dot is
        // returned whole.
        auto dot = path.rfind('.');
        std::string name = dot == std::string::npos ? path : path.substr(dot + 1);
        lua_pushlstring(L, name.data(), name.size());
    });
    addStackProperty(c, ci, "FullName", &isClassTable, [](Context& c, lua_State* L, int self) {
        const std::string& path = classAt(c, L, self).name;
        lua_pushlstring(L, path.data(), path.size());
    });
    addStackProperty(c, ci, "BaseType", &isClassTable,
                     [](Context& c, lua_State* L, int self) { pushClassTable(L, classAt(c, L, self).base); });
    addStackProperty(c, ci, "IsComponent", &isClassTable,
                     [](Context& c, lua_State* L, int self) { lua_pushboolean(L, classAt(c, L, self).component); });
    addStackMethod(
        c, ci, "IsSubclassOf", 2, &isClassTable,
        [](Context& c, lua_State* L) {
            // The accepts test below serves only the choice of overload, so the argument is
            // checked again before classAt relies on it.
            if (!isClassTable(c, L, 2)) throwExpected(c, L, 2, "System.Type");
            const ClassInfo& k = classAt(c, L, 1);
            lua_pushboolean(L, &k != &classAt(c, L, 2) && derivesFrom(&k, &classAt(c, L, 2)));
            return 1;
        },
        [](Context& c, lua_State* L) { return isClassTable(c, L, 2); });
    // A value of this class or one below it (a gone host object still is one).
    addStackMethod(c, ci, "IsInstanceOfType", 2, &isClassTable, [](Context& c, lua_State* L) {
        lua_pushboolean(L, derivesFrom(valueClass(c, L, 2), &classAt(c, L, 1)));
        return 1;
    });
    // Without a self test this is a plain function of the class table, and firstIsText lets it fit
    // only a call whose argument converts to text.
    addStackMethod(c, ci, "GetType", 1, nullptr, &getTypeNamed, &firstIsText);
}

// ---- System.NullObject ---------------------------------------------------------------------------
void bindNullObject(Registry& r) {
    Context& c = r.context();
    lua_State* L = c.L;
    ClassInfo& ci = defineValueClass(r, "System.NullObject", typeId<NullBox>(), typeid(NullBox), nullptr, nullptr,
                                     nullptr, {{"__tostring", [](lua_State* L) {
                                                    lua_pushliteral(L, "null");
                                                    return 1;
                                                }}});
    c.nullClass = &ci;
    // Built in memory that Lua owns. NullBox needs no destructor, so the userdata needs no __gc
    // for it.
    new (lua_newuserdata(L, sizeof(NullBox))) NullBox{};
    lua_rawgeti(L, LUA_REGISTRYINDEX, ci.metatable);
    lua_setmetatable(L, -2);
    // luaL_ref pops the userdata and keeps it referenced from the registry, so it is not collected
    // while scripts hold no null object.
    c.nullObject = luaL_ref(L, LUA_REGISTRYINDEX);
    // The one null object: it stands for "no object" wherever a host object may be none, and
    // compares equal only to itself.
    r.defineModule("System.NullObject").staticProperty("Value", [] { return NullObjectValue{}; });
}

// ---- System.Reflection -------------------------------------------------------------------------

// Every name a class answers to: its own and its bases' functions, variables and constants.
std::set<std::string> memberNames(Context& c, lua_State* L, ClassInfo* ci) {
    // The set removes names that a class shares with its bases and returns the rest in sorted
    // order.
    std::set<std::string> out;
    for (ClassInfo* k = ci; k; k = k->base) {
        // Keys are addresses of zero-terminated names; a slot with a null key carries no name and
        // is skipped.
        for (auto& [key, m] : k->members().slots)
            if (key) out.insert(static_cast<const char*>(key));
        for (int ref : {k->table->statics, k->table->ref}) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
            lua_pushnil(L);
            while (lua_next(L, -2)) {
                // The key's type is tested before lua_tostring, which would change a number key in
                // place and confuse lua_next. Every named entry of statics counts, but from the
                // class table only functions do, so a table nested in it is not listed as a
                // member.
                if (lua_type(L, -2) == LUA_TSTRING && (ref == k->table->statics || lua_isfunction(L, -1)))
                    out.insert(lua_tostring(L, -2));
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
    }
    return out;
}

void bindReflection(Registry& r) {
    Context& c = r.context();
    TableInfo& t = tableAt(c, "System.Reflection");
    // A host type by full name, also one outside the script tree.
    addStackFunction(c, t, "GetType", 1, &getTypeNamed, &firstIsText);
    // Every class in the script tree, in definition order.
    addStackFunction(c, t, "GetTypes", 0, [](Context& c, lua_State* L) {
        auto list = std::make_shared<TypeList>();
        // The loop variable must be a reference: the list keeps its address, and a copy would be
        // gone after each round. Classes known only through the reflective lookup are left out by
        // the reachability test.
        for (ClassInfo& k : c.classes)
            if (reachableFromGlobals(L, *k.table)) list->items.push_back({&k});
        vellum::push(c, L, list);
        return 1;
    });
    r.defineModule("System.Reflection")
        .function("GetMemberNames", [](ClassRef type) {
            // The lambda receives no Lua state, so the context and its state are taken from the
            // class itself.
            Context& c = *type.info->ctx;
            auto names = memberNames(c, c.current, type.info);
            return std::vector<std::string>(names.begin(), names.end());
        })
        .function("HasMember", [](ClassRef type, const std::string& name) {
            Context& c = *type.info->ctx;
            // Builds the whole set for one lookup, which keeps the answer in step with
            // GetMemberNames, inherited names included.
            return memberNames(c, c.current, type.info).count(name) > 0;
        });
}

}  // namespace

void openBaseTypes(Registry& r) {
    Context& c = r.context();
    TableInfo& vellum = tableAt(c, "Vellum");
    setFunction(c, vellum, "GetType", raw(&getTypeBody));
    setFunction(c, vellum, "IsNull", raw(&isNullBody));

    r.defineModule("System.UInt64")
        .function("New", &makeUInt64)
        .function("Parse", [](const std::string& s) {
            uint64_t v;
            // v has no initial value, so it may be returned only after parseUInt64 has reported
            // success.
            if (!parseUInt64(s, v)) throw ArgumentError("invalid UInt64 text: " + s);
            return v;
        })
        .staticProperty("MaxValue", [] { return std::numeric_limits<uint64_t>::max(); })
        .staticProperty("MinValue", [] { return uint64_t(0); });

    // The bodies read context fields such as nullClass when a script calls them, not while they
    // are bound, so System.Object can be set up before the null object's class exists.
    bindObject(r);
    bindString(r);
    bindDelegateClass(r);
    bindEnum(r);
    bindArrayClass(r);
    bindType(r);
    bindCollectionClasses(r);
    bindNullObject(r);
    bindReflection(r);
}

}  // namespace detail
}  // namespace moon::vellum
