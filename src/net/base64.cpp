// Base64 encoding and strict decoding with one lookup table each way.
#include "net/base64.h"

#include <array>

namespace moon::net {
namespace {

// Turns bytes into text and back in groups of three bytes and four characters, passing each group
// through a 24-bit integer. The encoder indexes this alphabet by 6-bit value, and the decoder uses
// the inverse table built from it at compile time, so the two cannot disagree. Both handle a short
// last group apart from the main loop.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Characters outside the alphabet, '=' among them, stay at -1, which lets the decoder detect them
// by sign.
constexpr std::array<int8_t, 256> makeValues() {
    std::array<int8_t, 256> v{};
    for (auto& x : v) x = -1;
    for (int i = 0; i < 64; ++i) v[uint8_t(kAlphabet[i])] = int8_t(i);
    return v;
}
constexpr std::array<int8_t, 256> kValues = makeValues();

}  // namespace

std::string base64Encode(std::span<const uint8_t> bytes) {
    std::string out;
    // Rounds up to whole groups: 5 bytes give (5 + 2) / 3 * 4 = 8 characters.
    out.resize((bytes.size() + 2) / 3 * 4);
    size_t o = 0, i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t n = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        out[o++] = kAlphabet[n >> 18];
        out[o++] = kAlphabet[(n >> 12) & 63];
        out[o++] = kAlphabet[(n >> 6) & 63];
        out[o++] = kAlphabet[n & 63];
    }
    if (size_t rest = bytes.size() - i) {
        // Missing bytes count as zero bits. The single byte 0x4D gives n = 0x4D0000, indexes 19
        // and 16, and so "TQ==".
        uint32_t n = uint32_t(bytes[i]) << 16 | (rest == 2 ? uint32_t(bytes[i + 1]) << 8 : 0);
        out[o++] = kAlphabet[n >> 18];
        out[o++] = kAlphabet[(n >> 12) & 63];
        out[o++] = rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        out[o++] = '=';
    }
    return out;
}

std::optional<std::vector<uint8_t>> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    size_t pad = 0;
    // The length is a multiple of four, so a text that is not empty has a second-to-last
    // character.
    if (!text.empty() && text.back() == '=') pad = text[text.size() - 2] == '=' ? 2 : 1;
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    const size_t full = text.size() - (pad ? 4 : 0);  // the last group is handled apart when padded
    for (size_t i = 0; i < full; i += 4) {
        int a = kValues[uint8_t(text[i])], b = kValues[uint8_t(text[i + 1])];
        int c = kValues[uint8_t(text[i + 2])], d = kValues[uint8_t(text[i + 3])];
        // One negative value makes the whole OR negative, so a single test covers four characters.
        // This also rejects '=' before the last group.
        if ((a | b | c | d) < 0) return std::nullopt;
        uint32_t n = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
        out.push_back(uint8_t(n >> 16));
        out.push_back(uint8_t(n >> 8));
        out.push_back(uint8_t(n));
    }
    if (pad) {
        const char* g = text.data() + full;
        int a = kValues[uint8_t(g[0])], b = kValues[uint8_t(g[1])];
        // With two pads the third character is already known to be '='. With one it must be in the
        // alphabet, and a third '=' fails through b.
        int c = pad == 1 ? kValues[uint8_t(g[2])] : 0;
        if ((a | b | c) < 0) return std::nullopt;
        uint32_t n = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6;
        out.push_back(uint8_t(n >> 16));
        if (pad == 1) out.push_back(uint8_t(n >> 8));
    }
    return out;
}

}  // namespace moon::net
