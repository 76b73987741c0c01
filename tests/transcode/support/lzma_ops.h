// LZMA operations over liblzma for tests, fuzzers and benchmarks of the bundle reader, plus
// the matching encoders used to build fixtures.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace moon::transcode::fixtures {

// 5 property bytes, an 8-byte little-endian size (all ones: unknown, end marker required), data.
std::vector<uint8_t> lzmaStreamDecompress(std::span<const uint8_t> in);
// 5 property bytes and data, expanded to exactly `outSize` bytes.
std::vector<uint8_t> lzmaStreamDecompressSize(std::span<const uint8_t> in, int64_t outSize);
// Sets both operations on US.BF.
void installLzmaOps();

// The header-with-size form that lzmaStreamDecompress reads.
std::vector<uint8_t> lzmaCompressWithSize(std::span<const uint8_t> in);
// The property-bytes-only form that lzmaStreamDecompressSize reads.
std::vector<uint8_t> lzmaCompressBare(std::span<const uint8_t> in);

}  // namespace moon::transcode::fixtures
