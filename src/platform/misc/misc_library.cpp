// Resolves the "misc" entry points on first use and forwards the calls.
#include "platform/misc/misc_library.h"

#include "platform/misc/misc_abi.h"

#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <mutex>

namespace moon::platform {
namespace {

constexpr const char* kFileName = "lib" MOON_MISC_NAME ".so";

// Class-wide state: where to look, the open handle and the entry points found.
struct MiscShared {
    std::mutex mutex;
    std::string path;
    void* handle = nullptr;
    std::atomic<MiscDecodeFn> dec{nullptr};
    std::atomic<MiscDecodeFn> dech{nullptr};
    std::atomic<MiscThreadsFn> threads{nullptr};
};

MiscShared& shared() {
    static MiscShared s;
    return s;
}

// Called with the mutex held. Returns null and sets `why` when nothing can be opened.
void* openLibrary(MiscShared& s, std::string& why) {
    if (s.handle) return s.handle;
    if (!s.path.empty()) {
        s.handle = dlopen(s.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    } else {
        std::error_code ec;
        const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (!ec) s.handle = dlopen((exe.parent_path() / kFileName).c_str(), RTLD_NOW | RTLD_LOCAL);
#ifdef MOON_MISC_BUILD_DIR
        if (!s.handle) s.handle = dlopen(MOON_MISC_BUILD_DIR "/" "lib" MOON_MISC_NAME ".so", RTLD_NOW | RTLD_LOCAL);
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
    MiscShared& s = shared();
    std::lock_guard lock(s.mutex);
    if (Fn f = slot.load(std::memory_order_acquire)) return f;
    std::string why;
    void* handle = openLibrary(s, why);
    void* sym = handle ? dlsym(handle, name) : nullptr;
    if (handle && !sym) {
        const char* e = dlerror();
        why = e ? e : "symbol not found";
    }
    if (!sym)
        throw MiscLibraryError(std::string("native entry point ") + name + " of library " +
                               std::string(MiscLibrary::MISC_DLL) + " not found: " + why);
    Fn f = reinterpret_cast<Fn>(sym);
    slot.store(f, std::memory_order_release);
    return f;
}

}  // namespace

void MiscLibrary::dec(const uint8_t* a, int32_t b, int32_t c, uint8_t* d, int32_t e, int32_t f) {
    resolve(shared().dec, "dec")(a, b, c, d, e, f);
}

void MiscLibrary::dech(const uint8_t* a, int32_t b, int32_t c, uint8_t* d, int32_t e, int32_t f) {
    resolve(shared().dech, "dech")(a, b, c, d, e, f);
}

void MiscLibrary::setThreads(int32_t maxThreads) { resolve(shared().threads, "misc_threads")(maxThreads); }

void MiscLibrary::setLibraryPath(std::string path) {
    MiscShared& s = shared();
    std::lock_guard lock(s.mutex);
    // The old handle stays open: a call on another thread may still be running inside it.
    s.path = std::move(path);
    s.handle = nullptr;
    s.dec.store(nullptr, std::memory_order_release);
    s.dech.store(nullptr, std::memory_order_release);
    s.threads.store(nullptr, std::memory_order_release);
}

}  // namespace moon::platform
