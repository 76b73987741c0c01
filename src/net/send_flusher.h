// Writes the frames queued in the send ring to a non-blocking socket. A frame leaves the ring
// only once its last byte is written; a short write keeps the rest for the next flush.
#pragma once

#include <cstdint>
#include <span>

#include "net/queue.h"
#include "net/tcp.h"

namespace moon::net {

class SendFlusher {
public:
    enum class Outcome {
        Empty,    // every queued frame is written
        Blocked,  // the socket takes no more now; the front frame may be partly written
        Failed,   // the write failed; error() says why, the front frame stays queued
    };

    // Slot byte 0 holds n - 2 for a frame of total length n.
    Outcome flush(int fd, Queue& ring) {
        return flush(ring, [fd](std::span<const uint8_t> bytes) { return tcp::writeSome(fd, bytes); });
    }

    // write(bytes) -> tcp::IoResult, as tcp::writeSome.
    template <typename Write>
    Outcome flush(Queue& ring, Write&& write) {
        while (uint8_t* slot = ring.front()) {
            int32_t total = int32_t(slot[0]) + 2;
            tcp::IoResult r = write(std::span<const uint8_t>(slot + offset_, size_t(total - offset_)));
            // A full kernel buffer is back-pressure, not a failure: the same bytes go next time.
            if (r.io == tcp::Io::WouldBlock) return Outcome::Blocked;
            if (r.io != tcp::Io::Done) {
                error_ = r.error;
                return Outcome::Failed;
            }
            offset_ += r.count;
            if (offset_ < total) return Outcome::Blocked;
            offset_ = 0;
            ring.pop();
        }
        return Outcome::Empty;
    }

    void reset() { offset_ = 0; }
    int error() const { return error_; }
    int32_t written() const { return offset_; }  // bytes of the front frame already out

private:
    int32_t offset_ = 0;
    int error_ = 0;
};

}  // namespace moon::net
