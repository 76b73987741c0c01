// LZ4 block expansion through liblz4's bounds-checked decoder.
#include "transcode/lz4_block.h"

#include <lz4.h>

#include <climits>
#include <string>

namespace moon::transcode {

// Refuses impossible sizes first, then has liblz4 expand the block into a buffer of exactly the
// promised size and turns a mismatch into Lz4Error.
std::vector<uint8_t> lz4DecodeBlock(std::span<const uint8_t> in, int64_t size, int64_t limit) {
    // liblz4 counts in int, hence both INT_MAX tests; ten input bytes allow at most 10 * 255 + 16
    // = 2566.
    if (size < 0 || size > limit || size > INT_MAX || in.size() > static_cast<size_t>(INT_MAX) ||
        size > lz4MaxExpansion(static_cast<int64_t>(in.size())))
        throw Lz4Error("LZ4 block: impossible expanded size " + std::to_string(size) + " for " +
                       std::to_string(in.size()) + " bytes");
    if (size == 0 && in.empty()) return {};
    std::vector<uint8_t> out(static_cast<size_t>(size));
    const int got = LZ4_decompress_safe(reinterpret_cast<const char*>(in.data()), reinterpret_cast<char*>(out.data()),
                                        static_cast<int>(in.size()), static_cast<int>(size));
    // A negative count means malformed input, a smaller one a block that ended early.
    if (got != size)
        throw Lz4Error("LZ4 block: corrupt data (expanded " + std::to_string(got) + " of " + std::to_string(size) +
                       " bytes)");
    return out;
}

}  // namespace moon::transcode
