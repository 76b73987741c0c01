// Runs astcenc for fixtures and reads back its .astc and .ktx outputs.
#include "support/astc_tool.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "engine/png_writer.h"

namespace moon::transcode::fixtures {
namespace {
using engine::writePng;

// Reads the whole file in binary mode. The stream buffer iterators copy every byte, whitespace
// included, and a file that cannot be opened throws instead of giving an empty result.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), {}};
}

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("command failed: " + command);
}

// The caller must make sure four bytes exist at the position. The top byte is made unsigned before
// the shift, because a value of 0x80 or more moved up by 24 would reach the sign bit of an int.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

uint32_t le24(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16); }

}  // namespace

std::vector<uint8_t> testPattern(int width, int height) {
    std::vector<uint8_t> px(size_t(width) * size_t(height) * 4);
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The generator relies on unsigned wrap-around and a fixed start value, so the same
            // size gives the same picture on every run.
            seed = seed * 1103515245u + 12345u;
            uint8_t* p = &px[(size_t(y) * size_t(width) + size_t(x)) * 4];
            // Red runs from 0 to 255 across the width and green does the same down the height. The
            // lower limit of 1 avoids dividing by zero when the picture is one pixel wide or high.
            p[0] = uint8_t(x * 255 / std::max(1, width - 1));
            p[1] = uint8_t(y * 255 / std::max(1, height - 1));
            // Blue is a checkerboard of 7 by 5 pixel cells, 220 or 30, with noise in its low four
            // bits.
            p[2] = uint8_t(((x / 7 + y / 5) % 2) ? 220 : 30) ^ uint8_t((seed >> 16) & 0x0F);
            // The left half is opaque. On the right, alpha climbs by 7 per row and wraps within 96
            // to 223: row 0 has 96, row 18 has 222 and row 19 has 101.
            p[3] = uint8_t(x < width / 2 ? 255 : 96 + (y * 7) % 128);
        }
    }
    return px;
}

// The file names in the directory are fixed, so a later call overwrites the earlier files and
// calls running at the same time need directories of their own.
AstcImage astcencCompress(const std::vector<uint8_t>& rgba, int width, int height, int blockX, int blockY,
                          const std::string& dir) {
    const std::string png = dir + "/in.png";
    const std::string astc = dir + "/out.astc";
    writePng(png, rgba, uint32_t(width), uint32_t(height), 4);
    run("astcenc -cl " + png + " " + astc + " " + std::to_string(blockX) + "x" + std::to_string(blockY) +
        " -medium -silent > /dev/null");
    const std::vector<uint8_t> file = readFile(astc);
    // The size is tested first, so the header reads below stay inside the file.
    if (file.size() < 16 || le32(file, 0) != 0x5CA1AB13u) throw std::runtime_error("bad .astc output");
    AstcImage image;
    image.blockX = file[4];
    image.blockY = file[5];
    image.width = int(le24(file, 7));
    image.height = int(le24(file, 10));
    image.blocks.assign(file.begin() + 16, file.end());
    return image;
}

void writeAstcFile(const std::string& path, const AstcImage& image) {
    std::vector<uint8_t> header = {0x13, 0xAB, 0xA1, 0x5C, uint8_t(image.blockX), uint8_t(image.blockY), 1};
    // Each dimension takes three bytes, lowest first: 300 becomes 2C 01 00. With the seven bytes
    // above, these nine complete the 16-byte header that astcencCompress strips off.
    for (int v : {image.width, image.height, 1})
        for (int i = 0; i < 3; ++i) header.push_back(uint8_t(v >> (8 * i)));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    out.write(reinterpret_cast<const char*>(image.blocks.data()), std::streamsize(image.blocks.size()));
    // A stream that failed stays failed, so this one test covers the open and both writes.
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> astcencDecompress(const std::string& astcPath, const std::string& dir, int threads) {
    const std::string ktx = dir + "/decoded.ktx";
    run("astcenc -dl " + astcPath + " " + ktx + (threads > 0 ? " -j " + std::to_string(threads) : "") +
        " -silent > /dev/null");
    // KTX 1: 64-byte header, key/value bytes (size at 60), then the image size and the pixels.
    const std::vector<uint8_t> file = readFile(ktx);
    if (file.size() < 68) throw std::runtime_error("bad .ktx output");
    // With no key/value bytes the image size stands at 64 and the pixels start at 68, which is why
    // a shorter file is refused above.
    const size_t at = 64 + le32(file, 60);
    const size_t size = le32(file, at);
    if (file.size() < at + 4 + size) throw std::runtime_error("truncated .ktx output");
    return {file.begin() + std::ptrdiff_t(at + 4), file.begin() + std::ptrdiff_t(at + 4 + size)};
}

}  // namespace moon::transcode::fixtures
