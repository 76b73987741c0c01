// The answer for a watched folder is the file system's at every question: however the folder
// comes and goes (made here or by another thread, its parent replaced, reached through a link
// made before its target), each answer equals a look-up made at the same moment.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "boot/folder_presence.h"

namespace fs = std::filesystem;

namespace {

struct FolderPresenceTest : ::testing::Test {
    std::string root, parent, src;
    moon::boot::FolderPresence presence;
    FolderPresenceTest() {
        char tmpl[] = "/tmp/moon-presence-XXXXXX";
        root = mkdtemp(tmpl);
        parent = root + "/persistent";
        src = parent + "/src";
    }
    ~FolderPresenceTest() override { fs::remove_all(root); }
    bool lookedUp() const {
        struct stat st {};
        return ::stat(src.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
};

TEST_F(FolderPresenceTest, EveryAnswerIsTheFileSystems) {
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"nothing yet", [] {}},
        {"folder made", [&] { fs::create_directory(src); }},
        {"folder removed", [&] { fs::remove(src); }},
        {"asked again", [] {}},
        {"another entry in the parent", [&] { std::ofstream(parent + "/versionnumber") << "1"; }},
        {"folder made by another thread", [&] { std::thread([&] { fs::create_directory(src); }).join(); }},
        {"folder removed", [&] { fs::remove(src); }},
        {"folder moved in", [&] {
             fs::create_directories(root + "/staged/inner");
             fs::rename(root + "/staged", src);
         }},
        {"folder removed", [&] { fs::remove_all(src); }},
        {"parent replaced by one with the folder", [&] {
             fs::remove_all(parent);
             fs::create_directories(src);
         }},
        {"parent replaced by one without", [&] {
             fs::remove_all(parent);
             fs::create_directories(parent);
         }},
        {"asked again", [] {}},
        {"a file of that name", [&] { std::ofstream(src) << "x"; }},
        {"the file replaced by the folder", [&] {
             fs::remove(src);
             fs::create_directory(src);
         }},
        {"folder removed", [&] { fs::remove(src); }},
        {"a link to a folder not yet made", [&] { fs::create_directory_symlink(root + "/later", src); }},
        {"the link's folder made", [&] { fs::create_directory(root + "/later"); }},
        {"the link's folder removed", [&] { fs::remove(root + "/later"); }},
        {"link removed", [&] { fs::remove(src); }},
        {"asked again", [] {}},
    };
    fs::create_directories(parent);
    for (const Step& s : steps) {
        s.change();
        const bool want = lookedUp();
        EXPECT_EQ(presence.exists(parent, "src"), want) << s.what;
        EXPECT_EQ(presence.exists(parent, "src"), want) << s.what << " (asked twice)";
    }
}

TEST_F(FolderPresenceTest, AnotherFolderOrParentIsLookedUpAfresh) {
    // Without a parent there is nothing to watch: each question is a look-up.
    EXPECT_FALSE(presence.exists(parent, "src"));
    fs::create_directories(src);
    EXPECT_TRUE(presence.exists(parent, "src"));
    fs::remove(src);
    EXPECT_FALSE(presence.exists(parent, "src"));
    fs::create_directories(root + "/other/src");
    EXPECT_TRUE(presence.exists(root + "/other", "src"));
    EXPECT_FALSE(presence.exists(root + "/other", "lib"));
    fs::create_directory(src);
    EXPECT_TRUE(presence.exists(parent, "src"));
    // Moved into a new owner, the watch goes with it.
    fs::remove(src);
    EXPECT_FALSE(presence.exists(parent, "src"));
    moon::boot::FolderPresence moved = std::move(presence);
    fs::create_directory(src);
    EXPECT_TRUE(moved.exists(parent, "src"));
}

}  // namespace
