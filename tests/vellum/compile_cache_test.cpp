// The kept byte code of script files: it stands in only for the same name and exact text, keeps
// debug information, survives a save and a new reader, and a damaged file costs a compile, not a
// wrong function or a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <lua.hpp>

#include "vellum/compile_cache.h"

namespace fs = std::filesystem;
using moon::vellum::CompileCache;

namespace {

struct CompileCacheTest : ::testing::Test {
    std::string dir;
    std::string path;
    lua_State* L = luaL_newstate();

    CompileCacheTest() {
        luaL_openlibs(L);
        char tmpl[] = "/tmp/moon-ccache-XXXXXX";
        dir = mkdtemp(tmpl);
        path = dir + "/.compiled-scripts";
    }
    ~CompileCacheTest() override {
        lua_close(L);
        fs::remove_all(dir);
    }

    // Loads text under name through the cache and runs it: its first result as a string, or the
    // load or run error (with the traceback's first two lines for a run error).
    std::string run(CompileCache& cache, const std::string& name, const std::string& text) {
        const int top = lua_gettop(L);
        std::string out;
        if (cache.load(L, name, text) != 0) {
            out = std::string("load error: ") + lua_tostring(L, -1);
        } else {
            lua_getglobal(L, "debug");
            lua_getfield(L, -1, "traceback");
            lua_remove(L, -2);
            lua_insert(L, -2);
            if (lua_pcall(L, 0, 1, -2) != 0)
                out = std::string("error: ") + lua_tostring(L, -1);
            else
                out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "nil";
        }
        lua_settop(L, top);
        return out;
    }
    std::string fileBytes() {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void setFileBytes(const std::string& bytes) { std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes; }
};

const std::string kAdd = "local a, b = 2, 3\nreturn tostring(a + b)\n";
const std::string kFails = "local t = nil\n\nlocal function f() return t.x end\nreturn f()\n";

TEST_F(CompileCacheTest, KeptByteCodeStandsInOnlyForItsNameAndExactText) {
    {
        CompileCache first(path);
        EXPECT_EQ(run(first, "m/add", kAdd), "5");
        EXPECT_EQ(run(first, "m/fails", kFails).substr(0, 40), "error: [string \"m/fails\"]:3: attempt to ");
        EXPECT_EQ(first.compiles(), 2u);
        EXPECT_EQ(first.hits(), 0u);
        std::string error;
        ASSERT_TRUE(first.save(&error)) << error;
        EXPECT_TRUE(first.save(&error));  // nothing new: the file is not written again
    }
    CompileCache second(path);
    EXPECT_EQ(second.entries(), 2u);
    // Same length, other bytes: the digest tells them apart.
    std::string sameLength = kAdd;
    sameLength[sameLength.find('3')] = '4';
    struct Case {
        std::string name, text, want;
        uint64_t hits;
    };
    const Case cases[] = {
        {"m/add", kAdd, "5", 1},
        {"m/add", sameLength, "6", 1},              // changed text: compiled afresh
        {"m/other", kAdd, "5", 1},                  // another name
        {"m/add", sameLength, "6", 2},              // the byte code compiled in this run
        {"m/add", kAdd + " ", "5", 2},              // one byte longer
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(second, c.name, c.text), c.want) << c.name;
        EXPECT_EQ(second.hits(), c.hits) << c.name << " " << c.text;
    }
    // A kept chunk fails as its text does: same chunk name, same line, same traceback.
    const uint64_t before = second.hits();
    CompileCache none(dir + "/missing/file");
    EXPECT_EQ(run(second, "m/fails", kFails), run(none, "m/fails", kFails));
    EXPECT_EQ(second.hits(), before + 1);

