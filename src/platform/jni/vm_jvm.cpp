// The Linux backend: OpenJDK's libjvm, opened with dlopen at the first call (so programs that
// never call Java do not load it) and started through the invocation interface, one VM per
// process. The thread that starts it stays attached; others are attached when they call.
#include "platform/jni/java_vm.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace moon::platform::jni {
namespace {

struct Jvm {
    std::mutex lock;
    bool tried = false;
    JavaVM* vm = nullptr;
    std::atomic<JavaVM*> started{nullptr};  // set once the VM runs: every later call reads only this
    std::string failure = "no Java VM";
    VmConfig config;
};

Jvm& jvm() {
    static Jvm j;
    return j;
}

jint JNICALL printHook(FILE*, const char* format, va_list args) {
    char buffer[2048];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (n < 0) return n;
    std::string text;
    if (size_t(n) < sizeof buffer) {
        text.assign(buffer, size_t(n));
    } else {
        text.resize(size_t(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(size_t(n));
    }
    if (jvm().config.output) jvm().config.output(text);
    return n;
}

void start(Jvm& j) {
    void* lib = dlopen(MOON_LIBJVM_PATH, RTLD_NOW | RTLD_GLOBAL);
    if (!lib) {
        j.failure = std::string("no Java VM: ") + dlerror();
        return;
    }
    using Create = jint(JNICALL*)(JavaVM**, void**, void*);
    auto create = reinterpret_cast<Create>(dlsym(lib, "JNI_CreateJavaVM"));
    if (!create) {
        j.failure = "no Java VM: JNI_CreateJavaVM missing from " MOON_LIBJVM_PATH;
        return;
    }
    std::vector<std::string> texts;
    texts.push_back("-Djava.class.path=" + (j.config.classPath.empty() ? std::string(MOON_JAVA_CLASS_PATH) : j.config.classPath));
    for (auto& o : j.config.options) texts.push_back(o);
    std::vector<JavaVMOption> options;
    for (auto& t : texts) options.push_back({const_cast<char*>(t.c_str()), nullptr});
    if (j.config.output) options.push_back({const_cast<char*>("vfprintf"), reinterpret_cast<void*>(&printHook)});
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_8;
    args.nOptions = jint(options.size());
    args.options = options.data();
    args.ignoreUnrecognized = JNI_FALSE;
    JNIEnv* env = nullptr;
    jint rc = create(&j.vm, reinterpret_cast<void**>(&env), &args);
    if (rc != JNI_OK) {
        j.vm = nullptr;
        j.failure = "no Java VM: JNI_CreateJavaVM failed (" + std::to_string(rc) + ")";
    }
}

}  // namespace

bool configureVm(VmConfig config) {
    Jvm& j = jvm();
    std::lock_guard g(j.lock);
    if (j.tried) return false;
    j.config = std::move(config);
    return true;
}

namespace backend {

const char* name() { return "jvm"; }

JavaVM* vm() {
    Jvm& j = jvm();
    if (JavaVM* v = j.started.load(std::memory_order_acquire)) return v;
    std::lock_guard g(j.lock);
    if (!j.tried) {
        j.tried = true;  // a VM that failed to start is not tried again: the process may hold only one
        start(j);
        j.started.store(j.vm, std::memory_order_release);
    }
    return j.vm;
}

const std::string& failure() { return jvm().failure; }

jclass findClass(JNIEnv* env, const std::string& binaryName) {
    std::string internal = binaryName;
    for (char& c : internal) {
        if (c == '.') c = '/';
    }
    return env->FindClass(internal.c_str());
}

}  // namespace backend
}  // namespace moon::platform::jni
