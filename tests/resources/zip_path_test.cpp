// Entry names against the save directory: every spelling of a root or of climbing out refused,
// names that stay inside normalised, and the target path text formed as the unpackers log it.
#include <gtest/gtest.h>

#include "resources/path_sanitizer.h"

using namespace moon::resources;

// Checks the text rules for entry names without touching the disk. Names pass through
// sanitizeEntryName, which gives either a refusal text or a normalised relative path with a
// directory flag; formTargetPath is checked apart, since it only joins text and refuses nothing.
TEST(ZipPathTest, RefusedNames) {
    const std::string cases[] = {
        "../../evil",  "a/../../evil", "..\\..\\evil", "safe/..\\..\\x", "/abs",       "C:\\x",
        "c:x",         "\\\\srv\\share\\x", "..",      "../",           "a/b/../../..", "./../x",
        std::string("ab\0cd", 5), std::string(5000, 'a'), std::string(256, 'b') + "/x", ".", "a/..", "x/.",
    };
    for (const auto& name : cases) EXPECT_TRUE(sanitizeEntryName(name).refused()) << name;
    // Depth decides: "a" goes down one, the first ".." returns to the start and the second climbs
    // above it.
    EXPECT_EQ(sanitizeEntryName("a/../../evil").refusal, "Entry 'a/../../evil' lies outside the save directory");
    EXPECT_EQ(sanitizeEntryName("/abs").refusal, "Entry '/abs' has an absolute path");
}

// A ".." is fine while it stays at or below the start, so "a/../b" gives "b". "ab:c" passes where
// "c:x" is refused, and 255 bytes is the longest component accepted here.
TEST(ZipPathTest, AcceptedNamesAreNormalised) {
    struct Case {
        std::string name;
        std::string relative;
        bool directory;
    } cases[] = {
        {"a.txt", "a.txt", false},
        {"d/", "d", true},
        {"d\\e\\f.txt", "d/e/f.txt", false},
        {"a//b/./c", "a/b/c", false},
        {"a/../b", "b", false},
        {"./", "", true},
        {"..a/b..", "..a/b..", false},
        {"ab:c", "ab:c", false},
        {"\xE4\xB8\xAD/\xC3\xBC.txt", "\xE4\xB8\xAD/\xC3\xBC.txt", false},
        {std::string(255, 'n'), std::string(255, 'n'), false},
    };
    for (const auto& c : cases) {
        EntryPath p = sanitizeEntryName(c.name);
        ASSERT_FALSE(p.refused()) << c.name << ": " << p.refusal;
        EXPECT_EQ(p.relative(), c.relative) << c.name;
        EXPECT_EQ(p.directory, c.directory) << c.name;
    }
}

TEST(ZipPathTest, TargetPathIsAPlatformJoinWithBackslashesReplaced) {
    EXPECT_EQ(formTargetPath("/data/save", "a\\b.txt"), "/data/save/a/b.txt");
    // A separator already ending the directory is not doubled, and the name's own trailing one is
    // kept.
    EXPECT_EQ(formTargetPath("/data/save/", "d/"), "/data/save/d/");
    EXPECT_EQ(formTargetPath("/data/save", "/etc/x"), "/etc/x");  // a rooted name replaces the directory
    EXPECT_EQ(formTargetPath("", "x"), "x");
    EXPECT_EQ(formTargetPath("/data\\save", "x\\"), "/data/save/x/");
}
