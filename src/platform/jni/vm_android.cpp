// The device backend: the VM is the application's, handed to JNI_OnLoad when the host library
// is loaded. Threads the platform starts find only system classes with FindClass, so classes
// are loaded through the application's class loader, taken from the engine's player activity
// class while JNI_OnLoad runs on a thread that sees it.
#include "platform/jni/java_vm.h"

#include <mutex>

namespace moon::platform::jni {
namespace {

struct Device {
    JavaVM* vm = nullptr;
    jobject loader = nullptr;      // global reference to the application's class loader
    jmethodID loadClass = nullptr;  // ClassLoader.loadClass(String)
    std::string failure = "no Java VM";
};

Device& device() {
    static Device d;
    return d;
}

constexpr const char* kPlayerClass = MOON_PLAYER_ACTIVITY_CLASS;

void captureLoader(JNIEnv* env) {
    Device& d = device();
    std::string internal = kPlayerClass;
    for (char& c : internal) {
        if (c == '.') c = '/';
    }
    jclass player = env->FindClass(internal.c_str());
    if (!player) {
        env->ExceptionClear();
        d.failure = std::string("no Java VM: class ") + kPlayerClass + " not found when the library was loaded";
        return;
    }
    jclass classClass = env->FindClass("java/lang/Class");
    jmethodID getLoader = classClass ? env->GetMethodID(classClass, "getClassLoader", "()Ljava/lang/ClassLoader;") : nullptr;
    jobject loader = getLoader ? env->CallObjectMethod(player, getLoader) : nullptr;
    jclass loaderClass = env->FindClass("java/lang/ClassLoader");
    jmethodID loadClass =
        loaderClass ? env->GetMethodID(loaderClass, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;") : nullptr;
    if (env->ExceptionCheck() || !loader || !loadClass) {
        env->ExceptionClear();
        d.failure = "no Java VM: the application's class loader is not reachable";
        return;
    }
    d.loader = env->NewGlobalRef(loader);
    d.loadClass = loadClass;
}

}  // namespace

bool configureVm(VmConfig) { return false; }  // the application owns its VM

namespace backend {

const char* name() { return "android"; }

JavaVM* vm() {
    Device& d = device();
    return d.loader ? d.vm : nullptr;
}

const std::string& failure() { return device().failure; }

jclass findClass(JNIEnv* env, const std::string& binaryName) {
    Device& d = device();
    jstring name = env->NewStringUTF(binaryName.c_str());  // class names are plain ASCII
    if (!name) return nullptr;
    auto cls = static_cast<jclass>(env->CallObjectMethod(d.loader, d.loadClass, name));
    env->DeleteLocalRef(name);
    return cls;
}

}  // namespace backend
}  // namespace moon::platform::jni

extern "C" JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void*) {
    using namespace moon::platform::jni;
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) return JNI_ERR;
    device().vm = vm;
    captureLoader(env);
    return JNI_VERSION_1_6;
}
