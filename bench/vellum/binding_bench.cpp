// The registry's bound forms against the same work written by hand over the Lua C API:
// a static call with two numbers, an instance property get and set, pushing the same host
// object (identity lookup), and a host-to-script callback with one integer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>

#include "engine/log.h"
#include "vellum/registry.h"
#include "vellum/state.h"

namespace vellum = moon::vellum;

namespace {

// Measures what the binding layer adds by running each operation once through the registry and
// once through plain Lua C API calls. The call and property cases compile a Lua chunk that loops
// by itself and hand it to runChunk; the push and callback cases loop in C++. Every benchmark
// makes its own state, so no globals or registry entries carry over between them. The Lua chunks
// spell the loop count out as 1000, so a change to this constant must be made in their text too,
// or the items per second will be wrong.
constexpr int kLoop = 1000;

struct Point {
    int level = 0;
    static double add(double a, double b) { return a + b; }
};

std::unique_ptr<vellum::ScriptState> makeState() {
    // Turns console logging off before the state is created, so log output does not mix with the
    // benchmark's report.
    moon::engine::Log::setConsole(false);
    auto s = std::make_unique<vellum::ScriptState>();
    s->registry()
        .defineClass<Point>("Point")
        .constructor("New")
        .function("add", &Point::add)
        .variable("level", &Point::level);
    // Same signature as the std::function that BM_Callback asks for.
    s->registry().defineCallback<void(int)>("System.Action_int");
    return s;
}

void runChunk(lua_State* L, int chunk, benchmark::State& st) {
    for (auto _ : st) {
        // lua_pcall consumes the function, so it is fetched again for every iteration. If compile
        // returned LUA_NOREF, this pushes nil and the call fails, which ends the benchmark with an
        // error instead of timing nothing.
        lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
        if (lua_pcall(L, 0, 0, 0) != 0) {
            st.SkipWithError(lua_tostring(L, -1));
            break;
        }
    }
    st.SetItemsProcessed(st.iterations() * kLoop);
}

int compile(lua_State* L, const char* src) {
    if (luaL_loadstring(L, src) != 0) return LUA_NOREF;
    // luaL_ref pops the compiled chunk and returns the registry key that runChunk uses.
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

// ---- a static function with two numbers ------------------------------------------------------
// By hand, with the same argument rules as every registered function: the count first, then
// each argument's kind.
int handAdd(lua_State* L) {
    int n = lua_gettop(L);
    // luaL_error does not return; it unwinds to the enclosing lua_pcall.
    if (n != 2) return luaL_error(L, "no overload for method takes '%d' arguments", n);
    double a = luaL_checknumber(L, 1);
    double b = luaL_checknumber(L, 2);
    lua_pushnumber(L, a + b);
    return 1;
}

void BM_StaticCall(benchmark::State& st) {
    auto s = makeState();
    // Point.add is looked up once per chunk run and kept in a local, so the loop times the call
    // and not the table access. The baseline does the same with its global.
    int chunk = compile(s->L(), "local f, x = Point.add, 0 for i = 1, 1000 do x = f(i, 1) end");
    runChunk(s->L(), chunk, st);
}
void BM_StaticCall_Baseline(benchmark::State& st) {
    auto s = makeState();
    lua_register(s->L(), "handAdd", &handAdd);
    int chunk = compile(s->L(), "local f, x = handAdd, 0 for i = 1, 1000 do x = f(i, 1) end");
    runChunk(s->L(), chunk, st);
}

// ---- an instance property, get and set ------------------------------------------------------
int handIndex(lua_State* L) {
    // The userdata block holds a Point*, not a Point, so its address is a Point** and needs one
    // more dereference.
    auto* p = *static_cast<Point**>(lua_touserdata(L, 1));
    const char* k = lua_tostring(L, 2);
    if (k && std::strcmp(k, "level") == 0) {
        lua_pushnumber(L, p->level);
        return 1;
    }
    // No results, so an unknown key reads as nil in Lua.
    return 0;
}
int handNewIndex(lua_State* L) {
    auto* p = *static_cast<Point**>(lua_touserdata(L, 1));
    const char* k = lua_tostring(L, 2);
    // Lua hands over the userdata, the key and the value in that order; other keys are ignored.
    if (k && std::strcmp(k, "level") == 0) p->level = int(luaL_checknumber(L, 3));
    return 0;
}

void BM_Property(benchmark::State& st) {
    auto s = makeState();
    s->DoString("p = Point.New()", "bench");
    // One pass does a set and a get but counts as one item, here and in the baseline.
    int chunk = compile(s->L(), "local p, x = p, 0 for i = 1, 1000 do p.level = i; x = p.level end");
    runChunk(s->L(), chunk, st);
}
void BM_Property_Baseline(benchmark::State& st) {
    auto s = makeState();
    lua_State* L = s->L();
    static Point point;
    *static_cast<Point**>(lua_newuserdata(L, sizeof(Point*))) = &point;
    // Builds the metatable above the userdata. lua_setmetatable pops it again, which leaves the
    // userdata on top for lua_setglobal to name p.
    lua_newtable(L);
    lua_pushcfunction(L, &handIndex);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, &handNewIndex);
    lua_setfield(L, -2, "__newindex");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "p");
    int chunk = compile(L, "local p, x = p, 0 for i = 1, 1000 do p.level = i; x = p.level end");
    runChunk(L, chunk, st);
}

