// UpdateSet on a real directory: a set switched in whole and rolled back, every kind of
// manifest mismatch refused with nothing live changed, hostile paths and links refused, free
// space checked before writing, commits added to a kept previous set, and the boot guard.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

#include "engine/log.h"
#include "resources/file_digest.h"
#include "resources/update_guard.h"
#include "resources/update_set.h"
#include "resources/update_store.h"
#include "resources/update_trash.h"

using namespace moon::resources;
namespace fs = std::filesystem;

namespace {

// The span only views the string. A temporary made from a literal lives to the end of the full
// call, so passing one straight to stage or digestBytes works, but keeping the span in a variable
// would leave it dangling.
std::span<const uint8_t> bytesOf(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

std::string sha(const std::string& s) { return digestBytes(bytesOf(s), DigestKind::Sha256); }

// One manifest line, "<digest> <size> <path>", with digest and size both taken from content, so it
// matches a file staged with the same content. "main v2" gives size 7.
std::string line(const std::string& path, const std::string& content) {
    return sha(content) + " " + std::to_string(content.size()) + " " + path + "\n";
}

// Gives each test a temporary root with three live files at "v1", and collects the log lines in
// logs. Tests stage and commit against this tree and compare it with a snapshot from live().
class UpdateSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/moon-update-XXXXXX";
        root = mkdtemp(tmpl);
        // These objects are shared by the whole process, so a hook or an unfinished boot from an
        // earlier test would otherwise carry over into this one.
        UpdateSet::classwide() = {};
        UpdateGuard::classwide() = {};
        moon::engine::Log::setConsole(false);
        listener = moon::engine::Log::addListener(
            [this](std::string_view text, std::string_view, moon::engine::LogKind) { logs.emplace_back(text); });
        // The tree as the last update left it.
        write("src/Lua/Main.lua", "main v1");
        write("src/Lua/game/A.lua", "a v1");
        write("src/Vellum/Lua/event.lua", "event v1");
    }
    void TearDown() override {
        // The trash worker deletes below root in the background, so it has to finish before
        // remove_all walks the same tree.
        waitForTrash();
        // The listener captures this, so it must be gone before the fixture is destroyed.
        moon::engine::Log::removeListener(listener);
        // Also drops a freeSpace hook that captured a test's local variable, which no longer
        // exists by now.
        UpdateSet::classwide() = {};
        fs::remove_all(root);
    }
    void write(const std::string& rel, const std::string& content) {
        fs::create_directories(fs::path(root + "/" + rel).parent_path());
        std::ofstream(root + "/" + rel, std::ios::binary) << content;
    }
    // "<absent>" keeps a missing file apart from an empty one in comparisons.
    std::string read(const std::string& rel) {
        std::ifstream in(root + "/" + rel, std::ios::binary);
        if (!in) return "<absent>";
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Maps each regular file outside .update-sets to its content, so comparing two snapshots shows
    // added, removed and changed files alike. Directories are left out: an empty folder left
    // behind would not show.
    std::map<std::string, std::string> live() {
        std::map<std::string, std::string> out;
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
            std::string rel = fs::relative(it->path(), root).string();
            if (rel == ".update-sets") it.disable_recursion_pending();  // the trash empties meanwhile
            if (rel.rfind(".update-sets", 0) == 0 || !it->is_regular_file()) continue;
            out[rel] = read(rel);
        }
        return out;
    }
    // Returns the text of the exception f throws, or "<accepted>" if it throws none, so a test can
    // check for a refusal and its wording in one expression.
    std::string refusal(const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "<accepted>";
    }
    // A set of two replaced files and one new file in a new folder.
    std::string stageNewSet(UpdateSet& set) {
        // Returns the matching manifest without committing. Undoing this set takes both kinds of
        // work: restoring Main.lua and A.lua, and deleting B.lua.
        set.stage("src/Lua/Main.lua", bytesOf("main v2"));
        set.stage("src/Lua/game/A.lua", bytesOf("a v2"));
        set.stage("src/Lua/game/extra/B.lua", bytesOf("b v2"));
        return line("src/Lua/Main.lua", "main v2") + line("src/Lua/game/A.lua", "a v2") +
               line("src/Lua/game/extra/B.lua", "b v2");
    }
    std::string root;
    int listener = 0;
    std::vector<std::string> logs;
};

