// Cuts the byte stream from the server into frames (2-byte little-endian length L, then L + 1
// message bytes) and copies each whole frame, length bytes included, into a receive ring slot.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "net/queue.h"

namespace moon::net {

class Reframer {
public:
    static constexpr int32_t kBufferSize = 131072;

    enum class Outcome {
        Ok,            // every complete frame is in the ring; a partial frame may wait
        BufferFull,    // the accumulation buffer filled up completely
        RingFull,      // a complete frame found no free slot; it is lost
        FrameTooLong,  // a length field announces a frame larger than a slot
    };

    Reframer() : bufRecv_(std::make_unique_for_overwrite<uint8_t[]>(kBufferSize)) {}  // filled by reads only

    // Where the next read goes: the free tail of the accumulation buffer (never empty).
    std::span<uint8_t> space() { return {bufRecv_.get() + bufRecvLen_, size_t(kBufferSize - bufRecvLen_)}; }

    // Takes n bytes just read into space() and moves every complete frame into the ring.
    Outcome add(int32_t n, Queue& ring);

    void reset() { bufRecvLen_ = 0; }
    int32_t pending() const { return bufRecvLen_; }
    // Total length (L + 3) announced by the frame that ended the last add with FrameTooLong.
    int32_t rejectedLength() const { return rejected_; }

private:
    std::unique_ptr<uint8_t[]> bufRecv_;
    int32_t bufRecvLen_ = 0;
    int32_t rejected_ = 0;
};

}  // namespace moon::net
