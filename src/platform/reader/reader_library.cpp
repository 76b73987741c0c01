// Resolves the "reader" entry points on first use and forwards the calls.
#include "platform/reader/reader_library.h"

#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "platform/reader/reader_abi.h"

namespace moon::platform {
namespace {

constexpr const char* kFileName = "libreader.so";

struct ReaderShared {
    std::mutex mutex;
    std::string path;
    void* handle = nullptr;
    std::atomic<ReaderSetupFn> setup{nullptr};
    std::atomic<ReaderExistsFn> exists{nullptr};
};

ReaderShared& shared() {
    static ReaderShared s;
    return s;
}

void* openLibrary(ReaderShared& s, std::string& why) {
    if (s.handle) return s.handle;
    if (!s.path.empty()) {
        s.handle = dlopen(s.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    } else {
        std::error_code ec;
        const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (!ec) s.handle = dlopen((exe.parent_path() / kFileName).c_str(), RTLD_NOW | RTLD_LOCAL);
#ifdef MOON_READER_BUILD_DIR
        if (!s.handle) s.handle = dlopen(MOON_READER_BUILD_DIR "/libreader.so", RTLD_NOW | RTLD_LOCAL);
#endif
        if (!s.handle) s.handle = dlopen(kFileName, RTLD_NOW | RTLD_LOCAL);
    }
    if (!s.handle) {
        const char* e = dlerror();
        why = e ? e : "cannot open the library";
    }
    return s.handle;
}

template <typename Fn>
Fn resolve(std::atomic<Fn>& slot, const char* name) {
    if (Fn f = slot.load(std::memory_order_acquire)) return f;
    ReaderShared& s = shared();
    std::lock_guard lock(s.mutex);
    if (Fn f = slot.load(std::memory_order_acquire)) return f;
    std::string why;
    void* handle = openLibrary(s, why);
    void* sym = handle ? dlsym(handle, name) : nullptr;
    if (handle && !sym) {
        const char* e = dlerror();
        why = e ? e : "symbol not found";
    }
    if (!sym) throw ReaderLibraryError(std::string("native entry point ") + name + " of library reader not found: " + why);
    Fn f = reinterpret_cast<Fn>(sym);
    slot.store(f, std::memory_order_release);
    return f;
}

}  // namespace

int32_t ReaderLibrary::SetupAssetManager(JNIEnv* env, jobject assetManager) {
    return resolve(shared().setup, "SetupAssetManager")(env, assetManager);
}

int32_t ReaderLibrary::existsAsset(const std::string& name) {
    return resolve(shared().exists, "existsAsset")(name.c_str());
}

void ReaderLibrary::setLibraryPath(std::string path) {
    ReaderShared& s = shared();
    std::lock_guard lock(s.mutex);
    s.path = std::move(path);
    s.handle = nullptr;
    s.setup.store(nullptr, std::memory_order_release);
    s.exists.store(nullptr, std::memory_order_release);
}

}  // namespace moon::platform
