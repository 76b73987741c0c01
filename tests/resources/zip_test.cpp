// ZIP packages unpacked by SaveZip and the unzip/unzipFile tasks: archives made by zip, zip -P,
// zip -y and 7z at test time, hostile names written by the raw writer, wrong passwords,
// truncation, links on disk, the tasks' waits, progress, completion and abandonment.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "engine/player_loop.h"
#include "engine/scene.h"
#include "engine/task.h"
#include "engine/time.h"
#include "resources/lzma.h"
#include "resources/lzma_fixture.h"
#include "resources/zip_fixture.h"

using namespace moon::resources;
using namespace moon::test;
namespace engine = moon::engine;
namespace fs = std::filesystem;

namespace {

size_t openFds() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Every path below `dir`, relative, sorted.
std::vector<std::string> tree(const std::string& dir) {
    std::vector<std::string> out;
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        out.push_back(fs::relative(e.path(), dir).string() + (e.is_directory() && !e.is_symlink() ? "/" : ""));
    std::sort(out.begin(), out.end());
    return out;
}

struct Outcome {
    std::optional<bool> result;
    std::string error;
    struct Progress {
        std::string name;
        int32_t current, total;
    };
    std::vector<Progress> progress;
};

}  // namespace

class ZipTest : public TempTreeTest {
protected:
    void SetUp() override {
        TempTreeTest::SetUp();
        engine::PlayerLoop::shutdown();
        clock = std::make_shared<engine::VirtualClock>();
        engine::PlayerLoop::reset(clock);
        save = p("jail/save");
        fs::create_directories(p("jail"));
    }
    void TearDown() override {
        engine::PlayerLoop::shutdown();
        TempTreeTest::TearDown();
    }
    void frame() {
        clock->advance(1.0 / 60);
        engine::PlayerLoop::runFrame();
    }
    // Frames until the completion callback ran (at most `limit`); how many it took.
    int runUntilDone(const Outcome& o, int limit = 1000) {
        int frames = 0;
        while (!o.result && frames < limit) {
            frame();
            ++frames;
        }
        return frames;
    }
    LZMA::Callback done(Outcome& o) {
        return [&o](bool r, const std::string& e) {
            o.result = r;
            o.error = e;
        };
    }
    LZMA::ProgressCallback progress(Outcome& o) {
        return [&o](const std::string& n, int32_t c, int32_t t) { o.progress.push_back({n, c, t}); };
    }
    Outcome unzipFile(const std::string& zip, const std::string& password = "") {
        Outcome o;
        engine::Scheduler::start(LZMA::unzipFile(zip, save, password, done(o), progress(o)));
        runUntilDone(o);
        return o;
    }
    Outcome unzip(const std::string& zip, const std::string& password = "") {
        Outcome o;
        engine::Scheduler::start(LZMA::unzip("file://" + zip, save, password, done(o), progress(o)));
        runUntilDone(o);
        return o;
    }
    // The sample tree: d/, d/sub/b.txt, d/big.bin (several copy buffers long), top.txt.
    void sampleTree(const std::string& dir) {
        writeBytes(dir + "/d/sub/b.txt", std::string("bee"));
        writeBytes(dir + "/d/big.bin", sampleText(100000));
        writeBytes(dir + "/top.txt", std::string("top"));
    }
    void expectSampleTree(const std::string& dir) {
        EXPECT_EQ(readText(dir + "/d/sub/b.txt"), "bee");
        EXPECT_EQ(readText(dir + "/d/big.bin"), sampleText(100000));
        EXPECT_EQ(readText(dir + "/top.txt"), "top");
    }
    std::string zipOf(const std::string& name, const std::string& args) {
        std::string zip = p(name);
        EXPECT_EQ(sh("cd " + q(p("src")) + " && zip -q " + args + " " + q(zip) + " -r . > /dev/null"), 0);
        return zip;
    }
    // Whether unzip finds the password refused by the one-byte check of every protected file
    // (traditional encryption); about one random header in 256 lets a wrong one through.
    bool checkRefuses(const std::string& zip, const std::string& password) {
        return sh("unzip -t -P " + q(password) + " " + q(zip) + " | grep -v '/ *OK$' | grep -v 'testing: [^ ]* *OK$' | grep -q 'testing:'") != 0;
    }
    // Nothing may appear in the jail beside the save directory.
    void expectJailClean() {
        for (const auto& e : tree(p("jail"))) EXPECT_EQ(e.rfind("save/", 0), 0u) << e;
    }

