// Base64 as RFC 4648 section 4 defines it: the standard alphabet, "=" padding to a multiple
// of four characters, no line breaks. The decoder accepts only that form.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace moon::net {

std::string base64Encode(std::span<const uint8_t> bytes);

// None for anything else: a length that is not a multiple of four, a character outside the
// alphabet (the URL-safe "-" and "_", white space and line breaks included), padding
// anywhere but at the end or more than two "=". Unused bits before the padding are ignored
// (RFC 4648 section 3.5 leaves that to the decoder).
std::optional<std::vector<uint8_t>> base64Decode(std::string_view text);

}  // namespace moon::net
