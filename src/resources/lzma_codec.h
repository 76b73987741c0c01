// The LZMA-alone container and the raw LZMA1 coder under it: 5 property bytes, a signed 64-bit
// little-endian length (all ones: unknown, the stream then ends with an end marker), then the
// raw stream. Decoding checks what a header claims before it allocates anything.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace moon::resources {

class LzmaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr size_t kLzmaPropsBytes = 5;
inline constexpr size_t kLzmaHeaderBytes = 13;
inline constexpr uint64_t kLzmaUnknownLength = UINT64_MAX;
// The most one call expands to unless the caller sets another limit.
inline constexpr uint64_t kLzmaDefaultMaxOutput = uint64_t{1} << 30;
// An upper bound of the format: with the coder's 11-bit probabilities a match of 273 bytes
// costs at least ~0.3 bits, so one input byte never yields more than ~7100 output bytes.
inline constexpr uint64_t kLzmaMaxExpansion = 8192;

struct LzmaLimit {
    uint64_t maxOutput = kLzmaDefaultMaxOutput;
};

enum class LzmaMode : uint8_t { Fast, Normal };

struct LzmaEncoderSettings {
    uint32_t dictionarySize = 1u << 22;
    uint32_t lc = 3, lp = 0, pb = 2;
    uint32_t fastBytes = 32;  // "nice length"
    LzmaMode mode = LzmaMode::Normal;
    // The match finder is always bt4, the only one either writer uses.
};

using LzmaProps = std::array<uint8_t, kLzmaPropsBytes>;
using LzmaSink = std::function<void(std::span<const uint8_t>)>;

// A whole container: properties, the input length, the stream without end marker.
std::vector<uint8_t> lzmaEncodeAlone(std::span<const uint8_t> input, const LzmaEncoderSettings& settings);

// Expands a raw stream to exactly `length` bytes (kLzmaUnknownLength: up to its end marker).
// Fails with LzmaError for bad properties, corrupt or short data, and for a length above
// `maxOutput` or above what the stream could expand to, before any output is allocated.
std::vector<uint8_t> lzmaDecode(const LzmaProps& props, std::span<const uint8_t> stream, uint64_t length,
                                uint64_t maxOutput = kLzmaDefaultMaxOutput);
// The same, handing the output to `sink` piece by piece.
void lzmaDecodeTo(const LzmaProps& props, std::span<const uint8_t> stream, uint64_t length, uint64_t maxOutput,
                  const LzmaSink& sink);

// The length field as the decoder takes it: -1 is unknown, other negative values are refused.
uint64_t lzmaLengthField(int64_t field);

}  // namespace moon::resources