    std::shared_ptr<engine::VirtualClock> clock;
    std::string save;
};

TEST_F(ZipTest, SaveZipUnpacksInfoZipAnd7zArchives) {
    sampleTree(p("src"));
    std::string plain = zipOf("plain.zip", "");
    EXPECT_TRUE(LZMA::SaveZip(save, readBytes(plain), ""));
    expectSampleTree(save);
    EXPECT_TRUE(logged(save));

    // The traditional scheme checks a password against one byte of a random header, so about
    // one archive in 256 lets "wrong" through to the data (that case has its own test below).
    // Unzip picks an archive whose check refuses it for every file.
    std::string protectedZip;
    for (int attempt = 0; attempt < 8; ++attempt) {
        fs::remove(p("pw.zip"));
        protectedZip = zipOf("pw.zip", "-P secret");
        if (checkRefuses(protectedZip, "wrong")) break;
    }
    fs::remove_all(save);
    EXPECT_TRUE(LZMA::SaveZip(save, readBytes(protectedZip), "secret"));
    expectSampleTree(save);

    ASSERT_EQ(sh("cd " + q(p("src")) + " && 7z a -bso0 -tzip -psecret -mem=AES256 " + q(p("aes.zip")) + " ."), 0);
    fs::remove_all(save);
    EXPECT_TRUE(LZMA::SaveZip(save, readBytes(p("aes.zip")), "secret"));
    expectSampleTree(save);

    struct Bad {
        std::string zip, password, text;
    } bad[] = {
        {protectedZip, "", "Passphrase required for this entry"},
        {protectedZip, "wrong", "Incorrect passphrase"},
        {p("aes.zip"), "wrong", "Incorrect passphrase"},
    };
    for (const auto& b : bad) {
        lines.clear();
        EXPECT_FALSE(LZMA::SaveZip(p("other"), readBytes(b.zip), b.password));
        EXPECT_EQ(lines, (std::vector<std::string>{p("other"), b.text})) << b.zip;
    }
}

TEST_F(ZipTest, AWrongPasswordFailsAtTheFirstProtectedFileAndKeepsEarlierOnes) {
    writeBytes(p("src/first.txt"), std::string("one"));
    writeBytes(p("src/second.txt"), std::string("two"));
    std::string zip = p("mixed.zip");
    for (int attempt = 0; attempt < 8; ++attempt) {
        fs::remove(zip);
        ASSERT_EQ(sh("cd " + q(p("src")) + " && zip -q " + q(zip) + " first.txt && zip -q -P pw " + q(zip) +
                     " second.txt"), 0);
        if (checkRefuses(zip, "nope")) break;
    }
    EXPECT_FALSE(LZMA::SaveZip(save, readBytes(zip), "nope"));
    EXPECT_EQ(readText(save + "/first.txt"), "one");

    fs::remove_all(save);
    Outcome o = unzipFile(zip, "nope");
    EXPECT_EQ(o.result, false);
    EXPECT_EQ(o.error, "Incorrect passphrase");
    EXPECT_TRUE(logged("Incorrect passphrase"));
    EXPECT_EQ(readText(save + "/first.txt"), "one");
    ASSERT_EQ(o.progress.size(), 1u);

    fs::remove_all(save);
    o = unzip(zip, "pw");
    EXPECT_EQ(o.result, true);
    EXPECT_EQ(readText(save + "/second.txt"), "two");
}

