// "pb" throughput from LuaJIT: a typical scene message, a 1 MiB batch and a small message,
// each against plain Lua code doing the same varint work (bench/modules/pb_bench.lua).
#include <benchmark/benchmark.h>
#include <lua.hpp>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "modules/modules.h"

namespace {

// Owns one Lua state with the benchmark script loaded, plus the three message sizes the script
// reports. After a failed construction `error` is non-empty and the sizes stay 0, so check `error`
// before using the state.
struct Fixture {
    Fixture();
    ~Fixture() {
        // L is still null when the schema did not compile, because the constructor returns before
        // creating the state.
        if (L) lua_close(L);
    }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    lua_State* L = nullptr;
    std::string error;
    size_t sceneBytes = 0, bigBytes = 0, smallBytes = 0;
};

// Has protoc write a serialized descriptor set to a temporary file, reads it back as raw bytes and
// removes the file. A non-zero exit yields an empty string, which the Fixture constructor takes as
// failure.
std::string compileSchema() {
    namespace fs = std::filesystem;
    const std::string dir = std::string(MOON_SOURCE_DIR) + "/bench/modules";
    // The process id in the name keeps two simultaneous runs from overwriting each other's output.
    const fs::path out = fs::temp_directory_path() / ("moon-pb-bench-" + std::to_string(::getpid()) + ".pb");
    const std::string cmd = std::string("'") + MOON_PROTOC + "' -I'" + dir + "' -o'" + out.string() + "' bench.proto";
    if (std::system(cmd.c_str()) != 0) return {};
    std::ifstream in(out, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    fs::remove(out);
    return bytes;
}

Fixture::Fixture() {
    Fixture& f = *this;
    const std::string schema = compileSchema();
    if (schema.empty()) {
        f.error = "protoc could not compile bench.proto";
        return;
    }
    f.L = luaL_newstate();
    luaL_openlibs(f.L);
    // An entry in package.preload lets require("pb") find the linked-in module without searching
    // for a file on disk.
    lua_getglobal(f.L, "package");
    lua_getfield(f.L, -1, "preload");
    lua_pushcfunction(f.L, luaopen_pb);
    lua_setfield(f.L, -2, "pb");
    lua_settop(f.L, 0);
    const std::string script = std::string(MOON_SOURCE_DIR) + "/bench/modules/pb_bench.lua";
    if (luaL_loadfile(f.L, script.c_str()) != 0 || lua_pcall(f.L, 0, 1, 0) != 0) {
        f.error = lua_tostring(f.L, -1);
        return;
    }
    // lua_setfield pops the table the script returned; the registry keeps it from being collected,
    // and runLua looks it up there.
    lua_setfield(f.L, LUA_REGISTRYINDEX, "pb_bench");
    lua_getfield(f.L, LUA_REGISTRYINDEX, "pb_bench");
    lua_getfield(f.L, -1, "setup");
    lua_pushlstring(f.L, schema.data(), schema.size());
    if (lua_pcall(f.L, 1, 3, 0) != 0) {
        f.error = lua_tostring(f.L, -1);
        return;
    }
    // setup returned three values, so the scene size lies deepest at -3 and the small size on top
    // at -1.
    f.sceneBytes = static_cast<size_t>(lua_tointeger(f.L, -3));
    f.bigBytes = static_cast<size_t>(lua_tointeger(f.L, -2));
    f.smallBytes = static_cast<size_t>(lua_tointeger(f.L, -1));
    lua_settop(f.L, 0);
}

Fixture& fixture() {
    // Built on the first call and shared by the benchmarks below, so protoc and setup run once,
    // before any timed loop starts.
    static Fixture f;
    return f;
}

// Runs the Lua function `name` of pb_bench.lua with a batch count per iteration.
void runLua(benchmark::State& state, const char* name, int batch, size_t bytesPerMessage) {
    Fixture& f = fixture();
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    lua_getfield(f.L, LUA_REGISTRYINDEX, "pb_bench");
    lua_getfield(f.L, -1, "reset");
    if (lua_pcall(f.L, 0, 0, 0) != 0) {
        state.SkipWithError(lua_tostring(f.L, -1));
        lua_settop(f.L, 0);
        return;
    }
    lua_getfield(f.L, -1, name);
    const int fn = lua_gettop(f.L);
    for (auto _ : state) {
        // lua_pcall removes the function it calls, so a copy is pushed each time while the
        // original stays at index fn, which is 2, just above the module table.
        lua_pushvalue(f.L, fn);
        lua_pushinteger(f.L, batch);
        if (lua_pcall(f.L, 1, 0, 0) != 0) {
            state.SkipWithError(lua_tostring(f.L, -1));
            break;
        }
    }
    lua_settop(f.L, 0);
    // One iteration handles `batch` messages: 50 iterations at batch 1000 count as 50,000 items,
    // and the byte total is that number times bytesPerMessage.
    state.SetItemsProcessed(state.iterations() * batch);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * batch * bytesPerMessage));
}

// A benchmark and its baseline pass the same batch and size, so their rates compare directly.
void BM_PbDecode(benchmark::State& s) { runLua(s, "decode", 1000, fixture().sceneBytes); }
void BM_PbDecode_Baseline(benchmark::State& s) { runLua(s, "decodeBaseline", 1000, fixture().sceneBytes); }
void BM_PbEncode(benchmark::State& s) { runLua(s, "encode", 1000, fixture().sceneBytes); }
void BM_PbEncode_Baseline(benchmark::State& s) { runLua(s, "encodeBaseline", 1000, fixture().sceneBytes); }
void BM_PbDecode1MiB(benchmark::State& s) { runLua(s, "decodeBig", 1, fixture().bigBytes); }
void BM_PbDecode1MiB_Baseline(benchmark::State& s) { runLua(s, "decodeBigBaseline", 1, fixture().bigBytes); }
void BM_PbDecodeSmall(benchmark::State& s) { runLua(s, "decodeSmall", 10000, fixture().smallBytes); }
void BM_PbDecodeSmall_Baseline(benchmark::State& s) { runLua(s, "decodeSmallBaseline", 10000, fixture().smallBytes); }
void BM_PbEncodeSmall(benchmark::State& s) { runLua(s, "encodeSmall", 10000, fixture().smallBytes); }
void BM_PbEncodeSmall_Baseline(benchmark::State& s) { runLua(s, "encodeSmallBaseline", 10000, fixture().smallBytes); }

}  // namespace

BENCHMARK(BM_PbDecode);
BENCHMARK(BM_PbDecode_Baseline);
BENCHMARK(BM_PbEncode);
BENCHMARK(BM_PbEncode_Baseline);
BENCHMARK(BM_PbDecode1MiB);
BENCHMARK(BM_PbDecode1MiB_Baseline);
BENCHMARK(BM_PbDecodeSmall);
BENCHMARK(BM_PbDecodeSmall_Baseline);
BENCHMARK(BM_PbEncodeSmall);
BENCHMARK(BM_PbEncodeSmall_Baseline);

BENCHMARK_MAIN();
