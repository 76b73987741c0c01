// AndroidZip.init on the Java VM against the stand-in classes: the calls it makes to reach the
// package's asset manager, and hasZipFile answered by the reader library for every entry the
// package holds (as `unzip -Z1` lists them).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/jni/java_bridge.h"
#include "platform/jni/java_vm.h"
#include "platform/jvm_fixture.h"
#include "resources/android_zip.h"

namespace {

namespace fs = std::filesystem;
using namespace moon::platform::jni;
using moon::resources::AndroidZip;
using moon::testing::VmOutput;

// Compares the reader's answers with an independent listing of the same package. listEntries
// returns an empty list if the command cannot be started, which the caller rejects so that its
// loop cannot pass without checking anything. The fixture zips a small tree and puts an activity
// into the player class's static field; a test then gives that activity an asset manager, or
// withholds it, before calling init.
std::vector<std::string> listEntries(const fs::path& zip) {
    std::vector<std::string> names;
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(("unzip -Z1 '" + zip.string() + "'").c_str(), "r"), pclose);
    std::array<char, 4096> line{};
    while (p && fgets(line.data(), int(line.size()), p.get())) {
        std::string s = line.data();
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        names.push_back(s);
    }
    return names;
}

class AndroidZipJvm : public ::testing::Test {
protected:
    static void SetUpTestSuite() { moon::testing::configureTestVm(); }
    void SetUp() override {
        ASSERT_TRUE(available()) << backend::failure();
        AndroidZip::reset();
        root = fs::path(MOON_BINARY_DIR) / "android_zip_jvm";
        fs::remove_all(root);
        // Four files lie under assets/ and two outside it; the reader must find the first four and
        // deny the others.
        for (const char* f : {"assets/a.txt", "assets/ui/main.lua", "assets/ui/deep/x.bin", "assets/space name.txt",
                              "classes.dex", "lib/arm64-v8a/libx.so"}) {
            fs::create_directories((root / "src" / f).parent_path());
            std::ofstream(root / "src" / f) << f;
        }
        package = root / "app.apk";
        // Changing into src first makes entry names start at assets/ or lib/ instead of carrying
        // the build path.
        const std::string cmd = "cd '" + (root / "src").string() + "' && zip -q -r '" + package.string() + "' .";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        player = JavaClass::forName(playerActivityClass());
        activity = JavaObject::create("android.app.Activity");
        player->setStatic("currentActivity", activity);
        // Drops what the VM printed during setup, so the search for warnings in TearDown covers
        // the test and its cleanup.
        VmOutput::get().take();
    }
    void TearDown() override {
        // The static field belongs to the Java class and outlives this fixture, so it is cleared
        // here for the next test.
        player->setStatic("currentActivity", std::monostate{});
        std::string printed = VmOutput::get().take();
        EXPECT_EQ(printed.find("WARNING"), std::string::npos) << printed;
        AndroidZip::reset();
    }
    fs::path root, package;
    JavaClassPtr player;
    JavaObjectPtr activity;
};

TEST_F(AndroidZipJvm, InitHandsTheActivitysAssetManagerToTheReader) {
    EXPECT_FALSE(AndroidZip::hasZipFile("a.txt"));  // no setup yet: 0, no crash
    activity->call("setAssets", {JavaObject::create("android.content.res.AssetManager", {package.string()})});
    AndroidZip::init(true);
    EXPECT_TRUE(AndroidZip::state().support);
    const auto names = listEntries(package);
    ASSERT_FALSE(names.empty());
    int assets = 0;
    for (const auto& n : names) {
        SCOPED_TRACE(n);
        // zip -r also stores folders, as names ending in a slash; these are no assets and
        // hasZipFile must deny them.
        const bool isAsset = n.rfind("assets/", 0) == 0 && n.back() != '/';
        if (isAsset) ++assets;
        // Names are asked for relative to assets/, whose prefix is 7 characters:
        // assets/ui/main.lua becomes ui/main.lua and is found, while classes.dex is asked for
        // whole and is not.
        EXPECT_EQ(AndroidZip::hasZipFile(n.substr(n.rfind("assets/", 0) == 0 ? 7 : 0)), isAsset);
    }
    EXPECT_EQ(assets, 4);
    for (const char* absent : {"", "ui", "ui/", "none.txt", "../classes.dex", "a.txt/"}) EXPECT_FALSE(AndroidZip::hasZipFile(absent)) << absent;
}

TEST_F(AndroidZipJvm, InitFailsClearlyWithoutActivityOrAssets) {
    player->setStatic("currentActivity", std::monostate{});
    try {
        AndroidZip::init(true);
        FAIL() << "init without an activity";
    } catch (const JavaError& e) {
        EXPECT_NE(std::string(e.what()).find("currentActivity"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(AndroidZip::state().support);  // stored before the calls
    player->setStatic("currentActivity", activity);
    // SetUp made this activity without calling setAssets on it. Passing false here shows that this
    // call stored its own value, since the failed call before it left true.
    EXPECT_THROW(AndroidZip::init(false), JavaError);  // the activity has no asset manager
    EXPECT_FALSE(AndroidZip::state().support);
}

}  // namespace