TEST_F(ZipTest, AWrongPasswordThatPassesTheCheckByteFailsOnTheData) {
    writeBytes(p("src/data.txt"), sampleText(20000));
    std::string zip = p("one.zip");
    ASSERT_EQ(sh("cd " + q(p("src")) + " && zip -q -P right " + q(zip) + " data.txt"), 0);
    auto bytes = readBytes(zip);
    // One wrong password in 256 passes the one-byte check; the data then fails.
    moon::engine::Log::setConsole(false);
    std::string text;
    for (int i = 0; i < 5000 && text.empty(); ++i) {
        lines.clear();
        EXPECT_FALSE(LZMA::SaveZip(save, bytes, "wrong" + std::to_string(i)));
        if (lines.back() != "Incorrect passphrase") text = lines.back();
    }
    moon::engine::Log::setConsole(true);
    EXPECT_NE(text, "");
    EXPECT_NE(readText(save + "/data.txt"), sampleText(20000));
}

TEST_F(ZipTest, TruncatedAndCorruptArchives) {
    sampleTree(p("src"));
    std::string whole = p("whole.zip");
    // Stored, in this order, so that the cut lands inside big.bin after two whole files.
    ASSERT_EQ(sh("cd " + q(p("src")) + " && zip -q -0 " + q(whole) + " top.txt d/sub/b.txt d/big.bin"), 0);
    auto bytes = readBytes(whole);
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() / 2));
    EXPECT_FALSE(LZMA::SaveZip(save, cut, ""));
    EXPECT_EQ(readText(save + "/top.txt"), "top");
    EXPECT_EQ(readText(save + "/d/sub/b.txt"), "bee");
    EXPECT_EQ(lines.back(), "Truncated ZIP file data");

    writeBytes(p("cut.zip"), cut);
    fs::remove_all(save);
    lines.clear();
    for (Outcome o : {unzipFile(p("cut.zip")), unzip(p("cut.zip"))}) {
        EXPECT_EQ(o.result, false);
        EXPECT_EQ(o.error.rfind("Truncated", 0), 0u) << o.error;  // found by the counting pass
        EXPECT_TRUE(logged(o.error));
        EXPECT_TRUE(o.progress.empty());
    }
    for (const auto& l : lines) EXPECT_EQ(l.rfind("zip totalNum:", 0), std::string::npos) << "the count failed";

    lines.clear();
    EXPECT_FALSE(LZMA::SaveZip(save, std::vector<uint8_t>{'n', 'o', 't', ' ', 'z', 'i', 'p'}, ""));
    EXPECT_FALSE(LZMA::SaveZip(save, std::vector<uint8_t>{}, ""));
    EXPECT_EQ(lines, (std::vector<std::string>{save, "Unrecognized archive format", save,
                                               "Unrecognized archive format"}));
    Outcome missing = unzipFile(p("missing.zip"));
    EXPECT_EQ(missing.result, false);
    EXPECT_EQ(missing.error, "Could not find file '" + p("missing.zip") + "'.");
}

