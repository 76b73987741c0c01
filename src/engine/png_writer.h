// Writes 8-bit RGB or RGBA images as PNG files (for developer tools and test fixtures).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace moon::engine {

// `channels` is 3 (RGB) or 4 (RGBA); rows top to bottom, no padding.
std::vector<uint8_t> encodePng(std::span<const uint8_t> pixels, uint32_t width, uint32_t height, int channels);
// Raises std::runtime_error when the file cannot be written.
void writePng(const std::string& path, std::span<const uint8_t> pixels, uint32_t width, uint32_t height, int channels);

}  // namespace moon::engine
