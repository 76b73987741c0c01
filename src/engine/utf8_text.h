// Lenient UTF-8: bytes from files, archives and peers made into valid UTF-8 text, each byte
// that does not start a well-formed sequence becoming one U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace moon::engine {

// UTF-8 with every ill-formed byte replaced by U+FFFD; well-formed text comes back unchanged.
std::string decodeUtf8(std::span<const uint8_t> bytes);

// Length (1 to 4) of the well-formed sequence starting at bytes[i], or 0 when it is
// ill-formed (overlong, a surrogate, above U+10FFFF, truncated or a stray continuation byte).
size_t utf8SequenceLength(std::span<const uint8_t> bytes, size_t i);

// Appends the UTF-8 form of a code point up to U+10FFFF.
void appendUtf8(std::string& out, uint32_t codePoint);

}  // namespace moon::engine
