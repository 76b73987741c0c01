// Where the Java VM comes from. One layer (jni_layer.h) makes every call into Java; the
// backend chosen by the build only obtains the VM and finds classes:
//   jvm      Linux: OpenJDK's libjvm, loaded and started through the invocation interface on
//            first use, one VM per process, with the stand-in jar on its class path.
//   android  the device: the VM handed to JNI_OnLoad when the host library is loaded; classes
//            are found through the class loader of the application, captured there.
//   null     no VM: every call fails with "no Java VM".
// Without the device toolchain the android backend is compiled against the JDK's jni.h (it uses
// nothing else of the platform) but never linked: a device build sets ANDROID and links it
// into the host library, which the application loads with System.loadLibrary.
#pragma once

#include <jni.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace moon::platform::jni {

// Settings of a VM the host starts itself (jvm backend); read once, at the first use.
struct VmConfig {
    std::string classPath;             // empty: the stand-in jar of the build
    std::vector<std::string> options;  // e.g. "-Xcheck:jni"
    // Receives every text the VM prints (its warnings included); none: the VM's own output.
    std::function<void(std::string_view)> output;
};

// The binary name of the engine's player activity class, whose static "currentActivity" holds
// the running activity.
const char* playerActivityClass();

// Only before the first call into Java; false once the VM is running.
bool configureVm(VmConfig config);

namespace backend {

// The backend's name: "jvm", "android" or "null".
const char* name();
// The VM, started on first use where the backend starts one; none when there is no VM (the
// reason is in failure()).
JavaVM* vm();
const std::string& failure();
// A local reference to the class with the binary name ("android.content.Intent"), or none
// with a Java exception pending.
jclass findClass(JNIEnv* env, const std::string& binaryName);

}  // namespace backend
}  // namespace moon::platform::jni