TEST_F(UpdateSetTest, CommitSwitchesTheWholeSetAndRollbackPutsTheOldOneBack) {
    auto before = live();
    UpdateSet set("hotfix", root);
    std::string manifest = stageNewSet(set);
    EXPECT_EQ(read("src/Lua/Main.lua"), "main v1");  // staging leaves the live tree alone
    set.commit(manifest);
    EXPECT_EQ(read("src/Lua/Main.lua"), "main v2");
    EXPECT_EQ(read("src/Lua/game/A.lua"), "a v2");
    EXPECT_EQ(read("src/Lua/game/extra/B.lua"), "b v2");
    // event.lua is not in the manifest; a commit leaves live files it does not list as they are.
    EXPECT_EQ(read("src/Vellum/Lua/event.lua"), "event v1");
    EXPECT_FALSE(fs::exists(root + "/.update-sets/staging/hotfix"));
    EXPECT_TRUE(UpdateSet::previous(root));

    EXPECT_TRUE(UpdateSet::rollback(root));
    // Equality with the first snapshot also proves that the added B.lua is gone.
    EXPECT_EQ(live(), before);
    EXPECT_FALSE(UpdateSet::previous(root));
    EXPECT_FALSE(UpdateSet::rollback(root));
    EXPECT_FALSE(fs::exists(root + "/.update-sets/previous"));
    // Discarded files are deleted by a worker, so the trash folder is only sure to be empty after
    // this wait.
    waitForTrash();
    EXPECT_TRUE(fs::is_empty(root + "/.update-sets/trash"));
}

TEST_F(UpdateSetTest, MismatchesAreRefusedNamingTheFileAndNothingLiveChanges) {
    const std::string good = "main v2";
    // Each manifest is tried against the same staged file, the 7 bytes "main v2". The digest cases
    // use "main v3", also 7 bytes, so the size check passes and only the digest can refuse.
    // "src/Lua/./Main.lua" counts as a duplicate because paths are compared after normalising, and
    // the refusal names the normalised form.
    struct Case {
        const char* kind;
        std::string manifest;
        std::string expected;  // part of the refusal
    } cases[] = {
        {"missing", line("src/Lua/Main.lua", good) + line("src/Lua/Other.lua", "x"),
         "'src/Lua/Other.lua' is in the manifest but was not staged"},
        {"extra", "", "'src/Lua/Main.lua' is staged but not in the manifest"},
        {"short", sha(good) + " 8 src/Lua/Main.lua\n", "'src/Lua/Main.lua' has 7 bytes, the manifest says 8"},
        {"wrong sha-256", sha("main v3") + " 7 src/Lua/Main.lua\n",
         "'src/Lua/Main.lua' has SHA-256 " + sha(good) + ", the manifest says " + sha("main v3")},
        {"wrong md5", digestBytes(bytesOf("main v3"), DigestKind::Md5) + " 7 src/Lua/Main.lua\n",
         "'src/Lua/Main.lua' has MD5 " + digestBytes(bytesOf(good), DigestKind::Md5)},
        {"upper-case digest", "ABC" + sha(good).substr(3) + " 7 src/Lua/Main.lua\n", "manifest line 1: the digest"},
        {"bad size", sha(good) + " 7x src/Lua/Main.lua\n", "manifest line 1: the size"},
        {"no path", sha(good) + " 7\n", "manifest line 1: expected '<digest> <size> <path>'"},
        {"listed twice", line("src/Lua/Main.lua", good) + line("src/Lua/./Main.lua", good),
         "manifest line 2: 'src/Lua/Main.lua' is listed twice"},
        {"hostile path", line("../Main.lua", good), "manifest line 1: Entry '../Main.lua' lies outside"},
    };
    auto before = live();
    for (const auto& c : cases) {
        // Every round reuses the name "check" and so the same staging folder; without the abort at
        // the end, files from one case would still be staged in the next.
        UpdateSet set("check", root);
        set.stage("src/Lua/Main.lua", bytesOf(good));
        std::string why = refusal([&] { set.commit(c.manifest); });
        EXPECT_NE(why.find("UpdateSet 'check': commit refused: "), std::string::npos) << c.kind << ": " << why;
        EXPECT_NE(why.find(c.expected), std::string::npos) << c.kind << ": " << why;
        EXPECT_EQ(live(), before) << c.kind;
        EXPECT_FALSE(UpdateSet::previous(root)) << c.kind;
        EXPECT_TRUE(fs::exists(root + "/.update-sets/staging/check/src/Lua/Main.lua")) << c.kind;  // kept to mend
        set.abort();
        EXPECT_FALSE(fs::exists(root + "/.update-sets/staging/check")) << c.kind;
    }
    UpdateSet empty("empty", root);
    // An empty manifest agrees with an empty set, yet the commit is refused instead of passing as
    // a switch that does nothing.
    EXPECT_EQ(refusal([&] { empty.commit(""); }), "UpdateSet 'empty': commit refused: nothing is staged");
    // A staged file changed on disk after staging is caught by the digest.
    UpdateSet later("later", root);
    later.stage("src/Lua/Main.lua", bytesOf(good));
    // "main v9" has the same 7 bytes as the staged content, so only hashing the file on disk again
    // at commit can notice the change.
    std::ofstream(root + "/.update-sets/staging/later/src/Lua/Main.lua", std::ios::binary) << "main v9";
    EXPECT_NE(refusal([&] { later.commit(line("src/Lua/Main.lua", good)); }).find("has SHA-256"), std::string::npos);
    EXPECT_EQ(live(), before);
}

