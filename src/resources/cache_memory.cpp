// CacheMemory: slot choice by length in KiB and the large slot's growth rule.
#include "resources/cache_memory.h"

#include <algorithm>

namespace moon::resources {
namespace {
// Serves read buffers by size class: getBuffer picks a slot from the length, filled allocates it
// on first use, and later reads of that class get the same array. release drops only the pool's
// own references.
CacheMemory::ByteArray& filled(CacheMemory::ByteArray& slot, size_t size) {
    if (!slot) slot = std::make_shared<std::vector<uint8_t>>(size);
    return slot;
}
}  // namespace

CacheMemory::ByteArray CacheMemory::getBuffer(int32_t length) {
    // The bounds are strict: 5119 bytes gives about 4.999 and takes the 5120-byte slot, while 5120
    // gives exactly 5 and moves on to the 10240-byte slot.
    const float kib = static_cast<float>(length) / 1024.0f;
    if (kib < 5) return filled(bytes_5, 5120);
    if (kib < 10) return filled(bytes_10, 10240);
    if (kib < 50) return filled(bytes_50, 51200);
    if (kib < 100) return filled(bytes_100, 102400);
    if (kib < 500) return filled(bytes_500, 512000);
    const auto need = static_cast<size_t>(length);
    if (!bytes_max) bytes_max = std::make_shared<std::vector<uint8_t>>(std::max<size_t>(need, MAX_BUFF_SIZE));
    else if (bytes_max->size() < need) bytes_max = std::make_shared<std::vector<uint8_t>>(need);
    return bytes_max;
}

void CacheMemory::release() {
    bytes_5.reset();
    bytes_10.reset();
    bytes_50.reset();
    bytes_100.reset();
    bytes_500.reset();
    bytes_max.reset();
}

}  // namespace moon::resources
