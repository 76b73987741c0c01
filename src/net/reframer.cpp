// Reframing of the incoming byte stream into receive ring slots.
#include "net/reframer.h"

#include <cstring>

namespace moon::net {

Reframer::Outcome Reframer::add(int32_t n, Queue& ring) {
    check(n >= 0 && n <= kBufferSize - bufRecvLen_, "read count outside the receive buffer");
    bufRecvLen_ += n;
    if (bufRecvLen_ == kBufferSize) return Outcome::BufferFull;

    Outcome outcome = Outcome::Ok;
    int32_t p = 0;
    // A frame has at least one message byte, so fewer than three bytes can never be one.
    while (p + 2 < bufRecvLen_) {
        int32_t frameLen = int32_t(bufRecv_[p]) + 256 * int32_t(bufRecv_[p + 1]) + 3;
        if (frameLen > ring.subLen()) {
            // Known as soon as the length arrives; waiting for the body could never succeed.
            rejected_ = frameLen;
            outcome = Outcome::FrameTooLong;
            break;
        }
        if (p + frameLen > bufRecvLen_) break;
        uint8_t* slot = ring.back();
        if (!slot) {
            outcome = Outcome::RingFull;
            break;
        }
        std::memcpy(slot, bufRecv_.get() + p, size_t(frameLen));
        ring.push();
        p += frameLen;
    }
    if (p > 0) {
        std::memmove(bufRecv_.get(), bufRecv_.get() + p, size_t(bufRecvLen_ - p));
        bufRecvLen_ -= p;
    }
    return outcome;
}

}  // namespace moon::net
