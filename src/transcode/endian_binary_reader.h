// US.EndianBinaryReader: numbers and texts from an in-memory stream in a byte order that
// may change while reading.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "transcode/memory_stream.h"

namespace moon::transcode {

// Raised when a read needs more bytes than the stream has left.
class EndOfDataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace US {

enum class EndianType : int32_t { BigEndian = 0, LittleEndian = 1 };

class EndianBinaryReader {
public:
    EndianBinaryReader(MemoryStream stream, EndianType endian) : endian(endian), stream_(std::move(stream)) {}

    EndianType endian;

    int64_t Position() const { return stream_.position; }
    // Any position at or after 0 may be set; reads from beyond the end fail.
    void Position(int64_t position);
    int64_t Length() const { return static_cast<int64_t>(stream_.length); }
    int64_t Remaining() const { return Position() < Length() ? Length() - Position() : 0; }
    const MemoryStream& stream() const { return stream_; }

    uint8_t ReadByte() {
        if (stream_.position >= 0 && stream_.position < Length()) [[likely]]
            return stream_.buffer->data()[stream_.begin + static_cast<size_t>(stream_.position++)];
        return ReadSpan(1)[0];
    }
    int8_t ReadSByte() { return static_cast<int8_t>(ReadByte()); }
    bool ReadBoolean() { return ReadByte() != 0; }
    int16_t ReadInt16() { return static_cast<int16_t>(readOrdered<uint16_t>()); }
    uint16_t ReadUInt16() { return readOrdered<uint16_t>(); }
    int32_t ReadInt32() { return static_cast<int32_t>(readOrdered<uint32_t>()); }
    uint32_t ReadUInt32() { return readOrdered<uint32_t>(); }
    int64_t ReadInt64() { return static_cast<int64_t>(readOrdered<uint64_t>()); }
    uint64_t ReadUInt64() { return readOrdered<uint64_t>(); }
    float ReadSingle() { return std::bit_cast<float>(readOrdered<uint32_t>()); }
    double ReadDouble() { return std::bit_cast<double>(readOrdered<uint64_t>()); }

    // The next `count` bytes, in place (valid while the stream's buffer lives); consumed.
    std::span<const uint8_t> ReadSpan(int64_t count) {
        if (count >= 0 && count <= Remaining()) [[likely]] {
            const auto s = stream_.data().subspan(static_cast<size_t>(stream_.position), static_cast<size_t>(count));
            stream_.position += count;
            return s;
        }
        failRead(count);
    }
    std::vector<uint8_t> ReadBytes(int64_t count);
    // The next `count` bytes in place, holding the stream's buffer; consumed.
    SharedSpan ReadShared(int64_t count) {
        auto s = ReadSpan(count);
        return SharedSpan(stream_.buffer, s);
    }
    // Consumes `count` bytes; unlike setting Position, it fails when they are not there.
    void Skip(int64_t count) { ReadSpan(count); }

    void AlignStream(int64_t alignment) {
        const int64_t rest = stream_.position % alignment;
        if (rest != 0) stream_.position += alignment - rest;
    }
    // Reads `length` bytes as text and aligns to 4, but only when 1 <= length < bytes left;
    // otherwise returns empty text and consumes nothing.
    std::string ReadAlignedString(int32_t length);
    // Bytes up to a zero byte (consumed, not kept) or the end of the stream.
    std::string ReadStringToNull();

private:
    // Numbers are read straight from the buffer when they are all there; only a short read
    // takes the slow path, which raises.
    template <typename T>
    T readOrdered() {
        static_assert(std::endian::native == std::endian::little);
        T v;
        if (stream_.position >= 0 && static_cast<int64_t>(sizeof(T)) <= Length() - stream_.position) [[likely]] {
            std::memcpy(&v, stream_.buffer->data() + stream_.begin + static_cast<size_t>(stream_.position), sizeof(T));
            stream_.position += static_cast<int64_t>(sizeof(T));
        } else {
            failRead(static_cast<int64_t>(sizeof(T)));
        }
        if (endian == EndianType::BigEndian) {
            if constexpr (sizeof(T) == 2) v = static_cast<T>(__builtin_bswap16(v));
            else if constexpr (sizeof(T) == 4) v = static_cast<T>(__builtin_bswap32(v));
            else v = static_cast<T>(__builtin_bswap64(v));
        }
        return v;
    }
    [[noreturn]] void failRead(int64_t count) const;

    MemoryStream stream_;
};

}  // namespace US
}  // namespace moon::transcode