TEST_F(ZipTest, HostileNamesAreRefusedAndNothingLeavesTheSaveDirectory) {
    const std::string names[] = {
        "../evil", "../../evil", "a/../../evil", "..\\..\\evil", "safe/..\\..\\evil", "/tmp/evil-moon-abs",
        "C:\\evil", "\\\\srv\\share\\evil", std::string(300, 'e'),
    };
    // Readers turn backslashes into '/' only for archives from MS-DOS systems; both kinds.
    for (uint8_t system : {uint8_t(0), uint8_t(3)}) {
        for (const auto& bad : names) {
            auto zip = rawZip({{"ok.txt", "ok", false, system}, {bad, "bad", false, system}, {"after.txt", "after"}});
            fs::remove_all(save);
            lines.clear();
            EXPECT_FALSE(LZMA::SaveZip(save, zip, "")) << bad;
            EXPECT_EQ(tree(save), std::vector<std::string>{"ok.txt"}) << bad;
            expectJailClean();
            EXPECT_FALSE(fs::exists("/tmp/evil-moon-abs"));

            writeBytes(p("bad.zip"), zip);
            fs::remove_all(save);
            Outcome o = unzipFile(p("bad.zip"));
            EXPECT_EQ(o.result, false) << bad;
            EXPECT_EQ(o.error.rfind("Entry '", 0), 0u) << o.error;
            EXPECT_TRUE(logged(o.error));
            EXPECT_EQ(tree(save), std::vector<std::string>{"ok.txt"});
            expectJailClean();
        }
    }
    EXPECT_FALSE(LZMA::SaveZip(save, rawZip({{"../evil", "bad"}}), ""));
    EXPECT_TRUE(logged("Entry '../evil' lies outside the save directory"));
    // The reader ends a name at a NUL byte; what remains stays inside.
    EXPECT_TRUE(LZMA::SaveZip(save, rawZip({{std::string("in\0/../../evil", 15), "x"}}), ""));
    EXPECT_TRUE(fs::exists(save + "/in"));
    expectJailClean();
}

TEST_F(ZipTest, LinksAreNeverCreatedNorFollowed) {
    // zip -y stores the link itself; it comes out as a plain file holding the link text.
    fs::create_directories(p("src"));
    writeBytes(p("outside/secret.txt"), std::string("secret"));
    fs::create_symlink(p("outside/secret.txt"), p("src/link"));
    fs::create_symlink("../../outside", p("src/dirlink"));
    std::string zip = zipOf("links.zip", "-y");
    EXPECT_TRUE(LZMA::SaveZip(save, readBytes(zip), ""));
    for (const auto& e : fs::recursive_directory_iterator(save)) EXPECT_FALSE(e.is_symlink()) << e.path();
    EXPECT_EQ(readText(save + "/link"), p("outside/secret.txt"));
    EXPECT_EQ(readText(save + "/dirlink"), "../../outside");

    // Links already on disk inside the save directory are not followed.
    fs::remove_all(save);
    fs::create_directories(save);
    fs::create_symlink(p("outside"), save + "/out");
    fs::create_symlink(p("outside/secret.txt"), save + "/file");
    for (const char* name : {"out/planted.txt", "file"}) {
        EXPECT_FALSE(LZMA::SaveZip(save, rawZip({{name, "overwritten"}}), "")) << name;
        writeBytes(p("l.zip"), rawZip({{name, "overwritten"}}));
        Outcome f = unzipFile(p("l.zip"));
        EXPECT_EQ(f.result, false) << name;
    }
    EXPECT_EQ(tree(p("outside")), std::vector<std::string>{"secret.txt"});
    EXPECT_EQ(readText(p("outside/secret.txt")), "secret");
}

TEST_F(ZipTest, NamesAreUtf8WithFlagBit11AndCodePage437Without) {
    struct Case {
        RawEntry entry;
        std::string written;
    } cases[] = {
        {{"m\x81ller.txt", "1"}, "m\xC3\xBCller.txt"},                      // ü in code page 437
        {{"\xE4\xB8\xAD\xE6\x96\x87.txt", "2", true}, "\xE4\xB8\xAD\xE6\x96\x87.txt"},  // 中文, flagged
        {{"caf\xC3\xA9.txt", "3"}, "caf\xE2\x94\x9C\xE2\x8C\x90.txt"},       // UTF-8 bytes, unflagged
        {{"plain.txt", "4", true}, "plain.txt"},
    };
    for (const auto& c : cases) {
        fs::remove_all(save);
        ASSERT_TRUE(LZMA::SaveZip(save, rawZip({c.entry}), ""));
        EXPECT_EQ(tree(save), std::vector<std::string>{c.written});
    }
    // 7z flags non-ASCII names itself.
    writeBytes(p("src/\xC3\xA9t\xC3\xA9.txt"), std::string("summer"));
    ASSERT_EQ(sh("cd " + q(p("src")) + " && 7z a -bso0 -tzip " + q(p("seven.zip")) + " ."), 0);
    fs::remove_all(save);
    ASSERT_TRUE(LZMA::SaveZip(save, readBytes(p("seven.zip")), ""));
    EXPECT_EQ(readText(save + "/\xC3\xA9t\xC3\xA9.txt"), "summer");
}

