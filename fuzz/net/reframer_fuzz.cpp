// Reframer fed the same byte stream in fuzzed read-chunk sizes: the frames that come out must
// be the reference cut of the stream, in order, each once, whatever the chunking.
//
// Input: byte 0 = number of chunk sizes k, then k little-endian 16-bit sizes, then the stream.
// Bit 7 of byte 0 set: the ring is drained only at the end, so it may fill up.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/reframer.h"

namespace {

using moon::net::Queue;
using moon::net::Reframer;
using Bytes = std::vector<uint8_t>;

constexpr int32_t kSlot = 32768;

void require(bool ok) {
    if (!ok) __builtin_trap();
}

struct Reference {
    std::vector<Bytes> frames;  // whole frames, length bytes included
    bool tooLong = false;
    size_t consumed = 0;
};

Reference cut(const uint8_t* s, size_t n) {
    Reference r;
    size_t p = 0;
    while (p + 2 < n) {
        size_t total = size_t(s[p]) + 256 * size_t(s[p + 1]) + 3;
        if (total > size_t(kSlot)) {
            r.tooLong = true;
            break;
        }
        if (p + total > n) break;
        r.frames.emplace_back(s + p, s + p + total);
        p += total;
    }
    r.consumed = p;
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // Allocated once: the service never allocates per input either.
    static Queue* ring = [] {
        auto* q = new Queue;
        q->init(128, kSlot);
        return q;
    }();
    static Reframer* reframer = new Reframer;
    reframer->reset();

    size_t k = data[0] & 0x7f;
    bool drainEachRead = (data[0] & 0x80) == 0;
    size_t header = 1 + 2 * k;
    if (size < header) return 0;
    const uint8_t* stream = data + header;
    size_t streamLen = size - header;
    Reference ref = cut(stream, streamLen);

    std::vector<Bytes> got;
    auto drain = [&] {
        while (uint8_t* s = ring->front()) {
            size_t total = size_t(s[0]) + 256 * size_t(s[1]) + 3;
            require(total <= size_t(kSlot));
            got.emplace_back(s, s + total);
            ring->pop();
        }
    };

    size_t at = 0, chunk = 0;
    Reframer::Outcome outcome = Reframer::Outcome::Ok;
    while (at < streamLen && outcome == Reframer::Outcome::Ok) {
        size_t want = chunk < k ? size_t(data[1 + 2 * chunk]) | size_t(data[2 + 2 * chunk]) << 8 : streamLen;
        ++chunk;
        auto space = reframer->space();
        size_t n = want % (space.size() + 1);
        if (n > streamLen - at) n = streamLen - at;
        std::memcpy(space.data(), stream + at, n);
        at += n;
        outcome = reframer->add(int32_t(n), *ring);
        if (drainEachRead) drain();
    }
    drain();

    // Whatever stopped the stream, what came out is the reference's beginning, in order.
    require(got.size() <= ref.frames.size());
    for (size_t i = 0; i < got.size(); ++i) require(got[i] == ref.frames[i]);
    switch (outcome) {
        case Reframer::Outcome::Ok:
            require(at == streamLen && got.size() == ref.frames.size() && !ref.tooLong);
            require(size_t(reframer->pending()) == streamLen - ref.consumed);
            break;
        case Reframer::Outcome::FrameTooLong:
            require(ref.tooLong && got.size() == ref.frames.size() && reframer->rejectedLength() > kSlot);
            break;
        case Reframer::Outcome::RingFull:
            // One read can bring more frames than the ring holds, drained or not.
            require(got.size() >= 127);
            break;
        case Reframer::Outcome::BufferFull:
            require(reframer->pending() == Reframer::kBufferSize);
            break;
    }
    return 0;
}
