// Lenient UTF-8 decoding (ill-formed sequences become U+FFFD, one per byte).
#include "engine/utf8_text.h"

namespace moon::engine {

// Turns raw bytes into well-formed UTF-8 and code points into bytes. decodeUtf8 walks its input
// with utf8SequenceLength, copying a whole sequence when it gets a length and writing U+FFFD when
// it gets 0. The lead byte decides both the length and the range of the second byte. appendUtf8
// checks nothing, so its caller keeps the code point in range.
size_t utf8SequenceLength(std::span<const uint8_t> s, size_t i) {
    const uint8_t c = s[i];
    if (c < 0x80) return 1;
    size_t n;
    uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;  // below: overlong
        if (c == 0xED) hi = 0x9F;  // above: surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;  // below: overlong
        if (c == 0xF4) hi = 0x8F;  // above: beyond U+10FFFF
    } else
        return 0;
    // Must come before the continuation bytes are read: E2 82 at the end of the input needs three
    // bytes, so it gives 0 instead of reading past the end.
    if (i + n > s.size()) return 0;
    if (s[i + 1] < lo || s[i + 1] > hi) return 0;
    for (size_t k = 2; k < n; ++k)
        if (s[i + k] < 0x80 || s[i + k] > 0xBF) return 0;
    return n;
}

std::string decodeUtf8(std::span<const uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const size_t n = utf8SequenceLength(bytes, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Stepping by one byte keeps a good character that follows a bad one: C3 41 gives
            // U+FFFD, then A.
            ++i;
        } else {
            out.append(reinterpret_cast<const char*>(bytes.data() + i), n);
            i += n;
        }
    }
    return out;
}

void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

}  // namespace moon::engine
