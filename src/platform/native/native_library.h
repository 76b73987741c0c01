// A native library reached at run time: opened with dlopen at the first call of one of its
// entry points, each entry point looked up once with dlsym, the address kept for every later
// call (from any thread). Where it is looked for, in order: the path set with setPath; or else
// beside the running executable, then in the folder the build put it in, then the dynamic
// loader's own search for its file name.
//
//   NativeLibrary lib("misc", "libmisc.so", MOON_MISC_BUILD_DIR, {"dec", "dech"}, raiseMiscError);
//   lib.entry<MiscDecodeFn>(0)(blocks, w, h, out, 6, 6);  // the first call opens and looks up
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace moon::platform {

class NativeLibrary {
public:
    // Raises the library's own error type with the text given; called with the lock released.
    using Raise = void (*)(const std::string& text);

    // name: what error texts call the library; fileName: what is looked for beside the
    // executable, in buildDir ("" for none) and by the loader; entryPoints: the symbol names,
    // addressed by their index from then on.
    NativeLibrary(std::string name, std::string fileName, std::string buildDir, std::vector<const char*> entryPoints,
                  Raise raise);
    NativeLibrary(const NativeLibrary&) = delete;
    NativeLibrary& operator=(const NativeLibrary&) = delete;

    // The entry point's address. When the library or the symbol cannot be found, raises
    // "native entry point <symbol> of library <name> not found: <the loader's reason>".
    void* address(size_t entry);
    template <typename Fn>
    Fn entry(size_t index) {
        return reinterpret_cast<Fn>(address(index));
    }

    // Replaces the search with one path ("" restores it) and forgets the entry points found so
    // far. The old library stays open: a call on another thread may still be running in it.
    void setPath(std::string path);
    // The files the next opening tries, in order.
    std::vector<std::string> searchOrder() const;

private:
    // With the lock held.
    std::vector<std::string> order() const;
    void* open(std::string& why);

    const std::string name_;
    const std::string fileName_;
    const std::string buildDir_;
    const std::vector<const char*> names_;
    const Raise raise_;
    std::unique_ptr<std::atomic<void*>[]> found_;
    mutable std::mutex mutex_;
    std::string path_;
    void* handle_ = nullptr;
};

}  // namespace moon::platform
