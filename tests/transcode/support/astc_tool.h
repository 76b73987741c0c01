// The reference ASTC encoder and decoder command (astcenc) driven from tests and benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace moon::transcode::fixtures {

struct AstcImage {
    int width = 0;
    int height = 0;
    int blockX = 0;
    int blockY = 0;
    std::vector<uint8_t> blocks;  // block data after the 16-byte file header
};

// A deterministic RGBA picture with gradients, edges and varying alpha.
std::vector<uint8_t> testPattern(int width, int height);

// `astcenc -cl` on the picture written as PNG into `dir`; throws when the command fails.
AstcImage astcencCompress(const std::vector<uint8_t>& rgba, int width, int height, int blockX, int blockY,
                          const std::string& dir);
void writeAstcFile(const std::string& path, const AstcImage& image);
// `astcenc -dl` of the image into an uncompressed file: RGBA, 8 bits per channel, rows top first.
// `threads` 0 lets the tool pick.
std::vector<uint8_t> astcencDecompress(const std::string& astcPath, const std::string& dir, int threads = 0);

}  // namespace moon::transcode::fixtures
