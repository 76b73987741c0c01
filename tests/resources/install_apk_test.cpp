// Util.installAPK through the engine's Java bridge against the stand-in classes: the intent it
// builds in each mode, and every failure as the text it returns and logs.
#include <gtest/gtest.h>

#include "platform/jni/java_bridge.h"
#include "platform/jni/java_vm.h"
#include "platform/jvm_fixture.h"
#include "resources/util.h"
#include "resources/log_capture.h"

namespace {

using namespace moon::platform::jni;
using moon::engine::LogKind;
using moon::resources::Util;
using moon::testing::VmOutput;

class InstallApk : public ::testing::Test {
protected:
    static void SetUpTestSuite() { moon::testing::configureTestVm(); }
    void SetUp() override {
        ASSERT_TRUE(available()) << backend::failure();
        player = JavaClass::forName(playerActivityClass());
        activity = JavaObject::create("android.app.Activity");
        player->setStatic("currentActivity", activity);
        // Throws away what the VM printed before this point, so the WARNING check in TearDown
        // speaks for this test alone.
        VmOutput::get().take();
    }
    void TearDown() override {
        // Sets the static field to null, as it outlives the test and would otherwise keep this
        // test's activity reachable.
        player->setStatic("currentActivity", std::monostate{});
        std::string printed = VmOutput::get().take();
        EXPECT_EQ(printed.find("WARNING"), std::string::npos) << printed;
    }
    JavaObjectPtr lastIntent() { return as<JavaObjectPtr>(activity->call("lastStarted"), "lastStarted"); }
    // Reads a getter as text whatever it returns: an object such as the intent's data goes through
    // toString, a string comes back as it is, and a Java null becomes "null", which the retry case
    // relies on for its missing component.
    static std::string text(const JavaObjectPtr& o, const char* getter) {
        JavaValue v = o->call(getter);
        if (auto* obj = std::get_if<JavaObjectPtr>(&v)) return (*obj)->toString();
        return v.index() == 0 ? "null" : as<std::string>(v, getter);
    }
    JavaClassPtr player;
    JavaObjectPtr activity;
    moon::testing::LogCapture log;
};

// Without retry the intent names the installer's package and activity outright and carries a flag;
// with retry it has neither, leaving the system to pick a handler from the action, data and type.
TEST_F(InstallApk, IntentForEachMode) {
    struct Case {
        bool retry;
        int32_t flags;
        const char* package;
        const char* component;
    } cases[] = {
        {false, 0x10000000, "com.android.packageinstaller", "com.android.packageinstaller.PackageInstallerActivity"},
        {true, 0, "null", "null"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.retry);
        log.lines.clear();
        // An empty string is the success answer; the "Install New Apk Ok" text goes to the log and
        // is not returned.
        EXPECT_EQ(Util::installAPK("/data/update/client.apk", c.retry), "");
        JavaObjectPtr intent = lastIntent();
        ASSERT_TRUE(intent);
        EXPECT_EQ(text(intent, "getAction"), "android.intent.action.VIEW");
        EXPECT_EQ(text(intent, "getData"), "file:///data/update/client.apk");
        EXPECT_EQ(text(intent, "getType"), "application/vnd.android.package-archive");
        EXPECT_EQ(as<int32_t>(intent->call("getFlags"), "getFlags"), c.flags);
        EXPECT_EQ(text(intent, "getComponentPackage"), c.package);
        EXPECT_EQ(text(intent, "getComponentClass"), c.component);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].text, "Install New Apk Ok");
        EXPECT_EQ(log.lines[0].kind, LogKind::Info);
    }
    // SetUp made one activity for the whole test, so the two modes add up to two starts.
    EXPECT_EQ(as<int32_t>(activity->call("startedCount"), "startedCount"), 2);
}

// A failure must come back as text, never as a C++ exception, and the single Error line in the log
// must equal that text exactly.
TEST_F(InstallApk, FailuresAreReturnedAndLogged) {
    struct Case {
        const char* name;
        bool retry;
        std::function<void()> arrange;
        const char* message;  // held by the text between "Error Install APK:" and " -- "
        const char* traceHolds;
    } cases[] = {
        {"activity throws", true, [&] { activity->call("failStarts", {std::string("No Activity found")}); },
         "android.content.ActivityNotFoundException: No Activity found", "at android.app.Activity.startActivity("},
        {"activity throws, explicit", false, [&] { activity->call("failStarts", {std::string("gone")}); },
         "android.content.ActivityNotFoundException: gone", "at android.app.Activity.startActivity("},
        {"no current activity", true, [&] { player->setStatic("currentActivity", std::monostate{}); },
         "currentActivity) is null", "android.app.Activity.startActivity"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the previous case before arranging the next: a failStarts setting stays on the
        // shared activity, and the last case nulls the static field. Moving arrange above these
        // two lines would wipe out the failure it sets up.
        player->setStatic("currentActivity", activity);
        activity->call("succeedStarts");
        c.arrange();
        log.lines.clear();
        std::string out = Util::installAPK("/data/update/client.apk", c.retry);
        const std::string suffix = c.retry ? "  bRetry=True" : "  bRetry=False";
        ASSERT_EQ(out.rfind("Error Install APK:", 0), 0u) << out;
        // Guards the subtraction below: the sizes are unsigned, so text shorter than the suffix
        // would wrap round and make substr throw instead of failing with a message.
        ASSERT_GE(out.size(), suffix.size());
        EXPECT_EQ(out.substr(out.size() - suffix.size()), suffix) << out;
        auto sep = out.find(" -- ");
        ASSERT_NE(sep, std::string::npos) << out;
        EXPECT_NE(out.substr(0, sep).find(c.message), std::string::npos) << out;
        // The search starts at the separator, so a match in the message part cannot pass for one
        // in the stack trace.
        EXPECT_NE(out.find(c.traceHolds, sep), std::string::npos) << out;
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].text, out);
        EXPECT_EQ(log.lines[0].kind, LogKind::Error);
    }
}

TEST_F(InstallApk, OddPathsNeverRaise) {
    // Nil from scripts arrives as "", a path may be very long or hold 4-byte characters.
    const std::string emoji = "/sdcard/\xF0\x9F\x98\x80.apk";
    // Java strings hold this character as a surrogate pair and JNI's modified UTF-8 differs from
    // plain UTF-8 for it, so getting the same bytes back in getData proves the conversion both
    // ways.
    EXPECT_EQ(Util::installAPK(emoji, false), "");
    EXPECT_EQ(text(lastIntent(), "getData"), "file://" + emoji);
    EXPECT_EQ(Util::installAPK("", true), "");
    EXPECT_EQ(Util::installAPK("/" + std::string(200000, 'a'), false), "");
    EXPECT_EQ(text(lastIntent(), "getData").size(), 7 + 200001u);
}

}  // namespace