TEST_F(ZipTest, TheThreeUnpackersDifferAsDocumented) {
    // An empty directory first, an empty name, a file in a directory never listed.
    auto zip = rawZip({{"empty/", ""}, {"", "skipped"}, {"d\\a.txt", "a"}, {"top.txt", "t"}});
    writeBytes(p("t.zip"), zip);

    EXPECT_TRUE(LZMA::SaveZip(save, zip, ""));
    EXPECT_EQ(tree(save), (std::vector<std::string>{"d/", "d/a.txt", "empty/", "top.txt"}));
    EXPECT_FALSE(logged("zip totalNum:4"));

    fs::remove_all(save);
    Outcome f = unzipFile(p("t.zip"));
    EXPECT_EQ(f.result, true);
    EXPECT_EQ(f.error, "");
    EXPECT_EQ(tree(save), (std::vector<std::string>{"d/", "d/a.txt", "empty/", "top.txt"}));
    ASSERT_EQ(f.progress.size(), 2u);
    EXPECT_EQ(f.progress[0].name, "d/a.txt");  // the reader's own separator for an MS-DOS archive
    EXPECT_EQ(f.progress[1].current, 2);
    EXPECT_EQ(f.progress[1].total, 4);  // the total counts every entry
    EXPECT_TRUE(logged("zip totalNum:4"));

    fs::remove_all(save);
    Outcome u = unzip(p("t.zip"));
    EXPECT_EQ(u.result, true);
    EXPECT_EQ(tree(save), (std::vector<std::string>{"d/", "d/a.txt", "top.txt"}));  // no "empty/"
    EXPECT_TRUE(u.progress.empty());  // only the directory entry followed the wait

    auto none = rawZip({});
    writeBytes(p("none.zip"), none);
    lines.clear();
    for (Outcome o : {unzipFile(p("none.zip")), unzip(p("none.zip"))}) {
        EXPECT_EQ(o.result, true);
        EXPECT_EQ(o.error, "");
    }
    EXPECT_EQ(lines, (std::vector<std::string>{save, "zip totalNum:0", save, "zip totalNum:0"}));
    EXPECT_TRUE(LZMA::SaveZip(save, none, ""));
}

TEST_F(ZipTest, TasksGiveTheFrameBackAndReportProgress) {
    std::vector<RawEntry> entries;
    for (int i = 0; i < 120; ++i) entries.push_back({"f" + std::to_string(i) + ".txt", std::to_string(i)});
    writeBytes(p("many.zip"), rawZip(entries));

    // unzipFile waits before the 1st, 26th, 51st, ... entry and reports every file.
    Outcome f;
    engine::Scheduler::start(LZMA::unzipFile(p("many.zip"), save, "", done(f), progress(f)));
    EXPECT_TRUE(logged("zip totalNum:120"));  // the counting pass runs at start
    EXPECT_TRUE(f.progress.empty());
    std::vector<size_t> perFrame;
    while (!f.result) {
        frame();
        perFrame.push_back(f.progress.size());
    }
    EXPECT_EQ(perFrame, (std::vector<size_t>{25, 50, 75, 100, 120}));
    EXPECT_EQ(f.progress.back().current, 120);
    EXPECT_EQ(f.progress.back().total, 120);

    // unzip waits for the fetch, then before the 1st, 51st and 101st entry, reporting only there.
    fs::remove_all(save);
    Outcome u;
    engine::Scheduler::start(LZMA::unzip("file://" + p("many.zip"), save, "", done(u), progress(u)));
    int frames = runUntilDone(u);
    EXPECT_EQ(frames, 3);
    ASSERT_EQ(u.progress.size(), 3u);
    EXPECT_EQ(u.progress[0].name, "f0.txt");
    EXPECT_EQ(u.progress[1].name, "f50.txt");
    EXPECT_EQ(u.progress[2].current, 101);
    EXPECT_EQ(tree(save).size(), 120u);
    EXPECT_EQ(readText(save + "/f119.txt"), "119");
}

