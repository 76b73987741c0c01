// tostring through the script's own global, so __tostring metamethods and overrides apply.
#include "vellum/script_text.h"

namespace moon::vellum {

namespace {
// Pushes tostring(value at idx); true when it gave a string.
bool pushToString(lua_State* L, int idx) {
    lua_getglobal(L, "tostring");
    lua_pushvalue(L, idx);
    return lua_pcall(L, 1, 1, 0) == 0 && lua_isstring(L, -1);
}
}  // namespace

std::optional<std::string> toText(StackValue v) {
    std::optional<std::string> out;
    if (pushToString(v.L, v.index)) {
        size_t n;
        const char* s = lua_tolstring(v.L, -1, &n);
        out.emplace(s, n);
    }
    lua_pop(v.L, 1);
    return out;
}

std::string joinedText(Varargs args) {
    std::string out;
    lua_State* L = args.L;
    for (int i = 0; i < args.count; ++i) {
        if (i) out += '\t';
        if (pushToString(L, args.first + i)) {
            size_t n;
            const char* s = lua_tolstring(L, -1, &n);
            out.append(s, n);
        } else {
            out += luaL_typename(L, args.first + i);
        }
        lua_pop(L, 1);
    }
    return out;
}

}  // namespace moon::vellum
