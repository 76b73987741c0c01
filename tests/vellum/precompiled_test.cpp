// Chunks compiled with the host: the byte code stands in for its text only under the same name
// and text, refused byte code falls back to the text, and errors read as they do from the text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vellum/precompiled.h"

namespace {
using moon::vellum::PrecompiledChunk;

int appendDump(lua_State*, const void* p, size_t n, void* out) {
    static_cast<std::string*>(out)->append(static_cast<const char*>(p), n);
    return 0;
}

struct PrecompiledTest : ::testing::Test {
    lua_State* L = luaL_newstate();
    PrecompiledTest() { luaL_openlibs(L); }
    ~PrecompiledTest() override { lua_close(L); }

    std::string dump(const std::string& text, const char* name) {
        EXPECT_EQ(luaL_loadbuffer(L, text.data(), text.size(), name), 0);
        std::string code;
        lua_dump(L, &appendDump, &code);
        lua_pop(L, 1);
        return code;
    }
    // Loads text under name against `known` and runs it: its first result as a string, or the
    // load or run error.
    std::string run(const std::vector<PrecompiledChunk>& known, const std::string& text, const char* name) {
        const std::span<const PrecompiledChunk> lists[] = {known};
        if (moon::vellum::loadChunk(L, lists, text.data(), text.size(), name) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            std::string err = lua_tostring(L, -1);
            lua_pop(L, 1);
            return "error: " + err;
        }
        std::string out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "nil";
        lua_pop(L, 1);
        return out;
    }
};

// Byte code compiled from another text shows which of the two was loaded.
TEST_F(PrecompiledTest, ByteCodeStandsInOnlyForItsNameAndText) {
    const std::string text = "return 'from text'";
    const std::string code = dump("return 'from byte code'", "chunk");
    const std::vector<PrecompiledChunk> known = {{"chunk", text, code}};
    struct Case {
        std::string text;
        const char* name;
        std::string want;
    };
    const Case cases[] = {
        {text, "chunk", "from byte code"},
        {text, "other", "from text"},                            // another chunk name
        {"return 'from text' ", "chunk", "from text"},           // an edited copy: one byte longer
        {"return 'from texT'", "chunk", "from texT"},            // same length, other bytes
        {"return (", "chunk", "error: [string \"chunk\"]:1: unexpected symbol near '<eof>'"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(known, c.text, c.name), c.want) << c.text << " as " << c.name;
}

TEST_F(PrecompiledTest, RefusedByteCodeFallsBackToTheText) {
    const std::string text = "return 'from text'";
    std::string code = dump("return 'from byte code'", "chunk");
    std::string otherVariant = code, otherVersion = code;
    otherVariant[4] = char(otherVariant[4] ^ 0x08);  // the header's flags: another build of the VM
    otherVersion[3] = char(otherVersion[3] + 1);     // the format's version: another release
    // (Only refusals the VM makes from the header: its reader is not safe on damaged byte code,
    // which is why the host loads none but its own, built into it.)
    for (const std::string& bad : {otherVariant, otherVersion, std::string("\x1bLJ")}) {
        const std::vector<PrecompiledChunk> known = {{"chunk", text, bad}};
        EXPECT_EQ(run(known, text, "chunk"), "from text");
        EXPECT_EQ(lua_gettop(L), 0);
    }
    // No byte code at all (a build that could not run the compiler for its target).
    EXPECT_EQ(run({{"chunk", text, ""}}, text, "chunk"), "from text");
}

TEST_F(PrecompiledTest, ErrorsFromByteCodeReadAsFromTheText) {
    const std::string text = "local t = {}\n\nfunction t.f(x)\n  return x.y.z\nend\nreturn t.f\n";
    const std::string code = dump(text, "lib/module");
    auto failure = [&](const std::vector<PrecompiledChunk>& known) {
        const std::span<const PrecompiledChunk> lists[] = {known};
        EXPECT_EQ(moon::vellum::loadChunk(L, lists, text.data(), text.size(), "lib/module"), 0);
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0);
        lua_getglobal(L, "debug");
        lua_getfield(L, -1, "traceback");
        lua_remove(L, -2);
        lua_pushvalue(L, -2);
        lua_pushinteger(L, 1);
        EXPECT_NE(lua_pcall(L, 1, 0, -3), 0);
        std::string err = lua_tostring(L, -1);
        lua_pop(L, 2);
        return err;
    };
    const std::string fromText = failure({});
    // Line numbers and local names come with the byte code.
    EXPECT_NE(fromText.find("[string \"lib/module\"]:4: attempt to index local 'x' (a number value)"),
              std::string::npos)
        << fromText;
    EXPECT_NE(fromText.find("in function <[string \"lib/module\"]:3>"), std::string::npos) << fromText;
    EXPECT_EQ(failure({{"lib/module", text, code}}), fromText);
}

// The layer's library as a script tree holds it (installed from scripts/Vellum) is what the
// byte code was compiled from, so a boot with the shipped library never parses it.
TEST_F(PrecompiledTest, TheLayersLibraryIsBuiltIn) {
    const std::string root = std::string(MOON_SOURCE_DIR) + "/scripts/Vellum/";
    const std::pair<const char*, const char*> files[] = {{"Vellum.lua", "Vellum.lua"},
                                                         {"vellum/event", "vellum/event.lua"},
                                                         {"vellum/beat", "vellum/beat.lua"},
                                                         {"vellum/coroutine", "vellum/coroutine.lua"}};
    for (auto [name, file] : files) {
        std::ifstream in(root + file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        ASSERT_FALSE(text.empty()) << file;
        EXPECT_NE(moon::vellum::findPrecompiled(moon::vellum::layerChunks(), text, name), nullptr) << name;
    }
    size_t listed = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        listed += entry.path().extension() == ".lua";
    EXPECT_EQ(listed, std::size(files)) << "a file of the layer's library that is not compiled with the host";
}

}  // namespace
