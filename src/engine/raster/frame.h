// A picture of the screen: RGBA pixels, 8 bits per channel, rows top to bottom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace moon::engine {

struct Frame {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    uint8_t* pixel(int x, int y) { return &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
    const uint8_t* pixel(int x, int y) const { return &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
};

}  // namespace moon::engine
