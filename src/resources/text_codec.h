// Text decoding shared by the file utilities: byte-order-mark detection (UTF-8, UTF-16 LE/BE),
// invalid sequences replaced by U+FFFD, and the 7-bit encoding. Plain lenient UTF-8 is
// engine::decodeUtf8.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace moon::resources {

// Bytes to UTF-8 text: a byte-order mark selects the encoding and is dropped; otherwise UTF-8.
std::string decodeText(std::span<const uint8_t> bytes);
// Every character above 127 becomes '?' (one per UTF-16 unit: two for characters beyond U+FFFF).
std::string toSevenBit(std::string_view utf8);

}  // namespace moon::resources
