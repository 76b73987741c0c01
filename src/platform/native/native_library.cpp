// NativeLibrary: the search for the file, and entry points looked up once under the lock.
#include "platform/native/native_library.h"

#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>

namespace moon::platform {

// The size of found_ is read from names_, not from the moved-from parameter, so names_ must stay
// declared before found_ in the class.
NativeLibrary::NativeLibrary(std::string name, std::string fileName, std::string buildDir,
                             std::vector<const char*> entryPoints, Raise raise)
    : name_(std::move(name)),
      fileName_(std::move(fileName)),
      buildDir_(std::move(buildDir)),
      names_(std::move(entryPoints)),
      raise_(raise),
      found_(new std::atomic<void*>[names_.size()]) {
    for (size_t i = 0; i < names_.size(); ++i) found_[i].store(nullptr, std::memory_order_relaxed);
}

std::vector<std::string> NativeLibrary::searchOrder() const {
    std::lock_guard lock(mutex_);
    return order();
}

// With no path set, fileName_ "libmisc.so" and buildDir_ "/b" give the executable's folder, then
// "/b/libmisc.so", then the bare name, which dlopen searches for itself.
std::vector<std::string> NativeLibrary::order() const {
    if (!path_.empty()) return {path_};
    std::vector<std::string> order;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) order.push_back((exe.parent_path() / fileName_).string());
    if (!buildDir_.empty()) order.push_back(buildDir_ + "/" + fileName_);
    order.push_back(fileName_);
    return order;
}

// Only success is remembered in handle_, so after a failure the next call tries every file again.
void* NativeLibrary::open(std::string& why) {
    if (handle_) return handle_;
    for (const std::string& file : order()) {
        handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_) return handle_;
    }
    // dlerror tells only the latest failure, so the reason given is that of the last file tried.
    const char* e = dlerror();
    why = e ? e : "cannot open the library";
    return nullptr;
}

// The index is not checked: it must be below names_.size().
void* NativeLibrary::address(size_t entry) {
    if (void* f = found_[entry].load(std::memory_order_acquire)) return f;
    const char* symbol = names_[entry];
    std::string why;
    {
        std::lock_guard lock(mutex_);
        // Another thread may have stored the address while this one waited for the lock.
        if (void* f = found_[entry].load(std::memory_order_acquire)) return f;
        void* handle = open(why);
        void* sym = handle ? dlsym(handle, symbol) : nullptr;
        if (sym) {
            found_[entry].store(sym, std::memory_order_release);
            return sym;
        }
        if (handle) {
            const char* e = dlerror();
            why = e ? e : "symbol not found";
        }
    }
    const std::string text = std::string("native entry point ") + symbol + " of library " + name_ + " not found: " + why;
    raise_(text);
    // Reached only if raise_ returns, so a null address never gets to the caller.
    throw std::runtime_error(text);
}

void NativeLibrary::setPath(std::string path) {
    std::lock_guard lock(mutex_);
    path_ = std::move(path);
    handle_ = nullptr;
    // Without this, the lock-free read in address would keep returning the old library's entry
    // points.
    for (size_t i = 0; i < names_.size(); ++i) found_[i].store(nullptr, std::memory_order_release);
}

}  // namespace moon::platform
