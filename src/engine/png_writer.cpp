// Minimal PNG encoding over zlib: one IDAT chunk, filter type 0 on every row.
#include "engine/png_writer.h"

#include <zlib.h>

#include <fstream>
#include <stdexcept>

namespace moon::engine {
namespace {

// Builds a PNG in memory from packed 8-bit pixels and can write it to a file. encodePng checks the
// size, prefixes and compresses the rows, then has chunk frame the header and data, with put32
// writing each number high byte first, as PNG requires. Failures are reported as exceptions.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

void chunk(std::vector<uint8_t>& out, const char* type, std::span<const uint8_t> body) {
    put32(out, static_cast<uint32_t>(body.size()));
    // Taken after the length is written, because the checksum covers the type and body but not the
    // length.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    put32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

}  // namespace

std::vector<uint8_t> encodePng(std::span<const uint8_t> pixels, uint32_t width, uint32_t height, int channels) {
    // The size is multiplied as size_t so that large images do not wrap at 32 bits. Extra pixel
    // bytes are accepted and ignored.
    if ((channels != 3 && channels != 4) || width == 0 || height == 0 ||
        pixels.size() < size_t{width} * height * static_cast<size_t>(channels))
        throw std::invalid_argument("png: bad image size");
    const size_t stride = size_t{width} * static_cast<size_t>(channels);
    std::vector<uint8_t> raw;
    raw.reserve((stride + 1) * height);
    for (uint32_t y = 0; y < height; ++y) {
        // Each row starts with its filter byte, so a 4 by 2 RGB image gives 2 * (12 + 1) = 26 raw
        // bytes.
        raw.push_back(0);
        raw.insert(raw.end(), pixels.begin() + static_cast<ptrdiff_t>(y * stride),
                   pixels.begin() + static_cast<ptrdiff_t>((y + 1) * stride));
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK)
        throw std::runtime_error("png: compression failed");
    // compress2 replaced the worst-case size with the bytes really used.
    packed.resize(packedSize);

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    put32(header, width);
    put32(header, height);
    // Bit depth 8, then colour type 6 for RGBA or 2 for RGB; the zeros are compression, filter and
    // interlace methods.
    header.insert(header.end(), {8, static_cast<uint8_t>(channels == 4 ? 6 : 2), 0, 0, 0});
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", {});
    return out;
}

void writePng(const std::string& path, std::span<const uint8_t> pixels, uint32_t width, uint32_t height, int channels) {
    const std::vector<uint8_t> png = encodePng(pixels, width, height, channels);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    if (!f) throw std::runtime_error("png: cannot write " + path);
}

}  // namespace moon::engine
