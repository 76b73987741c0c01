// LZMA and LzmaHelper from scripts, through the real registry and the reflective lookup:
// overload choice of isCompress, array identity of DecompressBytes, SaveZip with a nil
// password, and an unzipFile task started, waited for and completed by a script.
#include <gtest/gtest.h>

#include "resources/bind/lzma_bind.h"
#include "resources/lzma_fixture.h"
#include "resources/zip_fixture.h"
#include "vellum/vellum_fixture.h"

using namespace moon::test;

// Runs scripts against the two classes registered for reflective lookup, with a temporary
// directory that scripts see as ROOT.
class LzmaScriptTest : public VellumTest {
protected:
    void SetUp() override {
        VellumTest::SetUp();
        char tmpl[] = "/tmp/moon-lzma-script-XXXXXX";
        root = mkdtemp(tmpl);
        // Registration comes before startLayer, so the classes are known by the time scripts run.
        state->Register([](moon::vellum::Registry& r) {
            r.defineReflected("LZMA", moon::resources::bindLzma);
            r.defineReflected("LzmaHelper", moon::resources::bindLzmaHelper);
        });
        startLayer();
        // Has to be read before the next line, which assigns both globals itself and would make
        // the check false in any test that ran it later.
        absentFromTree = eval<bool>("rawget(_G, 'LZMA') == nil and rawget(_G, 'LzmaHelper') == nil");
        run("LZMA = Vellum.GetType('LZMA') LzmaHelper = Vellum.GetType('LzmaHelper') ROOT = '" + root + "'");
    }
    void TearDown() override {
        VellumTest::TearDown();
        std::filesystem::remove_all(root);
    }
    std::string root;
    bool absentFromTree = false;
};

// Asking twice for a type gives the same object, and an unknown name gives nil instead of raising
// an error.
TEST_F(LzmaScriptTest, ReachedByReflectionOnly) {
    EXPECT_TRUE(absentFromTree);
    EXPECT_TRUE(eval<bool>("rawequal(LZMA, Vellum.GetType('LZMA')) and LZMA.SaveZip ~= nil"));
    EXPECT_TRUE(eval<bool>("Vellum.GetType('NoSuchClass') == nil"));
}

TEST_F(LzmaScriptTest, BuffersFilesAndTheSameArray) {
    writeBytes(root + "/plain.txt", std::string("hello from a script"));
    run("LZMA.CompressFileLZMA(ROOT .. '/plain.txt', ROOT .. '/p.lzma')"
        "LZMA.DecompressFileLZMA(ROOT .. '/p.lzma', ROOT .. '/back.txt')");
    EXPECT_EQ(readText(root + "/back.txt"), "hello from a script");
    EXPECT_TRUE(eval<bool>("LZMA.isCompress(ROOT .. '/p.lzma')"));            // a string is a file name
    EXPECT_FALSE(eval<bool>("LZMA.isCompress(LzmaHelper.Compress('abc'))"));  // an array is data
    // Compress output is not recognised by isCompress when passed as an array, as the line above
    // shows, and DecompressBytes then returns the very array it was given. Scripts may therefore
    // hold two names for one buffer, and a write through either shows in both.
    EXPECT_TRUE(eval<bool>("(function() local a = LzmaHelper.Compress('abc')"
                           " return rawequal(LZMA.DecompressBytes(a), a) end)()"));
    EXPECT_EQ(eval<std::string>("LZMA.DecompressString(LzmaHelper.Decompress(LzmaHelper.Compress('xyz')))"), "xyz");
    // Four bytes cannot hold even the five property bytes that open an .lzma stream. The Lua
    // string is accepted here where an array is expected.
    EXPECT_EQ(errorOf("LzmaHelper.Decompress('abcd')"), "input .lzma is too short");
    EXPECT_EQ(eval<int>("LzmaHelper.StreamDecompress(LzmaHelper.Compress('12345')).Length"), 5);
}

TEST_F(LzmaScriptTest, SaveZipAndAnUnzipFileTaskStartedByTheScript) {
    writeBytes(root + "/a.zip", rawZip({{"d/", ""}, {"d/one.txt", "1"}, {"two.txt", "2"}}));
    // SaveZip takes the archive's contents, not its path, so the script reads the file in binary
    // mode first.
    EXPECT_TRUE(eval<bool>("LZMA.SaveZip(ROOT .. '/now', (function() local f = io.open(ROOT .. '/a.zip', 'rb')"
                           " local s = f:read('*a') f:close() return s end)(), nil)"));
    EXPECT_EQ(readText(root + "/now/d/one.txt"), "1");

    // unzipFile just builds the task. The coroutine begins waiting before the task is started, so
    // the test also covers a waiter that is there first.
    run("progress = {} result = nil "
        "task = LZMA.unzipFile(ROOT .. '/a.zip', ROOT .. '/later', nil,"
        "  function(ok, err) result = tostring(ok) .. '|' .. err end,"
        "  function(name, current, total) progress[#progress + 1] = name .. ' ' .. current .. '/' .. total end)"
        "waited = false "
        "coroutine.start(function() coroutine.waitfor(task) waited = true end)");
    frame();
    EXPECT_FALSE(std::filesystem::exists(root + "/later"));  // nothing until the script starts it
    run("task:Start()");
    for (int i = 0; i < 5; ++i) frame();
    // Success passes an empty string as err, not nil; the callback's concatenation would raise on
    // nil.
    EXPECT_EQ(eval<std::string>("result"), "true|");
    // The total of 3 includes the directory entry "d/", which gets no progress call, and the last
    // file reports 2/3. Completion must be taken from the callback or isDone, not from current
    // reaching total.
    EXPECT_EQ(eval<std::string>("table.concat(progress, ',')"), "d/one.txt 1/3,two.txt 2/3");
    EXPECT_TRUE(eval<bool>("task.isDone and waited"));
    EXPECT_EQ(readText(root + "/later/two.txt"), "2");
}
