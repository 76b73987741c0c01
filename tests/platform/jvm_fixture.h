// The test VM: the stand-in jar and the tests' own classes, -Xcheck:jni, and every text the VM
// prints kept for the test to read (its JNI warnings included).
#pragma once

#include <mutex>
#include <string>

#include "platform/jni/java_vm.h"

namespace moon::testing {

struct VmOutput {
    std::mutex lock;
    std::string text;
    static VmOutput& get() {
        static VmOutput o;
        return o;
    }
    std::string take() {
        std::lock_guard g(lock);
        return std::exchange(text, {});
    }
};

// Call before the first use of the VM; classPath defaults to the stand-ins plus the test classes.
inline void configureTestVm(std::string classPath = MOON_JAVA_STANDINS_JAR ":" MOON_JAVA_TEST_JAR) {
    moon::platform::jni::VmConfig c;
    c.classPath = std::move(classPath);
    c.options = {"-Xcheck:jni", "-Xss1m"};
    c.output = [](std::string_view t) {
        std::lock_guard g(VmOutput::get().lock);
        VmOutput::get().text += t;
    };
    moon::platform::jni::configureVm(std::move(c));
}

}  // namespace moon::testing
