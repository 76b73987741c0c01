// LzmaHelper: the LZMA-alone container in memory with an 8 MiB dictionary, and the two stream
// expanders the bundle reader uses on the transcoder's worker thread. Failures are raised with
// their texts; nothing is logged. Thread-safe: the property table never changes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "resources/lzma_codec.h"

namespace moon::resources {

class LzmaHelper {
public:
    enum class CoderPropID : uint8_t {
        DictionarySize,
        PosStateBits,
        LitContextBits,
        LitPosBits,
        Algorithm,
        NumFastBytes,
        MatchFinder,
        EndMarker,
    };
    struct Property {
        CoderPropID id;
        std::variant<int32_t, std::string, bool> value;
    };
    // Class-wide, set once: 8388608, 2, 3, 0, 2, 128, "bt4", false.
    static const std::array<Property, 8>& properties();

    static std::vector<uint8_t> Compress(std::span<const uint8_t> inputBytes);
    // Fails "input .lzma is too short" under 5 bytes and "Can't Read 1" when the length ends early.
    static std::vector<uint8_t> Decompress(std::span<const uint8_t> inputBytes, LzmaLimit limit = {});
    // The stream's bytes from position 0: a whole container.
    static std::vector<uint8_t> StreamDecompress(std::span<const uint8_t> newInStream, LzmaLimit limit = {});
    // 5 property bytes and the data, no length field; expands to exactly outSize bytes (-1:
    // up to the end marker).
    static std::vector<uint8_t> StreamDecompress(std::span<const uint8_t> newInStream, int64_t outSize,
                                                 LzmaLimit limit = {});
};

// The two expanders in the shapes the bundle reader is given them (one name each).
std::vector<uint8_t> lzmaStreamDecompress(std::span<const uint8_t> in);
std::vector<uint8_t> lzmaStreamDecompressSize(std::span<const uint8_t> in, int64_t outSize);

}  // namespace moon::resources
