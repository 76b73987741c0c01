// File utilities on real files in a temporary tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/time.h>

#include "engine/log.h"
#include "resources/file_utils.h"
#include "resources/util.h"

using moon::resources::FileUtils;
using moon::resources::Util;
namespace fs = std::filesystem;

class FileUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/moon-files-XXXXXX";
        root = mkdtemp(tmpl);
        listener = moon::engine::Log::addListener(
            [this](std::string_view text, std::string_view, moon::engine::LogKind) { lines.emplace_back(text); });
    }
    void TearDown() override {
        moon::engine::Log::removeListener(listener);
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root);
    }
    std::string p(const std::string& rel) const { return root + "/" + rel; }
    const std::string& root_dir() const { return root; }
    std::string root;
    std::vector<std::string> lines;
    int listener = 0;
};

TEST_F(FileUtilsTest, ReadCreateAppendAndCopy) {
    EXPECT_EQ(FileUtils::read(p("missing.txt")), std::nullopt);
    EXPECT_TRUE(lines.empty());  // no log line for a missing file

    FileUtils::create(p("new/dir/a.txt"), std::string("héllo"));
    EXPECT_EQ(FileUtils::read(p("new/dir/a.txt")), "héllo");
    FileUtils::create(p("b.bin"), std::span<const uint8_t>());
    EXPECT_TRUE(FileUtils::fileExists(p("b.bin")));
    EXPECT_EQ(FileUtils::getSize(p("b.bin")), 0);

    FileUtils::writeAppend(p("x/y/log.txt"), "one");
    FileUtils::writeAppend(p("x/y/log.txt"), "two");
    EXPECT_EQ(FileUtils::read(p("x/y/log.txt")), "onetwo");

    FileUtils::create(p("c.txt"), std::string("new"));
    FileUtils::create(p("d.txt"), std::string("old old old"));
    FileUtils::copy(p("c.txt"), p("d.txt"));
    EXPECT_EQ(FileUtils::read(p("d.txt")), "new");
    EXPECT_THROW(FileUtils::copy(p("nope"), p("e.txt")), std::exception);
    EXPECT_THROW(FileUtils::getSize(p("nope")), std::exception);

    // Byte-order marks decide the encoding; the text comes back as UTF-8.
    const uint8_t utf16le[] = {0xFF, 0xFE, 'h', 0, 0xE9, 0};
    FileUtils::create(p("u16.txt"), std::span<const uint8_t>(utf16le));
    EXPECT_EQ(FileUtils::read(p("u16.txt")), "h\xC3\xA9");
    const uint8_t utf8bom[] = {0xEF, 0xBB, 0xBF, 'o', 'k'};
    FileUtils::create(p("bom.txt"), std::span<const uint8_t>(utf8bom));
    EXPECT_EQ(Util::file2str(p("bom.txt")), "ok");
}

