// Packaged assets from scripts, through the real registry: AndroidZip's operations and its
// require, the switch of the read hook, MiscRead handing packaged bundles to the runner.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "boot_fixture.h"
#include "engine/url_fetch.h"
#include "resources/android_helper.h"
#include "resources/android_zip.h"
#include "support/bundle_writer.h"
#include "support/sample_objects.h"
#include "transcode/bundle_file.h"
#include "transcode/misc.h"
#include "transcode/usinit.h"

namespace {

namespace fs = std::filesystem;
namespace fx = moon::transcode::fixtures;
using moon::resources::AndroidHelper;
using moon::resources::AndroidZip;
using moon::transcode::Misc;

// Builds a small bundle in memory: one serialized file, CAB-a, with a 2 by 2 texture under id 1
// and a sprite under id 2, packed in Lz4 blocks. The caller's bytes become the texture's data, so
// a test can tell from a result which bundle it came from: a.bundle carries 1, 2, 3, 4 and
// b.bundle four 9s.
std::vector<uint8_t> bundleOf(std::vector<uint8_t> data) {
    fx::SerializedLayout s = fx::sampleFile(17, false, "2017.4.3f1");
    fx::TextureDesc t;
    t.format = 34;
    t.width = 2;
    t.height = 2;
    t.data = std::move(data);
    fx::addTexture(s, 1, t);
    fx::addObject(s, 2, 213, fx::spriteData(false));
    fx::FileSystemOptions o;
    o.blocks = fx::Packing::Lz4;
    return fx::buildFileSystemBundle({{"CAB-a", fx::buildSerializedFile(s)}}, o);
}

// Static state of AndroidZip, AndroidHelper and Misc is reset on both sides of a test, so that no
// callback or runner state passes from one test to the next. The resets come before boot(), and
// the scripts run after it because they need its state.
class PackagedScriptTest : public BootTest {
protected:
    void SetUp() override {
        BootTest::SetUp();
        AndroidZip::reset();
        AndroidHelper::reset();
        Misc::reset();
        moon::engine::UrlFetch::resetFetchCounts();
        boot();
        writeBytes(streaming + "/data/a.bundle", bundleOf({1, 2, 3, 4}));
        writeBytes(streaming + "/data/b.bundle", bundleOf({9, 9, 9, 9}));
        // The module leaves traces in globals: RUNS counts its executions and CHUNK keeps the name
        // it was loaded under. It returns nothing and stores its own table in package.loaded, so
        // require has to answer from there.
        write(streaming + "/ui/main.lua", "RUNS = (RUNS or 0) + 1 CHUNK = debug.getinfo(1, 'S').source "
                                          "package.loaded['ui.main'] = { name = 'main module' }");
        // M is the runner component that the MiscRead tests pass as first argument.
        run("M = Engine.GameObject.New('runner'):AddComponent(Misc) STREAMING = '" + streaming + "'");
    }
    void TearDown() override {
        AndroidZip::reset();
        AndroidHelper::reset();
        Misc::reset();
        BootTest::TearDown();
    }
};

TEST_F(PackagedScriptTest, RequireRunsAPackagedModuleOnceUnderItsLastName) {
    EXPECT_EQ(eval("return AndroidZip.require('ui.main').name"), "main module");
    EXPECT_EQ(eval("return AndroidZip.require('ui.main').name"), "main module");
    EXPECT_EQ(eval("return RUNS .. ' ' .. CHUNK"), "1 main");
    // The second require was answered from package.loaded: it neither ran the chunk again (RUNS is
    // 1) nor fetched the file again.
    EXPECT_EQ(moon::engine::UrlFetch::fetchCount(streaming + "/ui/main.lua"), 1);
    // Dots in the module name turn into slashes in the path, and the error names both forms.
    EXPECT_EQ(eval("local ok, e = pcall(AndroidZip.require, 'no.such') return tostring(ok) .. ' ' .. e"),
              "false AndroidZip.require: cannot read no/such.lua for module no.such");
}

TEST_F(PackagedScriptTest, ZipOperationsFromScripts) {
    EXPECT_EQ(eval("return AndroidZip.getFileLength('ui/main.lua') == #AndroidZip.loadZipFile('ui/main.lua', true)"), "true");
    // With false the answer is a byte array whose Length is the array's size, not the file's: the
    // script is far shorter than 5120 bytes. The real length has to come from getFileLength.
    EXPECT_EQ(eval("return AndroidZip.loadZipFile('ui/main.lua', false).Length"), "5120");
    EXPECT_EQ(eval("return tostring(AndroidZip.loadZipFile('none', false))"), "nil");
    EXPECT_EQ(eval("AndroidZip.support = true return tostring(AndroidZip.support)"), "true");
    EXPECT_EQ(eval("return tostring(AndroidZip.hasZipFile('ui/main.lua'))"), "false");  // no setup yet
    // unzip needs a callback and changes nothing without one.
    EXPECT_EQ(eval("local z = Engine.GameObject.New('z'):AddComponent(AndroidZip) "
                   "local ok, e = pcall(z.unzip, z, 'ui/main.lua', false, '', nil) return e"),
              "AndroidZip.unzip: a callback is needed");
    // A successful unzip passes an empty string as the error, not nil, and the same oversized
    // array as loadZipFile.
    run("Z = Engine.GameObject.New('z2'):AddComponent(AndroidZip) "
        "Z:unzip('ui/main.lua', false, '', function(name, err, data) N, E, D = name, err, data end)");
    ASSERT_TRUE(until("N ~= nil"));
    EXPECT_EQ(eval("return N .. '|' .. E .. '|' .. D.Length"), "ui/main.lua||5120");
}

TEST_F(PackagedScriptTest, HookSwitchReadsThroughTheScriptsLocationCallback) {
    write(persistent + "/plain/game.lua", "return 'plain file'");
    write(streaming + "/packed/game2.lua", "return 'packaged'");
    // The callback answers with two values: its return says where to read (1 a plain file, 2 a
    // packaged one), and proxyLuaFilePath, set before returning, says which file. The plain path
    // is absolute, the packaged one relative to the streaming folder.
    run(R"(
        ASKED = {}
        AndroidHelper.ReadFileTypeProxy = function(name)
            table.insert(ASKED, name)
            if name == 'game.lua' then AndroidHelper.proxyLuaFilePath = ')" + persistent + R"(/plain/game.lua' return 1 end
            if name == 'game2.lua' then AndroidHelper.proxyLuaFilePath = 'packed/game2.lua' return 2 end
            AndroidHelper.proxyLuaFilePath = 'missing.lua'
            return 2
        end
        AndroidHelper.init()
    )");
    EXPECT_EQ(eval("return require('game')"), "plain file");
    EXPECT_EQ(eval("return require('game2')"), "packaged");
    EXPECT_EQ(eval("return tostring(pcall(require, 'nothing'))"), "false");
    // The callback sees the name with .lua added, and one require asks it once: a repeated
    // question would shift the later names.
    EXPECT_EQ(eval("return ASKED[1] .. ',' .. ASKED[2] .. ',' .. ASKED[3]"), "game.lua,game2.lua,nothing.lua");
    // The second result is the file's own length: return 'packaged' has 17 characters.
    EXPECT_EQ(eval("local b, n = AndroidHelper.proxyLuaReadFile('game2.lua') return n"), "17");
    // For 'x' the callback names missing.lua, which does not exist; the reader then gives nil and
    // 0 and raises nothing.
    EXPECT_EQ(eval("local b, n = AndroidHelper.proxyLuaReadFile('x') return tostring(b) .. n"), "nil0");
    // The empty creator answers 0: no file for any name.
    EXPECT_EQ(eval("AndroidHelper.ReadFileTypeProxy = AndroidHelper.READ_FILE_TYPE_PROXY(nil) "
                   "local b, n = AndroidHelper.proxyLuaReadFile('game') return tostring(b) .. n"),
              "nil0");
}

TEST_F(PackagedScriptTest, MiscReadTranscodesAPackagedBundle) {
    run("AndroidHelper.MiscRead(M, 'data/a.bundle', false, 'tag-a', nil, false, 4, "
        "function(err, tag, info) E, T, I = err, tag, info DONE = true end)");
    ASSERT_TRUE(until("DONE == true"));
    // The pieces are nil for no error, the tag, bytes 1 and 4 of the texture, and a list of one.
    EXPECT_EQ(eval("return tostring(E) .. T .. I.bytes[0] .. I.bytes[3] .. I.list.Count"), "niltag-a141");
    EXPECT_EQ(eval("return AndroidHelper.android.gameObject.name"), "AndroidZip");

    // A missing bundle: the packaged read's error.
    run("DONE = nil AndroidHelper.MiscRead(M, 'data/none.bundle', false, 'tag-n', nil, false, 4, "
        "function(err, tag, info) E, T, I = err, tag, info DONE = true end)");
    // DONE was cleared before this read; left true from the first one, it would end the wait at
    // once.
    ASSERT_TRUE(until("DONE == true"));
    EXPECT_EQ(eval("return E .. T .. tostring(I)"), "errortag-nnil");
}

TEST_F(PackagedScriptTest, MiscReadReportsABusyRunner) {
    // The runner's slot is taken (a result waiting) when the packaged read comes in.
    Misc::state().state.publish(Misc::kReadFileIntPtrDone);
    run("AndroidHelper.MiscRead(M, 'data/a.bundle', false, 'tag-b', nil, false, 4, "
        "function(err, tag, info) E, T, I = err, tag, info DONE = true end)");
    // The runner's tick would deliver that result: its component is switched off meanwhile.
    run("M.enabled = false");
    ASSERT_TRUE(until("DONE == true"));
    // The error quotes the state it found, the tag still comes back, and there is no info.
    EXPECT_EQ(eval("return E .. '|' .. T .. '|' .. tostring(I)"), "[MISC READ ERROR] state:8|tag-b|nil");
    // The published state has no real result behind it, so it is withdrawn before teardown.
    Misc::state().state.publish(Misc::kIdle);
}

TEST_F(PackagedScriptTest, ASecondPackagedReadWhileTheFirstBundleTranscodes) {
    run("AndroidHelper.MiscRead(M, 'data/a.bundle', false, 'first', nil, false, 4, "
        "function(err, tag, info) E, I = err, info DONE = true end)");
    // Once the transcode has the bundle, the next packaged read refills the same pool array.
    for (int i = 0; i < 3000 && Misc::state().state.read() == 0; ++i) {
        // The sleep gives the transcode real time between frames; the loop gives up after 3000
        // rounds, and the assertion below then stops the test.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        frame();
    }
    ASSERT_NE(Misc::state().state.read(), 0);
    run("AndroidHelper.android:unzip('data/b.bundle', false, '', function(n, e, d) B = d end)");
    ASSERT_TRUE(until("DONE == true and B ~= nil"));
    // The first result still holds 1 and 4. Any 9 here would mean that the second read had
    // overwritten bytes the transcode was using.
    EXPECT_EQ(eval("return tostring(E) .. I.bytes[0] .. I.bytes[3]"), "nil14");
}

}  // namespace
