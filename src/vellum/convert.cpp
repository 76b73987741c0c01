// Names in conversion messages: C++ type names, script value kinds and the expected-kind error.
#include "vellum/convert.h"

#include <cstdlib>
#include <cxxabi.h>

#include "vellum/base_types.h"
#include "vellum/callback.h"

namespace moon::vellum::detail {

// The demangler allocates its result with malloc, hence the free, which accepts null after a
// failure. The raw name then stands in; for int that would be "i".
std::string typeName(const std::type_info& t) {
    int status = 0;
    char* d = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
    std::string out = (status == 0 && d) ? d : t.name();
    std::free(d);
    return out;
}

void throwNotRegistered(const std::type_info& t) {
    throw ArgumentError(msg::format(msg::kNotRegistered, typeName(t)));
}

std::string callbackName(Context& c, int type) {
    auto it = c.callbackNames.find(type);
    return it == c.callbackNames.end() ? std::string("function") : it->second;
}

// Userdata is tried as each of the layer's own kinds in turn, and the first match names it.
// Userdata that matches none, and every other value, gets Lua's type name, such as "userdata" or
// "number".
std::string kindName(Context& c, lua_State* L, int idx) {
    int t = lua_type(L, idx);
    if (t == LUA_TUSERDATA) {
        if (Box* b = toBox(c, L, idx)) return b->cls->name;
        if (auto* a = toArray(c, L, idx)) return a->ops->name;
        uint64_t v;
        if (toUInt64(c, L, idx, v)) return "UInt64";
        if (auto* d = toDelegate(c, L, idx)) return callbackName(c, d->type);
        if (ClassInfo* k = valueClass(c, L, idx)) return k->name;
    }
    return lua_typename(L, t);
}

// For a boolean where a string is wanted, the two names filled in are "string" and "boolean".
void throwExpected(Context& c, lua_State* L, int idx, std::string_view expected) {
    throw ArgumentError(msg::format(msg::kExpected, expected, kindName(c, L, idx)));
}

}  // namespace moon::vellum::detail
