// LzmaHelper: its property table, the encoder settings read from it, and the header checks
// with the texts callers see.
#include "resources/lzma_helper.h"

#include <algorithm>

namespace moon::resources {
namespace {

// Compresses and expands containers held in memory, with encoder settings taken from a fixed
// property table. settingsFrom converts that table once, on the first Compress, and the result is
// shared afterwards. The expanders take the 5 property bytes through propsOf, get a length from
// the header or the caller, and hand the remainder to lzmaDecode. Table entries that supply a
// number must hold an int32_t, because settingsFrom dereferences the pointer from get_if without a
// test.
LzmaEncoderSettings settingsFrom(const std::array<LzmaHelper::Property, 8>& table) {
    using Id = LzmaHelper::CoderPropID;
    LzmaEncoderSettings s;
    for (const auto& p : table) {
        const int32_t* n = std::get_if<int32_t>(&p.value);
        switch (p.id) {
            case Id::DictionarySize: s.dictionarySize = uint32_t(*n); break;
            case Id::PosStateBits: s.pb = uint32_t(*n); break;
            case Id::LitContextBits: s.lc = uint32_t(*n); break;
            case Id::LitPosBits: s.lp = uint32_t(*n); break;
            // 0 selects Fast and anything else Normal; the table's 2 therefore means Normal.
            case Id::Algorithm: s.mode = *n == 0 ? LzmaMode::Fast : LzmaMode::Normal; break;
            case Id::NumFastBytes: s.fastBytes = uint32_t(*n); break;
            case Id::MatchFinder:  // always bt4
            case Id::EndMarker: break;  // always off: the length is in the header
        }
    }
    return s;
}

const LzmaEncoderSettings& encoderSettings() {
    static const LzmaEncoderSettings s = settingsFrom(LzmaHelper::properties());
    return s;
}

LzmaProps propsOf(std::span<const uint8_t> in) {
    if (in.size() < kLzmaPropsBytes) throw LzmaError("input .lzma is too short");
    LzmaProps p;
    std::copy_n(in.begin(), kLzmaPropsBytes, p.begin());
    return p;
}

}  // namespace

const std::array<LzmaHelper::Property, 8>& LzmaHelper::properties() {
    static const std::array<Property, 8> table{{
        {CoderPropID::DictionarySize, int32_t{8388608}},
        {CoderPropID::PosStateBits, int32_t{2}},
        {CoderPropID::LitContextBits, int32_t{3}},
        {CoderPropID::LitPosBits, int32_t{0}},
        {CoderPropID::Algorithm, int32_t{2}},
        {CoderPropID::NumFastBytes, int32_t{128}},
        {CoderPropID::MatchFinder, std::string("bt4")},
        {CoderPropID::EndMarker, false},
    }};
    return table;
}

// The 8388608-byte dictionary makes the header start 5D 00 00 80 00, so LZMA::isCompress does not
// recognise this output as a package.
std::vector<uint8_t> LzmaHelper::Compress(std::span<const uint8_t> inputBytes) {
    return lzmaEncodeAlone(inputBytes, encoderSettings());
}

std::vector<uint8_t> LzmaHelper::Decompress(std::span<const uint8_t> inputBytes, LzmaLimit limit) {
    LzmaProps props = propsOf(inputBytes);
    if (inputBytes.size() < kLzmaHeaderBytes) throw LzmaError("Can't Read 1");
    uint64_t field = 0;
    // The lowest byte comes first: 10 27 followed by six zero bytes gives 0x2710 = 10000. Eight FF
    // bytes become -1 after the cast, the unknown length.
    for (size_t i = 0; i < 8; ++i) field |= uint64_t(inputBytes[kLzmaPropsBytes + i]) << (8 * i);
    return lzmaDecode(props, inputBytes.subspan(kLzmaHeaderBytes), lzmaLengthField(int64_t(field)),
                      limit.maxOutput);
}

std::vector<uint8_t> LzmaHelper::StreamDecompress(std::span<const uint8_t> newInStream, LzmaLimit limit) {
    return Decompress(newInStream, limit);
}

std::vector<uint8_t> LzmaHelper::StreamDecompress(std::span<const uint8_t> newInStream, int64_t outSize,
                                                  LzmaLimit limit) {
    LzmaProps props = propsOf(newInStream);
    // Data starts at byte 5, directly after the properties, not at 13 as in a whole container.
    return lzmaDecode(props, newInStream.subspan(kLzmaPropsBytes), lzmaLengthField(outSize), limit.maxOutput);
}

// No limit is passed, so the default of 1 GiB applies and LZMA::classwide() has no effect here.
std::vector<uint8_t> lzmaStreamDecompress(std::span<const uint8_t> in) { return LzmaHelper::StreamDecompress(in); }

std::vector<uint8_t> lzmaStreamDecompressSize(std::span<const uint8_t> in, int64_t outSize) {
    return LzmaHelper::StreamDecompress(in, outSize);
}

}  // namespace moon::resources
