// Bounds-checked reads for US.EndianBinaryReader.
#include "transcode/endian_binary_reader.h"

#include <bit>
#include <cstring>

#include "engine/utf8_text.h"

namespace moon::transcode::US {
namespace {

// Implements the reader's checked position setter and its byte-copy and text reads; a short read
// raises EndOfDataError in ReadBytes, while the text reads settle for an empty or shorter result.
constexpr const char* kEndOfData = "Unable to read beyond the end of the stream.";

}  // namespace

void EndianBinaryReader::Position(int64_t position) {
    if (position < 0) throw EndOfDataError("Attempted to move the position before the beginning of the stream.");
    stream_.position = position;
}

void EndianBinaryReader::failRead(int64_t count) const {
    if (count < 0) throw EndOfDataError("Negative byte count.");
    throw EndOfDataError(kEndOfData);
}

std::vector<uint8_t> EndianBinaryReader::ReadBytes(int64_t count) {
    auto s = ReadSpan(count);
    return {s.begin(), s.end()};
}

std::string EndianBinaryReader::ReadAlignedString(int32_t length) {
    if (length < 1 || length >= Remaining()) return {};
    std::string text = engine::decodeUtf8(ReadSpan(length));
    // Alignment counts from the start of the stream, not of the text: five bytes read from
    // position 8 end at 13, and the position moves on to 16.
    AlignStream(4);
    return text;
}

std::string EndianBinaryReader::ReadStringToNull() {
    // Also covers a position set beyond the end, where the subspan offset below would be out of
    // range.
    if (Remaining() == 0) return {};
    auto rest = stream_.data().subspan(static_cast<size_t>(stream_.position));
    size_t n = 0;
    while (n < rest.size() && rest[n] != 0) ++n;
    stream_.position += static_cast<int64_t>(n < rest.size() ? n + 1 : n);
    return engine::decodeUtf8(rest.first(n));
}

}  // namespace moon::transcode::US