// ---- pushing the same host object (identity lookup) ------------------------------------------
void BM_PushIdentity(benchmark::State& st) {
    auto s = makeState();
    lua_State* L = s->L();
    static Point point;
    for (auto _ : st) {
        for (int i = 0; i < kLoop; ++i) {
            // The same address is pushed every time, and the pop keeps the stack from growing over
            // the loop.
            s->Push(&point);
            lua_pop(L, 1);
        }
    }
    st.SetItemsProcessed(st.iterations() * kLoop);
}
void BM_PushIdentity_Baseline(benchmark::State& st) {
    auto s = makeState();
    lua_State* L = s->L();
    static Point point;
    // The hand-written identity cache: a weak-valued table from address to userdata.
    lua_newtable(L);
    // This second table is the metatable; its __mode of "v" makes the cache's values weak, so an
    // entry does not keep its userdata alive.
    lua_newtable(L);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    int cache = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_rawgeti(L, LUA_REGISTRYINDEX, cache);
    lua_pushlightuserdata(L, &point);
    *static_cast<Point**>(lua_newuserdata(L, sizeof(Point*))) = &point;
    // Stores the userdata under the object's address and pops both, leaving the cache table for
    // the pop below.
    lua_rawset(L, -3);
    lua_pop(L, 1);
    for (auto _ : st) {
        for (int i = 0; i < kLoop; ++i) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, cache);
            lua_pushlightuserdata(L, &point);
            lua_rawget(L, -2);
            // Since the cache is weak, the entry is checked on every lookup and a miss is reported
            // as an error.
            if (lua_type(L, -1) != LUA_TUSERDATA) st.SkipWithError("cache miss");
            // Moves the userdata into the cache table's slot, so that one value is left, as after
            // a push.
            lua_replace(L, -2);
            lua_pop(L, 1);
        }
    }
    st.SetItemsProcessed(st.iterations() * kLoop);
}

// ---- a host-to-script callback with one integer ---------------------------------------------
void BM_Callback(benchmark::State& st) {
    auto s = makeState();
    s->DoString("total = 0; function onRecv(n) total = total + n end", "bench");
    lua_State* L = s->L();
    lua_getglobal(L, "onRecv");
    // cb is used after the function has been popped. Being declared after s, it is destroyed
    // before the state is closed.
    auto cb = s->To<std::function<void(int)>>(-1);
    lua_pop(L, 1);
    for (auto _ : st) {
        for (int i = 0; i < kLoop; ++i) cb(i);
    }
    st.SetItemsProcessed(st.iterations() * kLoop);
}
int handTraceback(lua_State* L) {
    // Level 1 starts the trace at the handler's caller, leaving out the handler itself.
    luaL_traceback(L, L, lua_tostring(L, 1), 1);
    return 1;
}
void BM_Callback_Baseline(benchmark::State& st) {
    auto s = makeState();
    s->DoString("total = 0; function onRecv(n) total = total + n end", "bench");
    lua_State* L = s->L();
    lua_pushcfunction(L, &handTraceback);
    int handler = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_getglobal(L, "onRecv");
    int fn = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : st) {
        for (int i = 0; i < kLoop; ++i) {
            int top = lua_gettop(L);
            lua_rawgeti(L, LUA_REGISTRYINDEX, handler);
            lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
            lua_pushnumber(L, i);
            // The handler's position is an absolute index: with top = 0 the handler is at 1, the
            // function at 2 and the argument at 3.
            if (lua_pcall(L, 1, 0, top + 1) != 0) st.SkipWithError("call failed");
            // Removes the handler, which lua_pcall leaves in place, and the error message if the
            // call failed.
            lua_settop(L, top);
        }
    }
    st.SetItemsProcessed(st.iterations() * kLoop);
}

BENCHMARK(BM_StaticCall);
BENCHMARK(BM_StaticCall_Baseline);
BENCHMARK(BM_Property);
BENCHMARK(BM_Property_Baseline);
BENCHMARK(BM_PushIdentity);
BENCHMARK(BM_PushIdentity_Baseline);
BENCHMARK(BM_Callback);
BENCHMARK(BM_Callback_Baseline);

}  // namespace

BENCHMARK_MAIN();
