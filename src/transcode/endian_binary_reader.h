// US.EndianBinaryReader: numbers and texts from an in-memory stream in a byte order that
// may change while reading.
#pragma once

#include <cstdint>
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

    uint8_t ReadByte();
    int8_t ReadSByte() { return static_cast<int8_t>(ReadByte()); }
    bool ReadBoolean() { return ReadByte() != 0; }
    int16_t ReadInt16() { return static_cast<int16_t>(readOrdered<uint16_t>()); }
    uint16_t ReadUInt16() { return readOrdered<uint16_t>(); }
    int32_t ReadInt32() { return static_cast<int32_t>(readOrdered<uint32_t>()); }
    uint32_t ReadUInt32() { return readOrdered<uint32_t>(); }
    int64_t ReadInt64() { return static_cast<int64_t>(readOrdered<uint64_t>()); }
    uint64_t ReadUInt64() { return readOrdered<uint64_t>(); }
    float ReadSingle();
    double ReadDouble();

    // The next `count` bytes, in place (valid while the stream's buffer lives); consumed.
    std::span<const uint8_t> ReadSpan(int64_t count);
    std::vector<uint8_t> ReadBytes(int64_t count);
    // The next `count` bytes in place, holding the stream's buffer; consumed.
    SharedSpan ReadShared(int64_t count) {
        auto s = ReadSpan(count);
        return SharedSpan(stream_.buffer, s);
    }
    // Consumes `count` bytes; unlike setting Position, it fails when they are not there.
    void Skip(int64_t count) { ReadSpan(count); }

    void AlignStream(int64_t alignment);
    // Reads `length` bytes as text and aligns to 4, but only when 1 <= length < bytes left;
    // otherwise returns empty text and consumes nothing.
    std::string ReadAlignedString(int32_t length);
    // Bytes up to a zero byte (consumed, not kept) or the end of the stream.
    std::string ReadStringToNull();

private:
    template <typename T>
    T readOrdered();

    MemoryStream stream_;
};

}  // namespace US
}  // namespace moon::transcode
