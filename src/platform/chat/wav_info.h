// The header facts of a RIFF/WAVE file that the chat service needs: format, sample layout and
// the length of its sample data. Reads only the bytes given; never trusts a chunk size past
// them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace moon::platform::chat {

struct WavInfo {
    uint16_t format = 0;  // 1 PCM, 3 float, 0xFFFE extensible
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t blockAlign = 0;  // bytes per sample frame
    uint16_t bitsPerSample = 0;
    uint64_t dataBytes = 0;  // the data chunk, cut to the bytes present

    // Sample frames over the sample rate, as audio tools report a file's length.
    double seconds() const { return double(dataBytes / blockAlign) / double(sampleRate); }
    // Whole seconds, rounded up: the duration a voice message carries.
    int32_t wholeSeconds() const;
};

// None unless the bytes are a RIFF/WAVE file with a fmt chunk before its data chunk, a
// format of 1, 3 or 0xFFFE, and non-zero channels, rate and block size.
std::optional<WavInfo> readWavInfo(std::span<const uint8_t> bytes);

}  // namespace moon::platform::chat