TEST_F(UpdateSetTest, Md5ManifestsAsFileUtilsGivesThem) {
    UpdateSet set("md5", root);
    set.stage("src/Lua/Main.lua", bytesOf("main v2"));
    // No field names the digest kind, so commit has to tell MD5 from SHA-256 by the digest itself.
    // The CRLF ending and the blank line after it must be accepted too.
    set.commit(digestBytes(bytesOf("main v2"), DigestKind::Md5) + " 7 src/Lua/Main.lua\r\n\n");
    EXPECT_EQ(read("src/Lua/Main.lua"), "main v2");
}

TEST_F(UpdateSetTest, HostilePathsAndLinksAreRefused) {
    UpdateSet set("hostile", root);
    // Covers parent steps, absolute paths, backslashes, a drive letter, a folder name, the
    // updater's own .update-sets folder and an empty path. "a/../../x" climbs out only once "a/.."
    // cancels and leaves "../x"; "./.update-sets/journal" likewise hides the reserved folder
    // behind a "./".
    const char* refused[] = {"../x", "/abs", "a/../../x", "..\\..\\x", "C:\\x", "d/", ".update-sets/state",
                             "./.update-sets/journal", ""};
    for (const char* p : refused) EXPECT_NE(refusal([&] { set.stage(p, bytesOf("x")); }), "<accepted>") << p;
    EXPECT_FALSE(fs::exists(root + "/x"));
    EXPECT_FALSE(fs::exists("/abs"));

    // Lies beside root, not in it, so TearDown does not remove it and the test does so itself
    // further down.
    fs::path outside = root + "-outside";
    fs::create_directories(outside);
    std::ofstream(outside / "victim") << "untouched";
    // A link planted as a staging folder is not followed.
    fs::create_directories(root + "/.update-sets/staging/hostile");
    // Through this link "src/victim" would resolve to the victim file outside root.
    fs::create_directory_symlink(outside, root + "/.update-sets/staging/hostile/src");
    EXPECT_NE(refusal([&] { set.stage("src/victim", bytesOf("x")); }).find("passes through a link"), std::string::npos);
    fs::remove(root + "/.update-sets/staging/hostile/src");
    // A link or a second name planted as the staged file is replaced, never written through.
    fs::create_directories(root + "/.update-sets/staging/hostile/src/Lua");
    fs::create_symlink(outside / "victim", root + "/.update-sets/staging/hostile/src/Lua/Main.lua");
    set.stage("src/Lua/Main.lua", bytesOf("main v2"));
    // A hard link is an ordinary file to any link check, and writing into it in place would change
    // the victim. Only putting a new file under the name breaks the tie.
    fs::create_hard_link(outside / "victim", root + "/.update-sets/staging/hostile/src/Lua/Other.lua");
    set.stage("src/Lua/Other.lua", bytesOf("other"));
    std::ifstream victim(outside / "victim");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "untouched");
    // A link inside a staged set refuses its commit.
    fs::create_symlink(outside / "victim", root + "/.update-sets/staging/hostile/src/Lua/Link.lua");
    std::string manifest = line("src/Lua/Main.lua", "main v2") + line("src/Lua/Other.lua", "other");
    EXPECT_NE(refusal([&] { set.commit(manifest); }).find("Link.lua' is a link"), std::string::npos);
    fs::remove(root + "/.update-sets/staging/hostile/src/Lua/Link.lua");
    // A live folder that is a link is refused before anything moves.
    fs::rename(root + "/src/Lua", root + "/real-lua");
    fs::create_directory_symlink(root + "/real-lua", root + "/src/Lua");
    auto before = live();
    EXPECT_NE(refusal([&] { set.commit(manifest); }).find("passes through a link ('Lua')"), std::string::npos);
    EXPECT_FALSE(UpdateSet::previous(root));
    EXPECT_EQ(read("real-lua/Main.lua"), "main v1");
    fs::remove(root + "/src/Lua");
    fs::rename(root + "/real-lua", root + "/src/Lua");
    // A live folder where the set has a file.
    fs::create_directories(root + "/src/Lua/Other.lua");
    EXPECT_NE(refusal([&] { set.commit(manifest); }).find("Other.lua' is a directory"), std::string::npos);
    EXPECT_EQ(read("src/Lua/Main.lua"), "main v1");
    fs::remove(root + "/src/Lua/Other.lua");
    // With the obstacles gone the same set commits, which shows that the three refusals cost it
    // none of its staged files.
    set.commit(manifest);
    EXPECT_EQ(read("src/Lua/Other.lua"), "other");
    fs::remove_all(outside);

    // The name becomes a folder below .update-sets/staging, so one with a slash or dots could lead
    // out of it; the constructor already throws.
    EXPECT_NE(refusal([] { UpdateSet("../up", "/tmp"); }).find("must be 1 to 64 letters"), std::string::npos);
    EXPECT_NE(refusal([] { UpdateSet("", "/tmp"); }), "<accepted>");
}