TEST_F(ZipTest, AStoppedTaskClosesItsReaderAndMakesNoCallback) {
    std::vector<RawEntry> entries;
    for (int i = 0; i < 100; ++i) entries.push_back({"f" + std::to_string(i), "x"});
    writeBytes(p("many.zip"), rawZip(entries));
    size_t baseline = openFds();
    for (bool fromUrl : {false, true}) {
        Outcome o;
        engine::Task t = fromUrl ? LZMA::unzip("file://" + p("many.zip"), save, "", done(o), progress(o))
                                 : LZMA::unzipFile(p("many.zip"), save, "", done(o), progress(o));
        engine::TaskId id = engine::Scheduler::start(std::move(t));
        frame();
        ASSERT_TRUE(engine::Scheduler::running(id));
        EXPECT_GT(openFds(), baseline);
        engine::Scheduler::stop(id);
        EXPECT_EQ(openFds(), baseline);
        for (int i = 0; i < 5; ++i) frame();
        EXPECT_FALSE(o.result.has_value());
    }
    // The reader is closed before the completion callback runs.
    Outcome o;
    size_t atCallback = 0;
    engine::Scheduler::start(LZMA::unzipFile(p("many.zip"), save, "",
                                             [&](bool r, const std::string&) {
                                                 atCallback = openFds();
                                                 o.result = r;
                                             },
                                             progress(o)));
    runUntilDone(o);
    EXPECT_EQ(atCallback, baseline);
}

TEST_F(ZipTest, FailedFetchAndMissingCallbacks) {
    Outcome o = unzip(p("absent.zip"));
    EXPECT_EQ(o.result, false);
    EXPECT_NE(o.error, "");
    EXPECT_TRUE(logged(o.error));
    EXPECT_THROW(LZMA::unzipFile("x", save, "", nullptr, progress(o)), std::invalid_argument);
    EXPECT_THROW(LZMA::unzip("x", save, "", done(o), nullptr), std::invalid_argument);
}

namespace {

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Makes the headers of entry `name` (its local header and its central directory record) claim
// an expanded size of `size` bytes.
void claimSize(std::vector<uint8_t>& zip, const std::string& name, uint32_t size) {
    int patched = 0;
    for (size_t at = 0; at + 46 <= zip.size(); ++at) {
        uint32_t sig = le32(zip, at);
        if (sig == 0x04034b50 && std::string(zip.begin() + std::ptrdiff_t(at + 30),
                                              zip.begin() + std::ptrdiff_t(at + 30 + le16(zip, at + 26))) == name) {
            put32(zip, at + 22, size);
            ++patched;
        } else if (sig == 0x02014b50 && std::string(zip.begin() + std::ptrdiff_t(at + 46),
                                                     zip.begin() + std::ptrdiff_t(at + 46 + le16(zip, at + 28))) == name) {
            put32(zip, at + 24, size);
            ++patched;
        }
    }
    ASSERT_EQ(patched, 2) << name;
}

}  // namespace

