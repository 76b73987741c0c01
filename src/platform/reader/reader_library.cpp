// Resolves the "reader" entry points on first use and forwards the calls.
#include "platform/reader/reader_library.h"

#include "platform/native/native_library.h"
#include "platform/reader/reader_abi.h"

namespace moon::platform {
namespace {

#ifndef MOON_READER_BUILD_DIR
#define MOON_READER_BUILD_DIR ""
#endif

enum Entry : size_t { kSetup, kExists };

void raise(const std::string& text) { throw ReaderLibraryError(text); }

NativeLibrary& library() {
    // Never destroyed: the packaged-asset worker may still ask while the process exits.
    static auto* lib = new NativeLibrary("reader", "libreader.so", MOON_READER_BUILD_DIR,
                                         {"SetupAssetManager", "existsAsset"}, raise);
    return *lib;
}

}  // namespace

int32_t ReaderLibrary::SetupAssetManager(JNIEnv* env, jobject assetManager) {
    return library().entry<ReaderSetupFn>(kSetup)(env, assetManager);
}

int32_t ReaderLibrary::existsAsset(const std::string& name) {
    return library().entry<ReaderExistsFn>(kExists)(name.c_str());
}

void ReaderLibrary::setLibraryPath(std::string path) { library().setPath(std::move(path)); }

}  // namespace moon::platform
