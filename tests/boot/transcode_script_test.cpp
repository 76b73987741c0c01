// The transcode runner from scripts, through the real registry: USINIT, Misc's entry points,
// Misc.INFO with its sprite descriptions as a list of dictionaries, the operation types.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "boot_fixture.h"
#include "support/astc_tool.h"
#include "support/bundle_writer.h"
#include "support/sample_objects.h"
#include "transcode/bundle_file.h"
#include "transcode/misc.h"
#include "transcode/usinit.h"

namespace {

namespace fs = std::filesystem;
namespace fx = moon::transcode::fixtures;
using moon::transcode::Misc;
using moon::transcode::USINIT;

// Builds a bundle in memory with one texture under id 1 and `sprites` sprite objects under ids 2
// and up, so the ids never clash. The caller must pass pixel data that fits the format and size,
// for example 4 bytes for the 2x2 texture in SetUp.
std::vector<uint8_t> bundleOf(int format, int w, int h, std::vector<uint8_t> data, int sprites) {
    fx::SerializedLayout s = fx::sampleFile(17, false, "2017.4.3f1");
    fx::TextureDesc t;
    t.format = format;
    t.width = w;
    t.height = h;
    t.data = std::move(data);
    fx::addTexture(s, 1, t);
    for (int i = 0; i < sprites; ++i) fx::addObject(s, 2 + i, 213, fx::spriteData(false));
    fx::FileSystemOptions o;
    o.blocks = fx::Packing::Lz4;
    return fx::buildFileSystemBundle({{"CAB-a", fx::buildSerializedFile(s)}}, o);
}

// Boots a client per test and gives it two bundles on disk plus the script globals M and ROOT. The
// runner's settings are class-wide and outlive a client, so they are reset on both sides of each
// test; otherwise a decoder installed by one test would still be there in the next.
class TranscodeScriptTest : public BootTest {
protected:
    void SetUp() override {
        BootTest::SetUp();
        Misc::reset();
        USINIT::reset();
        moon::transcode::US::BF::classwide() = {};
        boot();
        // The tests read these values back: four distinct bytes show that order is kept, and two
        // sprites give a list with indices 0 and 1.
        writeBytes(root + "/plain.bundle", bundleOf(34, 2, 2, {9, 8, 7, 6}, 2));
        // One ASTC block takes 16 bytes and here covers the whole 4x4 image.
        writeBytes(root + "/astc.bundle", bundleOf(48, 4, 4, std::vector<uint8_t>(16, 0), 0));
        // The path is pasted into a single-quoted Lua literal, so a root containing a quote or a
        // backslash would change or break the script.
        run("M = Engine.GameObject.New('runner'):AddComponent(Misc) ROOT = '" + root + "'");
    }
    void TearDown() override {
        Misc::reset();
        USINIT::reset();
        moon::transcode::US::BF::classwide() = {};
        BootTest::TearDown();
    }
};

TEST_F(TranscodeScriptTest, InfoCarriesTheSpriteDescriptionsAsAListOfDictionaries) {
    // The callback stores its arguments in globals because run and eval are separate chunks, which
    // cannot see each other's locals.
    run(R"(
        USINIT.init()
        CALLS = 0
        OK = M:read(ROOT .. '/plain.bundle', 'tag', nil, false, 4, function(err, tag, info)
            CALLS = CALLS + 1
            ERR, TAG, INFO = err, tag, info
        end)
    )");
    // read's return value only says that the job was accepted; the outcome arrives later through
    // the callback, hence the wait on CALLS.
    EXPECT_EQ(eval("return OK"), "true");
    ASSERT_TRUE(until("CALLS == 1"));
    EXPECT_EQ(eval("return ERR"), "nil");
    EXPECT_EQ(eval("return TAG"), "tag");
    EXPECT_EQ(eval("return INFO.a .. 'x' .. INFO.b .. ' ' .. tostring(INFO.flag) .. ' ' .. INFO.textureFormat"), "2x2 false 34");
    // Length 4, then the first byte 9 and the last byte 6 joined as text, give "4:96".
    EXPECT_EQ(eval("return INFO.bytes.Length .. ':' .. INFO.bytes[0] .. INFO.bytes[3]"), "4:96");
    // The list: count, index from 0, #, out of range.
    EXPECT_EQ(eval("return INFO.list.Count .. ' ' .. #INFO.list .. ' ' .. tostring(INFO.list)"), "2 2 List(2)");
    EXPECT_EQ(eval("return INFO.list == INFO.list and INFO.list[0] == INFO.list:get_Item(0)"), "true");
    EXPECT_EQ(eval("local ok, e = pcall(function() return INFO.list[2] end) return e:match('index 2 out of range') ~= nil"),
              "true");
    // A dictionary: lookup, missing keys, nesting.
    EXPECT_EQ(eval("return INFO.list[0]:get_Item('m_Name')"), "spr");
    EXPECT_EQ(eval("local d = INFO.list[1] return tostring(d:ContainsKey('m_Name')) .. tostring(d:ContainsKey('nope'))"),
              "truefalse");
    // A missing key gives false and nil here, while get_Item raises an error for the same key.
    EXPECT_EQ(eval("local found, v = INFO.list[0]:TryGetValue('nope') return tostring(found) .. tostring(v)"), "falsenil");
    EXPECT_EQ(eval("local ok, e = pcall(function() return INFO.list[0]:get_Item('nope') end) return e"),
              "The given key was not present in the dictionary.");
    EXPECT_EQ(eval("local r = INFO.list[0]:get_Item('m_Rect') return r:get_Item('x') + r:get_Item('height')"), "5");
    // The expected side is a lookup too, so this checks that get_Item and TryGetValue agree two
    // levels down, not a fixed value.
    EXPECT_EQ(eval("return INFO.list[0]:get_Item('m_Outer'):get_Item('m_Inner'):get_Item('a')"),
              eval("local _, v = INFO.list[0]:get_Item('m_Outer'):get_Item('m_Inner'):TryGetValue('a') return v"));
    // Iteration: a list's items, a dictionary's pairs in insertion order, keys and values.
    EXPECT_EQ(eval(R"(
        local n, e = 0, INFO.list:GetEnumerator()
        while e:MoveNext() do n = n + e.Current.Count end
        local first, d = nil, INFO.list[0]:GetEnumerator()
        d:MoveNext()
        first = d.Current.Key
        local keys = INFO.list[0].Keys
        return n == 2 * INFO.list[0].Count and first == 'm_Name' and keys[0] == 'm_Name'
            and INFO.list[0].Values[0] == 'spr' and keys.Count == INFO.list[0].Count and e.Current == nil)"),
              "true");
    // The record is one object, the same script value for every result.
    run("FIRST = INFO M:read(ROOT .. '/plain.bundle', 'again', nil, false, 4, function(err, tag, info) CALLS = CALLS + 1 INFO = info end)");
    ASSERT_TRUE(until("CALLS == 2"));
    // rawequal skips any __eq metamethod, so it holds only if both completions received the very
    // same Lua object.
    EXPECT_EQ(eval("return rawequal(FIRST, INFO)"), "true");
    // Scripts may make their own record and set every field; the list takes a list or nil.
    EXPECT_EQ(eval("local i = Misc.INFO.New() i.a = 3 i.list = INFO.list i.flag = true return i.a .. i.list.Count .. tostring(i.flag)"),
              "32true");
    EXPECT_EQ(eval("local ok, e = pcall(function() Misc.INFO.New().list = 5 end) return e"), "List expected, got number");
    EXPECT_EQ(eval("local ok, e = pcall(Misc.INFO.New, 1) return e"), "invalid arguments to ctor method: Misc.INFO.New");
    EXPECT_EQ(eval("return Misc.MAX_BUFF_SIZE"), "8388608");
}

// The decoders here are Lua functions, but decoding happens on a worker thread, which must not
// enter the Lua state. The refusal becomes the job's error and reaches the completion as err, and
// CALLED staying false shows that the function was never entered.
TEST_F(TranscodeScriptTest, ScriptMadeDecoderIsRefusedOnTheWorkerAndTheJobFails) {
    run(R"(
        CALLED = false
        local fail = function() CALLED = true end
        Misc.init(Misc.CREATE_FILE(nil), US.BF.STREAM_DECOMPRESS(nil), US.BF.STREAM_DECOMPRESS_SIZE(nil),
                  Misc.DEC(fail), Misc.DECH(fail))
        M:read(ROOT .. '/astc.bundle', 't', nil, false, 4, function(err) ERR = err end)
    )");
    ASSERT_TRUE(until("ERR ~= nil"));
    EXPECT_EQ(eval("return ERR"), "script state used off the main thread");
    EXPECT_EQ(eval("return CALLED"), "false");
    // The two decoder types refuse each other.
    EXPECT_EQ(eval("local ok, e = pcall(Misc.init, nil, nil, nil, Misc.DECH(print), nil) return e"),
              "Misc.DEC expected, got Misc.DECH");
}

TEST_F(TranscodeScriptTest, WithoutUsinitAstcFailsAndPassThroughWorks) {
    // A nil err would look the same as a callback that has not run yet, so success is stored as
    // 'ok' to give until something to wait for.
    run("M:read(ROOT .. '/astc.bundle', 'a', nil, false, 4, function(err) A = err or 'ok' end)");
    ASSERT_TRUE(until("A ~= nil"));
    EXPECT_NE(eval("return A"), "ok");
    run("M:read(ROOT .. '/plain.bundle', 'p', nil, false, 4, function(err) P = err or 'ok' end)");
    ASSERT_TRUE(until("P ~= nil"));
    EXPECT_EQ(eval("return P"), "ok");
    run("USINIT.init() USINIT.init() M:read(ROOT .. '/astc.bundle', 'b', nil, false, 4, function(err) B = err or 'ok' end)");
    ASSERT_TRUE(until("B ~= nil"));
    EXPECT_EQ(eval("return B"), "ok");
    // init ran twice above, yet only one build is counted, so repeated calls are harmless.
    EXPECT_EQ(USINIT::builds(), 1);
}

TEST_F(TranscodeScriptTest, FileReadsFromScripts) {
    write(root + "/f.txt", "hello");
    run(R"(
        M:readFile(ROOT .. '/f.txt', 'f', function(err, tag, bytes) FE, FT, FB = err, tag, bytes end)
    )");
    // Waits on the tag because FE stays nil when the read succeeds.
    ASSERT_TRUE(until("FT ~= nil"));
    // The parts are "nil", "f", 8388608 and "ho". Length is that of the whole buffer, equal to
    // Misc.MAX_BUFF_SIZE, and not the file's 5 bytes, so a script cannot take the file size from
    // it.
    EXPECT_EQ(eval("return tostring(FE) .. FT .. FB.Length .. string.char(FB[0], FB[4])"), "nilf8388608ho");
    run("M:readFileIntPtr(ROOT .. '/f.txt', 'p', function(e, t, p, n) PE, PN, PP = e, n, p end)");
    ASSERT_TRUE(until("PN ~= nil"));
    // Unlike readFile, this call passes the real byte count, 5 for "hello", next to the pointer.
    EXPECT_EQ(eval("return tostring(PE) .. PN .. type(PP)"), "nil5userdata");
    run("M:readFileIntPtr(ROOT .. '/none', 'p', function(e, t, p, n) ME, MN, MP = e, n, p end)");
    ASSERT_TRUE(until("ME ~= nil"));
    // A missing file still completes, with an error text and a count of 0.
    EXPECT_EQ(eval("return ME .. MN"), "not File.Exists0");
}

// A completion that raises is logged once; the runner is idle again and takes the next job.
TEST_F(TranscodeScriptTest, ARaisingCompletionIsLoggedAndTheRunnerGoesOn) {
    // CALLS is raised before the error is thrown, so the wait below can see that the completion
    // ran.
    run(R"(
        USINIT.init()
        CALLS = 0
        OK1 = M:read(ROOT .. '/plain.bundle', 'first', nil, false, 4, function() CALLS = CALLS + 1 error('completion boom') end)
    )");
    ASSERT_EQ(eval("return OK1"), "true");
    ASSERT_TRUE(until("CALLS == 1"));
    // Runs one more frame after the completion before the log is searched.
    frame();
    EXPECT_TRUE(logged("completion boom"));
    // Uses the same M, so a runner left busy by the raised error would refuse this job or never
    // finish it.
    run("OK2 = M:read(ROOT .. '/plain.bundle', 'second', nil, false, 4, function(err, tag) CALLS = CALLS + 1 TAG = tag end)");
    EXPECT_EQ(eval("return OK2"), "true");
    ASSERT_TRUE(until("CALLS == 2"));
    EXPECT_EQ(eval("return TAG"), "second");
}

}  // namespace
