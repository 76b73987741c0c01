// Any bytes as the file of kept byte code: reading it, loading chunks through it and saving it
// never crash, and every chunk loaded through it is the function its text gives.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <lua.hpp>

#include "vellum/compile_cache.h"

namespace {

const std::string& cachePath() {
    static const std::string path = [] {
        std::string p = "/tmp/moon-compile-cache-fuzz-" + std::to_string(::getpid());
        std::atexit([] { std::remove(cachePath().c_str()); });
        return p;
    }();
    return path;
}

// The chunks of the seed file (corpus/compile_cache), each with the value it returns.
struct Chunk {
    const char* name;
    const char* text;
    const char* value;
};
constexpr Chunk kChunks[] = {
    {"a", "return 'first'", "first"},
    {"b", "local t = {1, 2, 3}\nreturn 'second' .. #t", "second3"},
    {"m/c", "return (function(x) return x .. 'rd' end)('thi')", "third"},
};

void loadAll(lua_State* L, moon::vellum::CompileCache& cache) {
    for (const Chunk& c : kChunks) {
        if (cache.load(L, c.name, c.text) != 0 || lua_pcall(L, 0, 1, 0) != 0) std::abort();
        const char* got = lua_tostring(L, -1);
        if (!got || std::string(got) != c.value) std::abort();  // a wrong function was loaded
        lua_pop(L, 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = cachePath();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    {
        moon::vellum::CompileCache cache(path);
        loadAll(L, cache);
        if (!cache.save()) std::abort();
    }
    {
        // What the save wrote is sound: every chunk loads from it.
        moon::vellum::CompileCache again(path);
        loadAll(L, again);
        if (again.hits() != std::size(kChunks)) std::abort();
    }
    lua_close(L);
    return 0;
}
