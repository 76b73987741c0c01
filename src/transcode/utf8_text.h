// Turns bytes read from engine files into UTF-8 text the way a lenient decoder does:
// every ill-formed sequence becomes U+FFFD.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace moon::transcode {

std::string decodeUtf8(std::span<const uint8_t> bytes);

}  // namespace moon::transcode
