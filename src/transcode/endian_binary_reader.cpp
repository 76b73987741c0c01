// Bounds-checked reads for US.EndianBinaryReader.
#include "transcode/endian_binary_reader.h"

#include <bit>
#include <cstring>

#include "engine/utf8_text.h"

namespace moon::transcode::US {
namespace {

constexpr const char* kEndOfData = "Unable to read beyond the end of the stream.";

template <typename T>
T swapBytes(T v) {
    if constexpr (sizeof(T) == 2) return static_cast<T>(__builtin_bswap16(v));
    else if constexpr (sizeof(T) == 4) return static_cast<T>(__builtin_bswap32(v));
    else return static_cast<T>(__builtin_bswap64(v));
}

}  // namespace

void EndianBinaryReader::Position(int64_t position) {
    if (position < 0) throw EndOfDataError("Attempted to move the position before the beginning of the stream.");
    stream_.position = position;
}

std::span<const uint8_t> EndianBinaryReader::ReadSpan(int64_t count) {
    if (count < 0) throw EndOfDataError("Negative byte count.");
    if (count > Remaining()) throw EndOfDataError(kEndOfData);
    auto s = stream_.data().subspan(static_cast<size_t>(stream_.position), static_cast<size_t>(count));
    stream_.position += count;
    return s;
}

std::vector<uint8_t> EndianBinaryReader::ReadBytes(int64_t count) {
    auto s = ReadSpan(count);
    return {s.begin(), s.end()};
}

uint8_t EndianBinaryReader::ReadByte() { return ReadSpan(1)[0]; }

template <typename T>
T EndianBinaryReader::readOrdered() {
    static_assert(std::endian::native == std::endian::little);
    T v;
    std::memcpy(&v, ReadSpan(sizeof(T)).data(), sizeof(T));
    return endian == EndianType::BigEndian ? swapBytes(v) : v;
}

template uint16_t EndianBinaryReader::readOrdered<uint16_t>();
template uint32_t EndianBinaryReader::readOrdered<uint32_t>();
template uint64_t EndianBinaryReader::readOrdered<uint64_t>();

float EndianBinaryReader::ReadSingle() { return std::bit_cast<float>(readOrdered<uint32_t>()); }
double EndianBinaryReader::ReadDouble() { return std::bit_cast<double>(readOrdered<uint64_t>()); }

void EndianBinaryReader::AlignStream(int64_t alignment) {
    const int64_t rest = stream_.position % alignment;
    if (rest != 0) stream_.position += alignment - rest;
}

std::string EndianBinaryReader::ReadAlignedString(int32_t length) {
    if (length < 1 || length >= Remaining()) return {};
    std::string text = engine::decodeUtf8(ReadSpan(length));
    AlignStream(4);
    return text;
}

std::string EndianBinaryReader::ReadStringToNull() {
    if (Remaining() == 0) return {};
    auto rest = stream_.data().subspan(static_cast<size_t>(stream_.position));
    size_t n = 0;
    while (n < rest.size() && rest[n] != 0) ++n;
    stream_.position += static_cast<int64_t>(n < rest.size() ? n + 1 : n);
    return engine::decodeUtf8(rest.first(n));
}

}  // namespace moon::transcode::US
