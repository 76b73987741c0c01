// Format table and bounds checks for ASTC decoding.
#include "transcode/astc_texture.h"

#include <string>

namespace moon::transcode {

// Turns a texture format into a block edge, works out the block data an image needs, and checks
// both buffers against the image size before handing them to a decoder. decodeAstc relies on
// astcDataBytes for the input size and throws AstcError when either buffer is too short.
int astcBlockSize(int32_t textureFormat) {
    static constexpr int kSizes[] = {4, 5, 6, 8, 10, 12};
    if (textureFormat < 48 || textureFormat > 59) return 0;
    return kSizes[(textureFormat - 48) % 6];
}

int64_t astcDataBytes(int32_t width, int32_t height, int block) {
    if (width <= 0 || height <= 0 || block <= 0) return 0;
    // Partial blocks count as whole ones: a 10x10 image in 4x4 blocks needs 3 by 3 blocks, 144
    // bytes. Widening first keeps the addition from overflowing near the 32-bit maximum.
    const int64_t bx = (int64_t{width} + block - 1) / block;
    const int64_t by = (int64_t{height} + block - 1) / block;
    return bx * by * 16;
}

void decodeAstc(AstcDecodeFn decoder, std::span<const uint8_t> data, int32_t width, int32_t height, int block,
                std::span<uint8_t> out, int bytesPerPixel) {
    // An empty image is no error: it returns before either check, without calling the decoder.
    if (width <= 0 || height <= 0) return;
    const int64_t need = astcDataBytes(width, height, block);
    if (static_cast<int64_t>(data.size()) < need)
        throw AstcError("ASTC data of " + std::to_string(data.size()) + " bytes is too short for " +
                        std::to_string(width) + "x" + std::to_string(height) + " in " + std::to_string(block) + "x" +
                        std::to_string(block) + " blocks (" + std::to_string(need) + " bytes)");
    const int64_t pixels = int64_t{width} * height * bytesPerPixel;
    if (bytesPerPixel <= 0 || static_cast<int64_t>(out.size()) < pixels)
        throw AstcError("decode buffer of " + std::to_string(out.size()) + " bytes cannot hold " +
                        std::to_string(width) + "x" + std::to_string(height) + " pixels of " +
                        std::to_string(bytesPerPixel) + " bytes");
    decoder(data.data(), width, height, out.data(), block, block);
}

}  // namespace moon::transcode
