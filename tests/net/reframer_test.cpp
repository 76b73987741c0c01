// Reframing without sockets: split points, boundaries, and the three failures.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "net/reframer.h"

namespace moon::net {
namespace {

using Bytes = std::vector<uint8_t>;

// L is one less than the message length, so frame(300, x) has L = 299, header bytes 0x2B 0x01 and
// 302 bytes in all. messageLen must lie between 1 and 65536 for L to fit the two bytes.
Bytes frame(size_t messageLen, uint8_t fill) {
    size_t l = messageLen - 1;
    Bytes f{uint8_t(l & 0xff), uint8_t(l >> 8)};
    f.resize(messageLen + 2, fill);
    return f;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The default 128 slots hold 127 frames. A slot of 32768 bytes takes a whole frame with its
// header, so the largest L that fits is 32765.
struct Rig {
    explicit Rig(int32_t slots = 128) { ring.init(slots, 32768); }
    // Stands in for a socket read: the bytes go into the reframer's own free space and add is told
    // how many came. They must fit that space, since the copy checks nothing.
    Reframer::Outcome feed(const Bytes& bytes) {
        auto space = r.space();
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!bytes.empty()) std::memcpy(space.data(), bytes.data(), bytes.size());
        return r.add(int32_t(bytes.size()), ring);
    }
    std::vector<Bytes> drain() {
        std::vector<Bytes> out;
        while (uint8_t* s = ring.front()) {
            // Two header bytes plus L + 1 message bytes make L + 3; 0x2B 0x01 gives 43 + 256 + 3 =
            // 302.
            size_t total = size_t(s[0]) + 256 * size_t(s[1]) + 3;
            out.emplace_back(s, s + total);
            ring.pop();
        }
        return out;
    }
    Queue ring;
    Reframer r;
};

TEST(Reframer, HeaderSplitAtEveryPositionGivesTheSameFrames) {
    Bytes stream = concat({frame(1, 0xA1), frame(300, 0xB2), frame(2, 0xC3)});
    // The stream has 3 + 302 + 4 = 309 bytes. Cuts 0 and 309 make one of the two feeds empty, and
    // cut 1 splits the first header.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        // Four slots hold three frames, just enough when all of them complete in the same feed.
        Rig rig(4);
        EXPECT_EQ(rig.feed(Bytes(stream.begin(), stream.begin() + long(cut))), Reframer::Outcome::Ok);
        auto got = rig.drain();
        EXPECT_EQ(rig.feed(Bytes(stream.begin() + long(cut), stream.end())), Reframer::Outcome::Ok);
        auto rest = rig.drain();
        got.insert(got.end(), rest.begin(), rest.end());
        ASSERT_EQ(got, (std::vector<Bytes>{frame(1, 0xA1), frame(300, 0xB2), frame(2, 0xC3)})) << cut;
        EXPECT_EQ(rig.r.pending(), 0);
    }
}

TEST(Reframer, LengthBoundaries) {
    struct Case {
        size_t message;
        Reframer::Outcome outcome;
        int frames;
    } cases[] = {
        {1, Reframer::Outcome::Ok, 1},
        {32766, Reframer::Outcome::Ok, 1},  // L = 32765 fills a slot exactly
        {32767, Reframer::Outcome::FrameTooLong, 0},
        {65536, Reframer::Outcome::FrameTooLong, 0},
    };
    for (auto& c : cases) {
        Rig rig;
        Bytes f = frame(c.message, 9);
        // Only the 65538-byte frame is shortened here. Its header already decides the outcome, so
        // the missing tail doesn't matter.
        f.resize(std::min<size_t>(f.size(), 40000));
        EXPECT_EQ(rig.feed(f), c.outcome) << c.message;
        EXPECT_EQ(int(rig.drain().size()), c.frames) << c.message;
        if (c.outcome == Reframer::Outcome::FrameTooLong) {
            // The rejected length counts the header too: a message of 32767 is reported as 32769.
            EXPECT_EQ(rig.r.rejectedLength(), int32_t(c.message + 2));
        }
    }
}

TEST(Reframer, TooLongIsKnownFromTheHeaderAlone) {
    Rig rig;
    EXPECT_EQ(rig.feed({0xFF, 0xFF, 0x00}), Reframer::Outcome::FrameTooLong);
}

TEST(Reframer, FramesBeforeAForgedLengthAreKept) {
    Rig rig;
    // 0xFF 0x7F is L = 32767, a frame of 32770 bytes and so two more than a slot holds.
    EXPECT_EQ(rig.feed(concat({frame(3, 1), frame(4, 2), Bytes{0xFF, 0x7F, 0}})), Reframer::Outcome::FrameTooLong);
    EXPECT_EQ(rig.drain(), (std::vector<Bytes>{frame(3, 1), frame(4, 2)}));
}

TEST(Reframer, FullRingLosesTheFrameThatDidNotFit) {
    Rig rig;
    Bytes stream;
    for (int i = 0; i < 130; ++i) stream = concat({stream, frame(1, uint8_t(i))});
    EXPECT_EQ(rig.feed(stream), Reframer::Outcome::RingFull);
    auto got = rig.drain();
    ASSERT_EQ(got.size(), 127u);
    EXPECT_EQ(got.back(), frame(1, 126));
    // 130 frames of 3 bytes are 390; the 127 taken used 381, which leaves 9.
    EXPECT_EQ(rig.r.pending(), 3 * 3);  // frames 127 to 129 stay unconsumed
}

TEST(Reframer, CompletelyFullBufferIsReported) {
    // A partial frame of 32767 bytes waits; a read that fills the rest of the buffer is refused.
    Rig rig;
    Bytes partial = frame(32766, 1);
    partial.pop_back();
    EXPECT_EQ(rig.feed(partial), Reframer::Outcome::Ok);
    EXPECT_EQ(rig.r.pending(), 32767);
    EXPECT_EQ(rig.r.space().size(), size_t(Reframer::kBufferSize - 32767));
    // The first zero would complete the waiting frame, but a read that leaves no free space is
    // still reported as BufferFull.
    EXPECT_EQ(rig.feed(Bytes(rig.r.space().size(), 0)), Reframer::Outcome::BufferFull);
}

TEST(Reframer, ResetForgetsAPartialFrame) {
    Rig rig;
    // L = 5 announces 8 bytes and 3 arrive. Without the reset, the next 4 bytes would be taken as
    // message bytes of this frame and nothing would come out.
    EXPECT_EQ(rig.feed({5, 0, 1}), Reframer::Outcome::Ok);
    rig.r.reset();
    EXPECT_EQ(rig.feed(frame(2, 8)), Reframer::Outcome::Ok);
    EXPECT_EQ(rig.drain(), std::vector<Bytes>{frame(2, 8)});
}

TEST(Reframer, ReadCountOutsideTheBufferIsAnInvariantFailure) {
    Rig rig;
    EXPECT_THROW(rig.r.add(-1, rig.ring), InvariantError);
    EXPECT_THROW(rig.r.add(Reframer::kBufferSize + 1, rig.ring), InvariantError);
}

}  // namespace
}  // namespace moon::net
