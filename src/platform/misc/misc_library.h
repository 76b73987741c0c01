// Run-time access to the native block decoder library "misc": its entry points are looked
// up with dlopen/dlsym at their first call and the addresses found serve every later call.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace moon::platform {

// Raised when the library or one of its entry points cannot be found; the text names the
// entry point.
class MiscLibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class MiscLibrary {
public:
    static constexpr std::string_view MISC_DLL = "misc";

    // The decoder entry points; layouts and contract in misc_abi.h (dec: RGBA 8888, 4 bytes
    // per pixel; dech: RGB 565, 2 bytes per pixel). Safe to call from any thread.
    static void dec(const uint8_t* a, int32_t b, int32_t c, uint8_t* d, int32_t e, int32_t f);
    static void dech(const uint8_t* a, int32_t b, int32_t c, uint8_t* d, int32_t e, int32_t f);

    // Caps the decoder's threads for later calls (0: every core).
    static void setThreads(int32_t maxThreads);

    // Where the library is looked for. Empty (the default): beside the running executable,
    // then where the build put it, then the dynamic loader's own search for "libmisc.so". Setting it forgets the entry
    // points found so far, so the next call looks them up again.
    static void setLibraryPath(std::string path);
};

}  // namespace moon::platform
