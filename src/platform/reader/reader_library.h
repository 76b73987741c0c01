// Run-time access to the native package "reader" library: its entry points are looked up with
// dlopen/dlsym at their first call and the addresses found serve every later call.
#pragma once

#include <jni.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace moon::platform {

// Raised when the library or one of its entry points cannot be found; the text names it.
class ReaderLibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ReaderLibrary {
public:
    // The calls of reader_abi.h.
    static int32_t SetupAssetManager(JNIEnv* env, jobject assetManager);
    static int32_t existsAsset(const std::string& name);

    // Where the library is looked for. Empty (the default): beside the running executable, then
    // where the build put it, then the dynamic loader's own search for "libreader.so". Setting it
    // forgets the entry points found so far.
    static void setLibraryPath(std::string path);
};

}  // namespace moon::platform
