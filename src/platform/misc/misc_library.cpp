// Resolves the "misc" entry points on first use and forwards the calls.
#include "platform/misc/misc_library.h"

#include "platform/misc/misc_abi.h"
#include "platform/native/native_library.h"

namespace moon::platform {
namespace {

#ifndef MOON_MISC_BUILD_DIR
#define MOON_MISC_BUILD_DIR ""
#endif

enum Entry : size_t { kDec, kDech, kThreads };

void raise(const std::string& text) { throw MiscLibraryError(text); }

NativeLibrary& library() {
    // Never destroyed: a worker may still be decoding while the process exits.
    static auto* lib = new NativeLibrary(std::string(MiscLibrary::MISC_DLL), "lib" MOON_MISC_NAME ".so",
                                         MOON_MISC_BUILD_DIR, {"dec", "dech", "misc_threads"}, raise);
    return *lib;
}

}  // namespace

void MiscLibrary::dec(const uint8_t* a, int32_t b, int32_t c, uint8_t* d, int32_t e, int32_t f) {
    library().entry<MiscDecodeFn>(kDec)(a, b, c, d, e, f);
}

void MiscLibrary::dech(const uint8_t* a, int32_t b, int32_t c, uint8_t* d, int32_t e, int32_t f) {
    library().entry<MiscDecodeFn>(kDech)(a, b, c, d, e, f);
}

void MiscLibrary::setThreads(int32_t maxThreads) { library().entry<MiscThreadsFn>(kThreads)(maxThreads); }

void MiscLibrary::setLibraryPath(std::string path) { library().setPath(std::move(path)); }

}  // namespace moon::platform