TEST_F(UpdateSetTest, FreeSpaceIsCheckedBeforeWriting) {
    uint64_t freeBytes = UpdateSet::kSpaceMargin + 10;
    // The lambda captures freeBytes by reference, so the later assignments change the reported
    // space without installing a new hook.
    UpdateSet::classwide().freeSpace = [&](const std::string&) { return freeBytes; };
    UpdateSet set("space", root);
    set.stage("src/Lua/Main.lua", bytesOf("main v2"));  // 7 bytes fit
    // With 10 bytes above the margin, the 7 bytes of Main.lua fit and these 11 do not.
    std::string big(11, 'x');
    std::string why = refusal([&] { set.stage("src/Lua/Big.lua", bytesOf(big)); });
    EXPECT_NE(why.find("UpdateSet 'space': not enough free space for 'src/Lua/Big.lua'"), std::string::npos) << why;
    EXPECT_FALSE(fs::exists(root + "/.update-sets/staging/space/src/Lua/Big.lua"));
    // The refusal comes before anything is written, so no partial file is left in the incoming
    // folder.
    EXPECT_TRUE(fs::is_empty(root + "/.update-sets/incoming"));
    // Commit checks the space again on its own: 6 bytes above the margin are refused and exactly 7
    // are enough. The old and the new Main.lua are both 7 bytes long, so these numbers do not show
    // which of the two is counted.
    freeBytes = UpdateSet::kSpaceMargin + 6;
    why = refusal([&] { set.commit(line("src/Lua/Main.lua", "main v2")); });
    EXPECT_NE(why.find("not enough free space for 1 files"), std::string::npos) << why;
    EXPECT_EQ(read("src/Lua/Main.lua"), "main v1");
    freeBytes = UpdateSet::kSpaceMargin + 7;
    set.commit(line("src/Lua/Main.lua", "main v2"));
    EXPECT_EQ(read("src/Lua/Main.lua"), "main v2");
}

TEST_F(UpdateSetTest, StageFileCopiesAndRestagingReplaces) {
    // 1 MiB plus 17 bytes, so a copy made in power-of-two blocks ends with a partial one that must
    // not be lost or padded.
    write("download/big.bin", std::string((1 << 20) + 17, 'z'));
    UpdateSet set("files", root);
    set.stageFile("src/Lua/big.bin", root + "/download/big.bin");
    set.stage("src/Lua/Main.lua", bytesOf("first"));
    set.stage("src/Lua/Main.lua", bytesOf("main v2"));
    // The failed stageFile must leave nothing staged at src/Lua/x, or the commit below would be
    // refused for a file missing from its manifest.
    EXPECT_NE(refusal([&] { set.stageFile("src/Lua/x", root + "/download/none"); }).find("none"), std::string::npos);
    set.commit(line("src/Lua/big.bin", std::string((1 << 20) + 17, 'z')) + line("src/Lua/Main.lua", "main v2"));
    EXPECT_EQ(read("src/Lua/big.bin").size(), size_t((1 << 20) + 17));
    EXPECT_EQ(read("download/big.bin").size(), size_t((1 << 20) + 17));  // the source stays
    EXPECT_EQ(read("src/Lua/Main.lua"), "main v2");
}

