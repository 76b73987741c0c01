// ASTC texture formats of the engine and the checked call into a block decoder entry point.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>

namespace moon::transcode {

// A decoder entry point of the "misc" library (see platform/misc/misc_abi.h for the layouts).
using AstcDecodeFn = void (*)(const uint8_t* a, int32_t b, int32_t c, uint8_t* d, int32_t e, int32_t f);

class AstcError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Block width and height of texture formats 48..59 (RGB then RGBA, 4x4 to 12x12); 0 otherwise.
int astcBlockSize(int32_t textureFormat);

// Bytes of block data a width x height image needs; 0 for sizes of 0 or less.
int64_t astcDataBytes(int32_t width, int32_t height, int block);

// Calls `decoder` after making sure the data holds every block and `out` every pixel, so the
// decoder neither reads nor writes past either array.
void decodeAstc(AstcDecodeFn decoder, std::span<const uint8_t> data, int32_t width, int32_t height, int block,
                std::span<uint8_t> out, int bytesPerPixel);

}  // namespace moon::transcode
