// The null backend: builds without any Java and refuses every call.
#include "platform/jni/java_vm.h"

namespace moon::platform::jni {

bool configureVm(VmConfig) { return false; }

namespace backend {
const char* name() { return "null"; }
JavaVM* vm() { return nullptr; }
const std::string& failure() {
    static const std::string text = "no Java VM";
    return text;
}
jclass findClass(JNIEnv*, const std::string&) { return nullptr; }
}  // namespace backend
}  // namespace moon::platform::jni
