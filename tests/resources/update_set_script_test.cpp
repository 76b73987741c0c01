// UpdateSet from scripts through the registry: New(name), stage with a string and with a byte
// array, stageFile, commit refusals as script errors, abort, previous() as a class function
// and on a set, and rollback().
#include <filesystem>
#include <fstream>

#include "engine/application.h"
#include "resources/bind/file_utils_bind.h"
#include "resources/bind/update_set_bind.h"
#include "resources/file_digest.h"
#include "resources/update_trash.h"
#include "vellum/vellum_fixture.h"

namespace fs = std::filesystem;


namespace {

// Each test works in its own temporary save directory, holding a live Main.lua with "old" and a
// download.bin that plays a fetched file. The scripts do the staging, commit and rollback, while
// the C++ side checks the files on disk.
class UpdateSetScriptTest : public VellumTest {
protected:
    void SetUp() override {
        VellumTest::SetUp();
        char tmpl[] = "/tmp/moon-update-script-XXXXXX";
        root = mkdtemp(tmpl);
        // Scripts pass UpdateSet.New only a name, so this path is what puts their sets below root
        // instead of in a real save directory.
        moon::engine::Application::setPersistentDataPath(root);
        fs::create_directories(root + "/src/Lua");
        std::ofstream(root + "/src/Lua/Main.lua") << "old";
        std::ofstream(root + "/download.bin") << "downloaded";
        state->Register([](moon::vellum::Registry& r) {
            moon::resources::bindFileUtils(r);
            moon::resources::bindUpdateSet(r);
            // A host byte array, as a fetch's bytes reach a script.
            r.defineModule("Test").function("bytes", [](const std::string& s) {
                return std::make_shared<std::vector<uint8_t>>(s.begin(), s.end());
            });
        });
        startLayer();
        // The digests are computed here and handed over as globals, so that the scripts can build
        // manifests by joining strings.
        run("ROOT = '" + root + "' NEW = '" + sha("new") + "' DL = '" + sha("downloaded") + "'");
    }
    void TearDown() override {
        VellumTest::TearDown();
        moon::resources::waitForTrash();  // the trash worker may still be deleting below root
        fs::remove_all(root);
    }
    static std::string sha(const std::string& s) {
        return moon::resources::digestBytes({reinterpret_cast<const uint8_t*>(s.data()), s.size()},
                                            moon::resources::DigestKind::Sha256);
    }
    // A missing file reads as an empty string, the same as an empty one, so absence has to be
    // checked with fs::exists.
    std::string read(const std::string& rel) {
        std::ifstream in(root + "/" + rel);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string root;
};

TEST_F(UpdateSetScriptTest, StageCommitAndRollBackFromAScript) {
    run("set = UpdateSet.New('script-set')"
        "set:stage('src/Lua/Main.lua', 'new')"
        "set:stageFile('src/Lua/extra/Dl.lua', ROOT .. '/download.bin')");
    EXPECT_EQ(eval<std::string>("set.name"), "script-set");
    EXPECT_FALSE(eval<bool>("UpdateSet.previous()"));
    // A wrong size is a script error naming the file; nothing live changed.
    std::string err = errorOf("set:commit(NEW .. ' 4 src/Lua/Main.lua\\n' .. DL .. ' 10 src/Lua/extra/Dl.lua')");
    EXPECT_NE(err.find("'src/Lua/Main.lua' has 3 bytes, the manifest says 4"), std::string::npos) << err;
    EXPECT_EQ(read("src/Lua/Main.lua"), "old");
    EXPECT_NE(errorOf("set:stage('../outside.lua', 'x')").find("lies outside the save directory"), std::string::npos);
    EXPECT_NE(errorOf("UpdateSet.New('a/b')").find("must be 1 to 64 letters"), std::string::npos);

    // The same set object commits once the size is corrected, because the refused commit left its
    // staged files in place.
    run("set:commit(NEW .. ' 3 src/Lua/Main.lua\\n' .. DL .. ' 10 src/Lua/extra/Dl.lua\\n')");
    EXPECT_EQ(read("src/Lua/Main.lua"), "new");
    EXPECT_EQ(read("src/Lua/extra/Dl.lua"), "downloaded");
    EXPECT_TRUE(eval<bool>("UpdateSet.previous() and set:previous()"));
    EXPECT_TRUE(eval<bool>("UpdateSet.rollback()"));
    EXPECT_EQ(read("src/Lua/Main.lua"), "old");
    // Main.lua is restored from the kept copy, but Dl.lua did not exist before the commit, so
    // undoing the set means deleting it.
    EXPECT_FALSE(fs::exists(root + "/src/Lua/extra/Dl.lua"));
    // Only one previous set is kept and the first rollback used it up, so both calls give false.
    EXPECT_FALSE(eval<bool>("UpdateSet.rollback() or UpdateSet.previous()"));
}

TEST_F(UpdateSetScriptTest, ByteArraysStageAndAbortDropsTheSet) {
    run("bytes = Test.bytes('from an array')"
        "other = UpdateSet.New('other')"
        "other:stage('src/Lua/Main.lua', bytes)");
    std::ifstream staged(root + "/.update-sets/staging/other/src/Lua/Main.lua");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(staged), {}), "from an array");
    run("other:abort()");
    EXPECT_FALSE(fs::exists(root + "/.update-sets/staging/other"));
    // The object outlives its abort, but with its staging folder gone a commit has nothing to work
    // on and raises.
    EXPECT_NE(errorOf("other:commit('')").find("nothing is staged"), std::string::npos);
    EXPECT_EQ(read("src/Lua/Main.lua"), "old");
}

}  // namespace