// An entry whose data expands past the size its headers declare stops the unpack; the partly
// written entry is removed and the files before it stay.
TEST_F(ZipTest, AnEntryExpandingPastItsDeclaredSizeStopsTheUnpack) {
    writeBytes(p("src/a.txt"), std::string("first"));
    // Large enough that the reader hands it out in pieces before it could notice the lie itself.
    writeBytes(p("src/z.bin"), std::string(4 << 20, '\0'));
    ASSERT_EQ(sh("cd " + q(p("src")) + " && zip -q " + q(p("liar.zip")) + " a.txt z.bin"), 0);
    auto bytes = readBytes(p("liar.zip"));
    claimSize(bytes, "z.bin", 1000);
    writeBytes(p("liar.zip"), bytes);
    const std::string text = "Unpacking stopped at '" + save + "/z.bin': the entry expands past its declared size of 1000 bytes";

    EXPECT_FALSE(LZMA::SaveZip(save, bytes, ""));
    EXPECT_TRUE(logged(text));
    EXPECT_EQ(readText(save + "/a.txt"), "first");
    EXPECT_FALSE(fs::exists(save + "/z.bin"));
    for (bool fromFile : {true, false}) {
        SCOPED_TRACE(fromFile ? "unzipFile" : "unzip");
        fs::remove_all(save);
        Outcome o = fromFile ? unzipFile(p("liar.zip")) : unzip(p("liar.zip"));
        EXPECT_EQ(o.result, false);
        EXPECT_EQ(o.error, text);
        EXPECT_EQ(readText(save + "/a.txt"), "first");
        EXPECT_FALSE(fs::exists(save + "/z.bin"));
    }
    expectJailClean();
}

// Many small entries that expand to more than the unpack may write: it stops at the limit with
// a clear text, the entry that crossed it is removed, and the limit never exceeds the free
// space of the target's file system less the margin.
TEST_F(ZipTest, AManyEntryBombStopsAtTheUnpackBudget) {
    constexpr int kEntries = 24;
    constexpr size_t kEach = 256 * 1024;
    std::string list;
    for (int i = 0; i < kEntries; ++i) {
        std::string name = fmt::format("f{:02}.bin", i);
        writeBytes(p("src/" + name), std::string(kEach, 'x'));
        list += " " + name;
    }
    ASSERT_EQ(sh("cd " + q(p("src")) + " && zip -q -9 " + q(p("bomb.zip")) + list), 0);
    ASSERT_LT(fs::file_size(p("bomb.zip")), kEach);  // small on the wire, 6 MiB expanded
    auto& c = LZMA::classwide();
    const auto saved = c;
    struct Case {
        const char* what;
        uint64_t limit, margin;
        int whole;       // entries written in full
        uint64_t shown;  // the budget named in the text
    } cases[] = {
        {"limit", 4 * kEach, 0, 4, 4 * kEach},
        {"limit inside an entry", 4 * kEach + 100, 0, 4, 4 * kEach + 100},
        {"free space less the margin", UINT64_MAX, UINT64_MAX, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        c.maxUnpackBytes = k.limit;
        c.unpackFreeMargin = k.margin;
        fs::remove_all(save);
        Outcome o = unzipFile(p("bomb.zip"));
        EXPECT_EQ(o.result, false);
        const std::string stopped = fmt::format("f{:02}.bin", k.whole);
        EXPECT_EQ(o.error, "Unpacking stopped at '" + save + "/" + stopped + "': the archive expands past the " +
                               std::to_string(k.shown) + " bytes it may write here");
        for (int i = 0; i < k.whole; ++i) EXPECT_EQ(fs::file_size(save + fmt::format("/f{:02}.bin", i)), kEach);
        EXPECT_FALSE(fs::exists(save + "/" + stopped));
        EXPECT_FALSE(fs::exists(save + fmt::format("/f{:02}.bin", k.whole + 1)));
    }
    c = saved;
    // Within the default budget the same archive unpacks whole.
    fs::remove_all(save);
    Outcome whole = unzipFile(p("bomb.zip"));
    EXPECT_EQ(whole.result, true) << whole.error;
    EXPECT_EQ(fs::file_size(save + fmt::format("/f{:02}.bin", kEntries - 1)), kEach);
    expectJailClean();
}