TEST_F(FileUtilsTest, AppendFailureIsLoggedNotRaised) {
    // A directory in the file's place cannot be opened for appending, whoever runs the test.
    FileUtils::createDir(p("taken/f.txt"));
    EXPECT_NO_THROW(FileUtils::writeAppend(p("taken/f.txt"), "more"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("文件打开失败", 0), 0u);
    EXPECT_NE(lines[0].find("taken/f.txt"), std::string::npos);
    EXPECT_TRUE(FileUtils::exists(p("taken/f.txt")));
}

TEST_F(FileUtilsTest, ListingDeletingAndDirectories) {
    for (auto f : {"t/a.lua", "t/b.txt", "t/sub/c.lua", "t/sub/deeper/d.lua"}) FileUtils::create(p(f), std::string("x"));
    auto flat = FileUtils::getFiles(p("t"));
    std::sort(flat.begin(), flat.end());
    EXPECT_EQ(flat, (std::vector<std::string>{p("t/a.lua"), p("t/b.txt")}));
    auto all = FileUtils::getFiles(p("t"), "*");
    EXPECT_EQ(all.size(), 4u);
    auto lua = FileUtils::getFiles(p("t"), "*.lua");
    std::sort(lua.begin(), lua.end());
    EXPECT_EQ(lua, (std::vector<std::string>{p("t/a.lua"), p("t/sub/c.lua"), p("t/sub/deeper/d.lua")}));
    EXPECT_THROW(FileUtils::getFiles(p("none")), std::exception);

    EXPECT_TRUE(FileUtils::exists(p("t/sub")));
    EXPECT_FALSE(FileUtils::exists(p("t/a.lua")));
    EXPECT_FALSE(FileUtils::fileExists(p("t/sub")));
    FileUtils::deleteFile(p("t/a.lua"));
    FileUtils::deleteFile(p("t/a.lua"));  // nothing when missing
    EXPECT_FALSE(FileUtils::fileExists(p("t/a.lua")));

    FileUtils::DeleteDirectory(p("t"));
    EXPECT_FALSE(FileUtils::exists(p("t")));
    EXPECT_THROW(FileUtils::DeleteDirectory(p("t")), std::exception);
    FileUtils::createDir(p("m/n/o"));
    FileUtils::createDir(p("m/n/o"));
    EXPECT_TRUE(FileUtils::exists(p("m/n/o")));
}

// Whatever fails while opening or reading, read answers none and raises nothing.
TEST_F(FileUtilsTest, ReadSwallowsEveryFailure) {
    fs::create_directories(p("a/dir"));
    ASSERT_TRUE(fs::exists("/proc/self/mem"));
    // A directory opens as a stream and fails at its first read; /proc/self/mem opens and
    // fails to read at offset 0, for root too.
    for (const std::string& path : {p("a/dir"), std::string("/proc/self/mem"), p("missing")}) {
        SCOPED_TRACE(path);
        std::optional<std::string> got;
        EXPECT_NO_THROW(got = FileUtils::read(path));
        EXPECT_EQ(got, std::nullopt);
    }
}

// Given a link to a directory, DeleteDirectory removes the link and leaves what it points to;
// links below the top are removed the same way.
TEST_F(FileUtilsTest, DeleteDirectoryRemovesLinksNotWhatTheyPointTo) {
    FileUtils::create(p("real/keep.txt"), std::string("k"));
    fs::create_directories(p("t"));
    fs::create_directory_symlink(p("real"), p("top-link"));
    fs::create_directory_symlink(p("real"), p("t/inner-link"));
    FileUtils::DeleteDirectory(p("top-link"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(p("top-link"))));
    FileUtils::DeleteDirectory(p("t"));
    EXPECT_FALSE(fs::exists(p("t")));
    EXPECT_EQ(FileUtils::read(p("real/keep.txt")), "k");
}

// What stops a deletion on this platform is a directory without write permission (a file's own
// mode never does, and nothing stops root): a tree with read-only files in a read-only
// directory is removed by its owner. Run as an unprivileged user so the permissions count.
TEST_F(FileUtilsTest, DeleteDirectoryRemovesReadOnlyFilesAndDirectories) {
    FileUtils::create(p("t/sub/c.lua"), std::string("x"));
    FileUtils::create(p("t/top.txt"), std::string("x"));
    fs::permissions(p("t/sub/c.lua"), fs::perms::owner_read, fs::perm_options::replace);
    fs::permissions(p("t/top.txt"), fs::perms::owner_read, fs::perm_options::replace);
    fs::permissions(p("t/sub"), fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    fs::permissions(p("t"), fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    auto removeAs = [&](bool dropRoot) {
        pid_t pid = fork();
        if (pid == 0) {
            if (dropRoot && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
            try {
                FileUtils::DeleteDirectory(p("t"));
            } catch (...) {
                _exit(2);
            }
            _exit(fs::exists(p("t")) ? 1 : 0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const bool root = geteuid() == 0;
    if (root) {
        for (const auto& e : fs::recursive_directory_iterator(root_dir())) (void)lchown(e.path().c_str(), 65534, 65534);
        ASSERT_EQ(lchown(root_dir().c_str(), 65534, 65534), 0);
    }
    EXPECT_EQ(removeAs(root), 0);
    EXPECT_FALSE(fs::exists(p("t")));
}

TEST_F(FileUtilsTest, Str2fileDoesNotCreateDirectories) {
    EXPECT_THROW(Util::str2file("x", p("nodir/f.txt")), std::exception);
    Util::str2file("text", p("f.txt"));
    EXPECT_EQ(Util::file2str(p("f.txt")), "text");
    EXPECT_EQ(Util::file2str(p("missing")), std::nullopt);
}

TEST_F(FileUtilsTest, LastWriteTimeRoundsHalfToEven) {
    FileUtils::create(p("t.txt"), std::string("x"));
    struct Case {
        time_t sec;
        long usec;
        const char* want;
    };
    for (Case c : {Case{10, 500000, "10"}, Case{11, 500000, "12"}, Case{11, 499999, "11"}, Case{1700000000, 0, "1700000000"}}) {
        timeval tv[2] = {{c.sec, c.usec}, {c.sec, c.usec}};
        ASSERT_EQ(utimes(p("t.txt").c_str(), tv), 0);
        EXPECT_EQ(FileUtils::getLastWriteTime(p("t.txt")), c.want);
    }
}

TEST_F(FileUtilsTest, Md5OfSevenBitTextAndBytesToString) {
    EXPECT_EQ(FileUtils::Md5Sum(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(FileUtils::Md5Sum("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(FileUtils::Md5Sum("caf\xC3\xA9"), FileUtils::Md5Sum("caf?"));
    EXPECT_EQ(FileUtils::Md5Sum("\xF0\x9F\x98\x80"), FileUtils::Md5Sum("??"));  // two UTF-16 units
    EXPECT_EQ(FileUtils::Md5Sum("加载"), FileUtils::Md5Sum("??"));
    const uint8_t bad[] = {'a', 0xFF, 'b'};
    EXPECT_EQ(FileUtils::bytesToString(bad), "a\xEF\xBF\xBD" "b");
}
