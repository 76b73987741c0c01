// The null backend: everything builds, and every call fails with one clear text.
#include <gtest/gtest.h>

#include "platform/jni/java_bridge.h"
#include "platform/jni/java_vm.h"

namespace {

using namespace moon::platform::jni;

// Checks that without a Java VM the bridge reports itself unavailable, and that each entry point
// tried here throws the same JavaError instead of crashing or returning an empty handle.
TEST(JniNull, EveryCallFailsWithNoJavaVm) {
    EXPECT_STREQ(backend::name(), "null");
    EXPECT_FALSE(available());
    auto expectNoVm = [](auto&& call) {
        try {
            call();
            ADD_FAILURE() << "no failure";
        } catch (const JavaError& e) {
            EXPECT_EQ(e.message(), "no Java VM");
            // The class is empty because no Java exception lies behind this error.
            EXPECT_EQ(e.javaClass(), "");
        }
    };
    expectNoVm([] { env(); });
    expectNoVm([] { JavaClass::forName("android.content.Intent"); });
    expectNoVm([] { JavaObject::create("java.io.File", {std::string("/tmp")}); });
    EXPECT_FALSE(configureVm({}));
}

}  // namespace
