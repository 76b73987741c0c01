// Generated refused calls over every registry entry, checked against the registry's texts.
#include "vellum/registry_probe.h"

#include <regex>

#include "engine/object.h"
#include "vellum/registry.h"
#include "vellum/state.h"

namespace moon::vellum {
namespace {

using detail::Context;
using detail::Function;

// The palette of script values the probe draws from, kept in a table at `palette`.
int makePalette(ScriptState& s, engine::GameObject* live, engine::GameObject* dead) {
    lua_State* L = s.L();
    const char* values =
        "return {n = 15, nil, 0, -1, 2.5, '', 'text', true, false, {}, function() end,"
        " System.UInt64.New(1), coroutine.create(function() end)}";
    luaL_loadstring(L, values);
    lua_call(L, 0, 1);
    int t = lua_gettop(L);
    int n = int(lua_objlen(L, t));
    s.Push(std::vector<uint8_t>{1, 2, 3});
    lua_rawseti(L, t, ++n);
    lua_pushlightuserdata(L, &s);
    lua_rawseti(L, t, ++n);
    s.Push(live);
    lua_rawseti(L, t, ++n);
    s.Push(dead);
    lua_rawseti(L, t, ++n);
    lua_pushnumber(L, n);
    lua_setfield(L, t, "n");
    return t;
}

bool registryText(const std::string& m, const std::string& name) {
    static const std::regex expected("^.+ expected, got .+$");
    static const std::regex nilIndex("^attempt to index .+ on a nil value$");
    static const std::regex noOverload("^no overload for method takes '[0-9]+' arguments$");
    return std::regex_match(m, expected) || std::regex_match(m, nilIndex) || std::regex_match(m, noOverload) ||
           m == "invalid arguments to method: " + name || m == "invalid arguments to ctor method: " + name ||
           m.find(" is not a component class") != std::string::npos ||
           m.find(" is read-only") != std::string::npos || m.find(" out of range ") != std::string::npos ||
           m.find("invalid UInt64 text") != std::string::npos;
}

struct Rng {
    uint32_t x = 2463534242u;
    uint32_t next() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
};

void probeFunction(Context& c, lua_State* L, Function& f, int palette, int tuples, Rng& rng, ProbeResult& out) {
    lua_getfield(L, palette, "n");
    int size = int(lua_tonumber(L, -1));
    lua_pop(L, 1);
    int arity = f.arity();
    int maxCount = std::max(arity, 2) + 1;
    for (int k = 0; k <= maxCount; ++k) {
        int rounds = k == 0 ? 1 : tuples;
        for (int r = 0; r < rounds; ++r) {
            int base = lua_gettop(L);
            lua_pushlightuserdata(L, &f);
            lua_pushcclosure(L, &detail::trampoline, 1);
            for (int i = 0; i < k; ++i) lua_rawgeti(L, palette, int(1 + rng.next() % uint32_t(size)));
            // Would the call be accepted? Then it is not made.
            lua_State* T = lua_newthread(L);
            for (int i = 0; i < k; ++i) lua_pushvalue(L, base + 2 + i);
            lua_xmove(L, T, k);
            bool fits = f.fits(c, T);
            lua_pop(L, 1);
            if (fits) {
                lua_settop(L, base);
                continue;
            }
            ++out.calls;
            int rc = lua_pcall(L, k, LUA_MULTRET, 0);
            std::string what = f.name + " with " + std::to_string(k) + " arguments: ";
            if (rc == 0) {
                out.problems.push_back(what + "accepted refused arguments");
            } else if (!lua_isstring(L, -1)) {
                out.problems.push_back(what + "error is not a text");
            } else {
                std::string m = lua_tostring(L, -1);
                bool ok = false;
                switch (f.kind()) {
                    case Function::Kind::Single:
                        ok = (arity >= 0 && k != arity) ? m == msg::format(msg::kNoOverload, k) : registryText(m, f.name);
                        break;
                    case Function::Kind::Overloaded: ok = m == std::string(msg::kInvalidArguments) + f.name; break;
                    case Function::Kind::Constructor: ok = m == std::string(msg::kInvalidCtorArguments) + f.name; break;
                    case Function::Kind::Other: ok = registryText(m, f.name); break;
                }
                if (!ok) out.problems.push_back(what + "unexpected error: " + m);
            }
            lua_settop(L, base);
        }
    }
}

// Assigns refused values to every class-wide variable of every registry table.
void probeStatics(Context& c, lua_State* L, int palette, ProbeResult& out) {
    lua_getfield(L, palette, "n");
    int size = int(lua_tonumber(L, -1));
    lua_pop(L, 1);
    luaL_loadstring(L, "local t, k, v = ...; t[k] = v");
    int assign = lua_gettop(L);
    for (detail::TableInfo& t : c.tables) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, t.statics);
        int statics = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, statics)) {
            auto* p = static_cast<detail::Property*>(lua_touserdata(L, -1));
            lua_pop(L, 1);
            for (int i = 1; i <= size; ++i) {
                lua_rawgeti(L, palette, i);
                bool accepted = p->accepts(c, L, lua_gettop(L));
                lua_pop(L, 1);
                if (accepted) continue;
                ++out.calls;
                lua_pushvalue(L, assign);
                lua_rawgeti(L, LUA_REGISTRYINDEX, t.ref);
                lua_pushvalue(L, -3);
                lua_rawgeti(L, palette, i);
                std::string what = t.path + "." + p->name + " = value " + std::to_string(i) + ": ";
                if (lua_pcall(L, 3, 0, 0) == 0) {
                    out.problems.push_back(what + "accepted a refused value");
                } else {
                    std::string m = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
                    if (!registryText(m, p->name)) out.problems.push_back(what + "unexpected error: " + m);
                    lua_pop(L, 1);
                }
            }
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

}  // namespace

ProbeResult probeRegistry(ScriptState& state, int tuplesPerCount) {
    ProbeResult out;
    lua_State* L = state.L();
    Context& c = state.context();
    int top = lua_gettop(L);
    auto* live = engine::GameObject::Create("probe live");
    auto* deadObject = engine::GameObject::Create("probe dead");
    int palette = makePalette(state, live, deadObject);
    engine::Object::Destroy(deadObject);
    Rng rng;
    // Functions registered while probing (entries made on first use) are probed too.
    for (size_t i = 0; i < c.functions.size(); ++i) {
        probeFunction(c, L, *c.functions[i], palette, tuplesPerCount, rng, out);
    }
    probeStatics(c, L, palette, out);
    lua_settop(L, top);
    engine::Object::Destroy(live);
    return out;
}

}  // namespace moon::vellum
