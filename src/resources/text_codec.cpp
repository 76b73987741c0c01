// UTF-8 / UTF-16 decoding for text files and the 7-bit encoding used by the digest.
#include "resources/text_codec.h"

namespace moon::resources {
namespace {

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

constexpr uint32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at p; returns its length (1 for an invalid byte, cp = U+FFFD).
size_t nextCodePoint(std::span<const uint8_t> s, size_t p, uint32_t& cp) {
    uint8_t b = s[p];
    size_t len;
    uint32_t min;
    if (b < 0x80) {
        cp = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        len = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4, cp = b & 0x07, min = 0x10000;
    } else {
        cp = kReplacement;
        return 1;
    }
    if (p + len > s.size()) {
        cp = kReplacement;
        return 1;
    }
    for (size_t i = 1; i < len; ++i) {
        if ((s[p + i] & 0xC0) != 0x80) {
            cp = kReplacement;
            return 1;
        }
        cp = (cp << 6) | (s[p + i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        cp = kReplacement;
        return 1;
    }
    return len;
}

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
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                i += 2;
                continue;
            }
        }
        appendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
    }
    if (s.size() % 2) appendUtf8(out, kReplacement);
    return out;
}

}  // namespace

std::string decodeUtf8(std::span<const uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t p = 0; p < bytes.size();) {
        uint32_t cp;
        size_t n = nextCodePoint(bytes, p, cp);
        if (cp == kReplacement && n == 1) appendUtf8(out, cp);
        else out.append(reinterpret_cast<const char*>(bytes.data() + p), n);
        p += n;
    }
    return out;
}

std::string decodeText(std::span<const uint8_t> bytes) {
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        return decodeUtf8(bytes.subspan(3));
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return decodeUtf16(bytes.subspan(2), false);
    if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return decodeUtf16(bytes.subspan(2), true);
    return decodeUtf8(bytes);
}

std::string toSevenBit(std::string_view utf8) {
    std::span<const uint8_t> s(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
    std::string out;
    out.reserve(s.size());
    for (size_t p = 0; p < s.size();) {
        uint32_t cp;
        p += nextCodePoint(s, p, cp);
        if (cp < 0x80) out += char(cp);
        else out += cp >= 0x10000 ? "??" : "?";
    }
    return out;
}

}  // namespace moon::resources
