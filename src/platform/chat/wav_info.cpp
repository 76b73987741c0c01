// RIFF chunk walk: "RIFF" size "WAVE", then chunks of id, 32-bit little-endian size and body,
// padded to even lengths.
#include "platform/chat/wav_info.h"

#include <cmath>
#include <cstring>

namespace moon::platform::chat {
namespace {

// Each byte is widened to uint32_t before its shift: left as an int, a top byte of 0x80 or more
// shifted by 24 would run into the sign bit.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace

int32_t WavInfo::wholeSeconds() const {
    // Taking off 1e-9 keeps rounding noise just above a whole number from adding a second: 88200
    // frames at 44100 Hz give 2, 88201 give 3, and no data gives 0.
    double s = std::ceil(seconds() - 1e-9);
    return s > 2147483647.0 ? 2147483647 : int32_t(s);
}

std::optional<WavInfo> readWavInfo(std::span<const uint8_t> bytes) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    WavInfo info;
    bool haveFormat = false;
    size_t pos = 12;
    while (bytes.size() - pos >= 8) {
        const uint8_t* chunk = bytes.data() + pos;
        const uint64_t size = le32(chunk + 4);
        const size_t body = pos + 8;
        const uint64_t left = bytes.size() - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || left < 16) return std::nullopt;
            info.format = le16(chunk + 8);
            info.channels = le16(chunk + 10);
            info.sampleRate = le32(chunk + 12);
            info.blockAlign = le16(chunk + 20);
            info.bitsPerSample = le16(chunk + 22);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) return std::nullopt;
            if (info.format != 1 && info.format != 3 && info.format != 0xFFFE) return std::nullopt;
            // seconds() does an integer division by blockAlign, so a zero must not get past here.
            if (info.channels == 0 || info.sampleRate == 0 || info.blockAlign == 0) return std::nullopt;
            info.dataBytes = size < left ? size : left;
            return info;
        }
        // A body that reaches the end has no chunk after it. Past this test size is below left, so
        // pos, pad byte included, is at most bytes.size() and the loop's unsigned subtraction
        // cannot wrap.
        if (size >= left) break;
        pos = body + size_t(size) + (size & 1);
    }
    return std::nullopt;
}

}  // namespace moon::platform::chat
