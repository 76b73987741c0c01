// CacheMemory: a pool of reusable read buffers in five fixed size classes plus one large array
// of at least MAX_BUFF_SIZE bytes. A pooled array is longer than the data read into it; the
// length travels separately. Arrays are shared: a holder keeps one usable after the pool drops
// or replaces it, but the next read from the same pool overwrites its contents.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace moon::resources {

class CacheMemory {
public:
    using ByteArray = std::shared_ptr<std::vector<uint8_t>>;
    static constexpr int32_t MAX_BUFF_SIZE = 8388608;

    // The slot's array for a length (length / 1024 as a 32-bit float: below 5, 10, 50, 100, 500,
    // then the large slot), made on first use. The large slot holds max(length, MAX_BUFF_SIZE)
    // bytes when first made and is replaced by exactly `length` bytes when a longer read comes.
    ByteArray getBuffer(int32_t length);
    // Empties all six slots.
    void release();

    ByteArray bytes_5;
    ByteArray bytes_10;
    ByteArray bytes_50;
    ByteArray bytes_100;
    ByteArray bytes_500;
    ByteArray bytes_max;
};

}  // namespace moon::resources
