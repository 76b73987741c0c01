// The types every state has before any registration: the "Vellum" module (GetType, IsNull)
// and System.UInt64.
#include <limits>

#include "vellum/registry.h"

namespace moon::vellum::detail {

bool parseUInt64(std::string_view s, uint64_t& out);

namespace {

int getTypeBody(Context& c, lua_State* L) {
    int n = lua_gettop(L);
    if (n != 1) throw ArgumentError(msg::format(msg::kNoOverload, n));
    std::string name = Conv<std::string>::get(c, L, 1);
    c.registry->pushReflected(L, name);
    return 1;
}

// nil, or a host object that is gone.
int isNullBody(Context& c, lua_State* L) {
    int n = lua_gettop(L);
    if (n != 1) throw ArgumentError(msg::format(msg::kNoOverload, n));
    bool null = lua_isnil(L, 1);
    if (Box* b = toBox(c, L, 1)) null = livePtr(*b) == nullptr;
    lua_pushboolean(L, null);
    return 1;
}

uint64_t makeUInt64(StackValue v) {
    Context& c = contextOf(v.L);
    uint64_t out = 0;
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
            if (!parseUInt64(s, v)) throw ArgumentError("invalid UInt64 text: " + s);
            return v;
        })
        .staticProperty("MaxValue", [] { return std::numeric_limits<uint64_t>::max(); })
        .staticProperty("MinValue", [] { return uint64_t(0); });
}

}  // namespace moon::vellum::detail
