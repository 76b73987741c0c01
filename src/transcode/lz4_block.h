// LZ4 block format (no frame) expanded into a size known in advance.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace moon::transcode {

class Lz4Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Fails unless the block expands to exactly `size` bytes. A size the input cannot produce
// (LZ4 expands at most 255 times) or above `limit` is refused before anything is allocated.
std::vector<uint8_t> lz4DecodeBlock(std::span<const uint8_t> in, int64_t size, int64_t limit);

// The largest output `inputBytes` of LZ4 block data can expand to.
constexpr int64_t lz4MaxExpansion(int64_t inputBytes) { return inputBytes * 255 + 16; }

}  // namespace moon::transcode
