// Fixed byte sequences of the engine's formats: the container signatures (each with its
// terminating zero byte) and the common type-tree string table.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace moon::transcode {

inline constexpr std::array<uint8_t, 9> kWebStreamSignature = {0x55, 0x6E, 0x69, 0x74, 0x79, 0x57, 0x65, 0x62, 0x00};
inline constexpr std::array<uint8_t, 9> kRawStreamSignature = {0x55, 0x6E, 0x69, 0x74, 0x79, 0x52, 0x61, 0x77, 0x00};
inline constexpr std::array<uint8_t, 8> kFileSystemSignature = {0x55, 0x6E, 0x69, 0x74, 0x79, 0x46, 0x53, 0x00};
// Eight U+00FA characters in UTF-8, then the zero byte: a stream container of another maker.
inline constexpr std::array<uint8_t, 17> kAltStreamSignature = {0xC3, 0xBA, 0xC3, 0xBA, 0xC3, 0xBA, 0xC3, 0xBA, 0xC3,
                                                                0xBA, 0xC3, 0xBA, 0xC3, 0xBA, 0xC3, 0xBA, 0x00};

// Signature text as read (without the zero byte) compares equal to this view.
template <size_t N>
constexpr std::string_view signatureText(const std::array<uint8_t, N>& s) {
    return {reinterpret_cast<const char*>(s.data()), N - 1};
}

// Class IDs the reader and the job look for.
inline constexpr uint16_t kClassTexture = 28;
inline constexpr uint16_t kClassBuildSettings = 141;
inline constexpr uint16_t kClassSprite = 213;

// All common strings, each followed by a zero byte.
std::string_view commonStringBlock();

}  // namespace moon::transcode
