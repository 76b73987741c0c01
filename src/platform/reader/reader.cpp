// libreader.so: the package's asset manager kept through a global reference, and asset lookups
// in the package's ZIP directory (libzip).
#include "platform/reader/reader_abi.h"

#include <zip.h>

#include <cstring>
#include <mutex>
#include <string>

namespace {

struct Reader {
    std::mutex mutex;
    JavaVM* vm = nullptr;
    jobject manager = nullptr;  // global reference
    zip_t* package = nullptr;
};

Reader& reader() {
    static auto* r = new Reader;  // lives to the end: lookups may come while the process exits
    return *r;
}

// The package path the stand-in manager tells, or empty (an exception is cleared).
std::string packagePath(JNIEnv* env, jobject manager) {
    std::string path;
    jclass cls = env->GetObjectClass(manager);
    jmethodID m = cls ? env->GetMethodID(cls, "getPackagePath", "()Ljava/lang/String;") : nullptr;
    if (env->ExceptionCheck()) env->ExceptionClear();
    if (m) {
        auto s = static_cast<jstring>(env->CallObjectMethod(manager, m));
        if (env->ExceptionCheck()) {
            env->ExceptionClear();
            s = nullptr;
        }
        if (s) {
            if (const char* utf = env->GetStringUTFChars(s, nullptr)) {
                path = utf;
                env->ReleaseStringUTFChars(s, utf);
            }
            env->DeleteLocalRef(s);
        }
    }
    if (cls) env->DeleteLocalRef(cls);
    return path;
}

}  // namespace

extern "C" int32_t SetupAssetManager(JNIEnv* env, jobject assetManager) {
    if (!env || !assetManager) return -1;
    Reader& r = reader();
    std::lock_guard lock(r.mutex);
    if (r.manager) env->DeleteGlobalRef(r.manager);
    r.manager = env->NewGlobalRef(assetManager);
    if (r.package) zip_discard(r.package);
    r.package = nullptr;
    const std::string path = packagePath(env, assetManager);
    if (path.empty()) return -1;
    int error = 0;
    r.package = zip_open(path.c_str(), ZIP_RDONLY, &error);
    return r.package ? 0 : -1;
}

extern "C" int32_t existsAsset(const char* name) {
    // A folder is no asset (its entry, when the package has one, ends in "/").
    if (!name || !*name || name[std::strlen(name) - 1] == '/') return 0;
    Reader& r = reader();
    std::lock_guard lock(r.mutex);
    if (!r.package) return 0;
    const std::string entry = std::string("assets/") + name;
    return zip_name_locate(r.package, entry.c_str(), 0) >= 0 ? 1 : 0;
}