// Two commits without a start between them undo as one step. Main.lua goes from v1 to v2 to v3,
// and the rollback returns it to v1, not to the v2 that never ran; A.lua, event.lua and B.lua go
// back to their state before the first commit too.
TEST_F(UpdateSetTest, ASecondCommitBeforeAStartKeepsTheSetThatLastStarted) {
    auto before = live();
    UpdateSet a("a", root);
    a.commit(stageNewSet(a));
    UpdateSet b("b", root);
    b.stage("src/Lua/Main.lua", bytesOf("main v3"));
    b.stage("src/Vellum/Lua/event.lua", bytesOf("event v3"));
    b.commit(line("src/Lua/Main.lua", "main v3") + line("src/Vellum/Lua/event.lua", "event v3"));
    EXPECT_EQ(read("src/Lua/Main.lua"), "main v3");
    // The second set does not list A.lua, so the version from the first one stays live.
    EXPECT_EQ(read("src/Lua/game/A.lua"), "a v2");
    EXPECT_EQ(read("src/Vellum/Lua/event.lua"), "event v3");
    // A set staged again under the first name is not part of the switch.
    UpdateSet again("a", root);
    // Reuses the name of a set already committed. The rollback must undo what was switched in and
    // leave this newly staged file alone.
    again.stage("src/Lua/game/A.lua", bytesOf("a v9"));
    EXPECT_TRUE(UpdateSet::rollback(root));
    EXPECT_EQ(live(), before);
    EXPECT_TRUE(fs::exists(root + "/.update-sets/staging/a/src/Lua/game/A.lua"));
}

// Plays three first starts in a row on one tree: one that succeeds, one whose bootstrap fails and
// one that dies. atStart opens the trial of a committed set and bootFinished settles it, so the
// order of these calls is what each part depends on.
TEST_F(UpdateSetTest, BootGuardKeepsAGoodSetAndPutsBackOneThatFails) {
    auto before = live();
    UpdateSet set("boot", root);
    std::string manifest = stageNewSet(set);
    set.commit(manifest);
    auto after = live();

    // Started and the bootstrap returned: the new set stays, the previous is dropped.
    UpdateGuard::atStart(root);
    EXPECT_EQ(UpdateStore(root).phase(), UpdateStore::Phase::Booting);
    EXPECT_TRUE(UpdateSet::previous(root));
    UpdateGuard::bootFinished(true);
    EXPECT_FALSE(UpdateSet::previous(root));
    EXPECT_EQ(live(), after);
    EXPECT_FALSE(fs::exists(root + "/.update-sets/previous"));
    UpdateGuard::atStart(root);  // later starts change nothing
    // The set was confirmed before, so no trial is open and even a failed bootstrap no longer
    // rolls it back.
    UpdateGuard::bootFinished(false);
    EXPECT_EQ(live(), after);

    // The bootstrap raised: the set before is back, with one line saying so.
    UpdateSet next("bad", root);
    next.stage("src/Lua/Main.lua", bytesOf("main broken"));
    next.commit(line("src/Lua/Main.lua", "main broken"));
    // Drops earlier lines, so that the count below covers only what the guard says.
    logs.clear();
    UpdateGuard::atStart(root);
    UpdateGuard::bootFinished(false);
    // The set before is the confirmed v2 tree, so the rollback leads to after and not to the v1
    // files. They are back on disk at once, but this process has already started with the broken
    // ones, hence "from the next start" in the message.
    EXPECT_EQ(live(), after);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0], "UpdateSet>>> update set 'bad' failed its first start; the previous scripts are back from the "
                       "next start");

    // The process died during the first start: the next start runs the set before.
    UpdateSet third("died", root);
    third.stage("src/Lua/Main.lua", bytesOf("main died"));
    third.commit(line("src/Lua/Main.lua", "main died"));
    UpdateGuard::atStart(root);
    // Forgets the state held in the process without calling bootFinished, as a kill would; what is
    // recorded below root remains.
    UpdateGuard::classwide() = {};  // killed here
    logs.clear();
    // Finds the trial still open and rolls back right here, before any script would load, so this
    // message says the previous scripts are back without naming a later start.
    UpdateGuard::atStart(root);
    EXPECT_EQ(live(), after);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0], "UpdateSet>>> update set 'died' never finished its first start; the previous scripts are back");
    (void)before;
}

}  // namespace
