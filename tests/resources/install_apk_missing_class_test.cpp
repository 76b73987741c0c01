// Util.installAPK when a class it needs is missing from the class path: the stand-ins without
// android.net.Uri.
#include <gtest/gtest.h>

#include "platform/jni/java_bridge.h"
#include "platform/jni/java_vm.h"
#include "platform/jvm_fixture.h"
#include "resources/util.h"
#include "resources/log_capture.h"

namespace {

using namespace moon::platform::jni;

// Both modes must fail with the same text, apart from the bRetry ending, since the missing class
// is needed whichever way the intent is built.
TEST(InstallApkMissingClass, ReturnsAndLogsTheClassLoaderFailure) {
    // A process holds one JVM and its class path is fixed at creation, so the reduced jar has to
    // be named before anything else touches Java here.
    moon::testing::configureTestVm(MOON_JAVA_REDUCED_JAR);
    ASSERT_TRUE(available()) << backend::failure();
    JavaClass::forName(playerActivityClass())->setStatic("currentActivity", JavaObject::create("android.app.Activity"));
    moon::testing::LogCapture log;
    for (bool retry : {false, true}) {
        log.lines.clear();
        std::string out = moon::resources::Util::installAPK("/data/update/client.apk", retry);
        // The error names the class with slashes, while the ClassNotFoundException looked for
        // below, inside the trace, names it with dots.
        ASSERT_EQ(out.rfind("Error Install APK:java.lang.NoClassDefFoundError: android/net/Uri -- ", 0), 0u) << out;
        EXPECT_NE(out.find("ClassNotFoundException: android.net.Uri"), std::string::npos) << out;
        EXPECT_NE(out.find("at java.base/"), std::string::npos) << out;  // the loader's own frames
        EXPECT_TRUE(out.ends_with(retry ? "  bRetry=True" : "  bRetry=False")) << out;
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].kind, moon::engine::LogKind::Error);
        EXPECT_EQ(log.lines[0].text, out);
    }
    std::string printed = moon::testing::VmOutput::get().take();
    EXPECT_EQ(printed.find("WARNING"), std::string::npos) << printed;
}

}  // namespace