    // The save keeps the last text of each name, and a third reader loads it.
    ASSERT_TRUE(second.save());
    CompileCache third(path);
    EXPECT_EQ(third.entries(), 3u);  // m/add (its last text), m/fails, m/other
    EXPECT_EQ(run(third, "m/add", kAdd + " "), "5");
    EXPECT_EQ(run(third, "m/other", kAdd), "5");
    EXPECT_EQ(third.hits(), 2u);
    EXPECT_EQ(run(third, "m/add", kAdd), "5");
    EXPECT_EQ(third.hits(), 2u);
}

TEST_F(CompileCacheTest, ByteCodeAndBrokenTextAreLoadedAsTheyAreAndNeverKept) {
    CompileCache cache(path);
    EXPECT_EQ(run(cache, "broken", "return +"), "load error: [string \"broken\"]:1: unexpected symbol near '+'");
    ASSERT_EQ(luaL_loadbuffer(L, kAdd.data(), kAdd.size(), "pre"), 0);
    std::string code;
    lua_dump(
        L,
        [](lua_State*, const void* p, size_t n, void* out) {
            static_cast<std::string*>(out)->append(static_cast<const char*>(p), n);
            return 0;
        },
        &code);
    lua_pop(L, 1);
    EXPECT_EQ(run(cache, "pre", code), "5");
    EXPECT_EQ(cache.entries(), 0u);
    EXPECT_EQ(cache.compiles(), 0u);
    EXPECT_TRUE(cache.save());
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(CompileCacheTest, DamagedFilesCostACompileNeverAWrongFunction) {
    {
        CompileCache cache(path);
        run(cache, "a", kAdd);
        run(cache, "b", "return 'bee'");
        ASSERT_TRUE(cache.save());
    }
    const std::string sound = fileBytes();
    ASSERT_GT(sound.size(), 48u + 2 * 40u);
    const size_t codeStart = sound.size() - 20;  // inside the last entry's byte code
    struct Case {
        const char* what;
        std::string bytes;
    };
    auto flipped = [&](size_t at) {
        std::string b = sound;
        b[at] = char(b[at] ^ 0x5a);
        return b;
    };
    const Case cases[] = {
        {"empty", ""},
        {"header only", sound.substr(0, 48)},
        {"cut inside the table", sound.substr(0, 48 + 40 + 7)},
        {"cut inside the byte code", sound.substr(0, sound.size() - 3)},
        {"magic", flipped(0)},
        {"VM version", flipped(9)},
        {"entry count", flipped(36)},
        {"table", flipped(48 + 5)},
        {"byte code", flipped(codeStart)},
        {"garbage", std::string(4096, '\xff')},
    };
    for (const Case& c : cases) {
        setFileBytes(c.bytes);
        CompileCache cache(path);
        EXPECT_EQ(run(cache, "a", kAdd), "5") << c.what;
        EXPECT_EQ(run(cache, "b", "return 'bee'"), "bee") << c.what;
        EXPECT_EQ(cache.hits(), std::string(c.what) == "byte code" ? 1u : 0u) << c.what;
        // The next save puts a sound file back.
        ASSERT_TRUE(cache.save()) << c.what;
        CompileCache again(path);
        EXPECT_EQ(run(again, "a", kAdd), "5") << c.what;
        EXPECT_EQ(run(again, "b", "return 'bee'"), "bee") << c.what;
        EXPECT_EQ(again.hits(), 2u) << c.what;
    }
}

TEST_F(CompileCacheTest, SavingWithoutAFolderIsNoFailureAndAFailedSaveLeavesTheFile) {
    {
        CompileCache cache(dir + "/no-such-folder/.compiled-scripts");
        run(cache, "a", kAdd);
        std::string error;
        EXPECT_TRUE(cache.save(&error));
        EXPECT_EQ(error, "");
        EXPECT_FALSE(fs::exists(dir + "/no-such-folder"));
    }
    CompileCache cache(path);
    run(cache, "a", kAdd);
    ASSERT_TRUE(cache.save());
    // The file's place taken by a folder: the rename fails, the folder and the fresh entry stay.
    run(cache, "b", "return 'bee'");
    fs::remove(path);
    fs::create_directories(path + "/inside");
    std::string error;
    EXPECT_FALSE(cache.save(&error));
    EXPECT_NE(error.find("cannot write " + path), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(path + "/inside"));
    for (const auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().string(), path);  // no temp left
    fs::remove_all(path);
    EXPECT_TRUE(cache.save(&error)) << error;  // kept until a save succeeds
    CompileCache again(path);
    EXPECT_EQ(again.entries(), 2u);
}

TEST(CompileCacheDigest, TellsNearTextsApart) {
    const std::string base(100, 'a');
    std::vector<uint64_t> seen;
    for (size_t n = 0; n <= base.size(); ++n) seen.push_back(CompileCache::digest(base.data(), n));
    for (size_t i = 0; i < base.size(); ++i) {
        std::string t = base;
        t[i] = 'b';
        seen.push_back(CompileCache::digest(t.data(), t.size()));
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(CompileCache::digest(base.data(), 10), CompileCache::digest(std::string(10, 'a').data(), 10));
}

}  // namespace
