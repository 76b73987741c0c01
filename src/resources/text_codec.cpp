// UTF-16 decoding for text files and the 7-bit encoding used by the digest; UTF-8 is the
// engine's lenient decoder.
#include "resources/text_codec.h"

#include "engine/utf8_text.h"

namespace moon::resources {
namespace {

// Turns file bytes into UTF-8 text, and UTF-8 text into a 7-bit form. decodeText picks the decoder
// from the leading bytes and passes on what follows the mark; toSevenBit stands apart and shares
// no state with it. Malformed UTF-16 is replaced rather than reported, so decoding runs to the end
// of the input.
constexpr uint32_t kReplacement = 0xFFFD;

std::string decodeUtf16(std::span<const uint8_t> s, bool bigEndian) {
    std::string out;
    auto unit = [&](size_t i) -> uint32_t {
        return bigEndian ? uint32_t(s[i] << 8 | s[i + 1]) : uint32_t(s[i] | s[i + 1] << 8);
    };
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        uint32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < s.size()) {
            uint32_t lo = unit(i + 2);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                // The units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the extra
                // step of i then skips the low half.
                engine::appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                i += 2;
                continue;
            }
        }
        engine::appendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
    }
    // The loop stops before an odd last byte, which is half a unit and becomes one U+FFFD.
    if (s.size() % 2) engine::appendUtf8(out, kReplacement);
    return out;
}

}  // namespace

std::string decodeText(std::span<const uint8_t> bytes) {
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        return engine::decodeUtf8(bytes.subspan(3));
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return decodeUtf16(bytes.subspan(2), false);
    if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return decodeUtf16(bytes.subspan(2), true);
    return engine::decodeUtf8(bytes);
}

std::string toSevenBit(std::string_view utf8) {
    std::span<const uint8_t> s(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
    std::string out;
    out.reserve(s.size());
    for (size_t p = 0; p < s.size();) {
        const size_t n = engine::utf8SequenceLength(s, p);
        if (n == 1) out += char(s[p]);
        else out += n == 4 ? "??" : "?";  // a character beyond U+FFFF is two UTF-16 units
        // A length of 0 still advances by one byte, otherwise the loop would never end.
        p += n == 0 ? 1 : n;
    }
    return out;
}

}  // namespace moon::resources
