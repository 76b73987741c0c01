// The C interface of the "misc" block decoder library (libmisc.so), shared by the library
// and by the host code that loads it at run time.
//
// Pixel layouts, chosen for scripts that pass the matching bytes-per-pixel with a job:
//   dec   RGBA, 8 bits per channel, 4 bytes per pixel in the order R, G, B, A.
//   dech  RGB 565, 2 bytes per pixel: a little-endian 16-bit word with red in bits 15..11,
//         green in bits 10..5 and blue in bits 4..0; alpha is dropped.
// Both decode the whole width x height image from ceil(w/bw) x ceil(h/bh) blocks of 16 bytes
// (block rows top to bottom), write rows one after the other from out[0] and never write
// past width x height x bytes-per-pixel. A null pointer, a size of 0 or less, or a block
// footprint the format does not define writes nothing. Large images are split across
// threads inside the call; the call returns when every pixel is written.
#pragma once

#include <stdint.h>

#if defined(__GNUC__)
#define MOON_MISC_EXPORT __attribute__((visibility("default")))
#else
#define MOON_MISC_EXPORT
#endif

extern "C" {

using MiscDecodeFn = void (*)(const uint8_t* blocks, int32_t width, int32_t height, uint8_t* out,
                              int32_t blockWidth, int32_t blockHeight);
using MiscThreadsFn = void (*)(int32_t maxThreads);

MOON_MISC_EXPORT void dec(const uint8_t* blocks, int32_t width, int32_t height, uint8_t* out,
                          int32_t blockWidth, int32_t blockHeight);
MOON_MISC_EXPORT void dech(const uint8_t* blocks, int32_t width, int32_t height, uint8_t* out,
                           int32_t blockWidth, int32_t blockHeight);

// Upper bound on the threads later calls use; 0 or less means every core (the default).
MOON_MISC_EXPORT void misc_threads(int32_t maxThreads);
}
