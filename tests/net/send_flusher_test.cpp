// The send ring flush over a TCP pair with tiny buffers: writes stop short and block, and the
// peer still receives every frame once, in order.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "net/send_flusher.h"
#include "net/tcp.h"

namespace moon::net {
namespace {

using Bytes = std::vector<uint8_t>;

// A connected loopback pair that owns both descriptors. Only the client end is non-blocking, since
// that is the end the flusher writes to.
struct Pair {
    Pair() {
        int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        int small = 4096;
        // Set on the listener because the accepted socket inherits it, and the small window must
        // be in place before the handshake.
        setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(listener, reinterpret_cast<sockaddr*>(&a), len);
        ::listen(listener, 1);
        // The bind used port 0, so the port the kernel picked has to be read back before the
        // client can connect.
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        client = ::socket(AF_INET, SOCK_STREAM, 0);
        setsockopt(client, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        ::connect(client, reinterpret_cast<sockaddr*>(&a), len);
        // One thread can connect first and accept afterwards because the kernel completes the
        // handshake in the listen backlog.
        server = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        // Done after connect, which would otherwise return before the connection is complete.
        tcp::setNonBlocking(client);
    }
    ~Pair() {
        ::close(client);
        ::close(server);
    }
    int client, server;
};

// The caller must have seen a free slot, as back() isn't checked here, and slots must hold 256
// bytes. Byte 0 is the frame length less 2, hence 254. The factor 31 makes neighbouring frames
// differ, so a lost or swapped one shows.
void queueFrame(Queue& q, int seq) {
    uint8_t* s = q.back();
    s[0] = 254;
    for (int i = 1; i < 256; ++i) s[i] = uint8_t(seq * 31 + i);
    q.push();
}

TEST(SendFlusher, ShortWritesCompleteOnLaterFlushes) {
    // 2000 frames of 256 bytes are 512000 bytes, far beyond the 4096-byte buffers asked for.
    constexpr int kFrames = 2000;
    Pair pair;
    Bytes expected;
    for (int seq = 0; seq < kFrames; ++seq) {
        expected.push_back(254);
        for (int i = 1; i < 256; ++i) expected.push_back(uint8_t(seq * 31 + i));
    }
    Bytes got;
    std::thread reader([&] {
        // A slow reader: small reads with pauses keep the sender's buffer full.
        while (got.size() < expected.size()) {
            pollfd p{pair.server, POLLIN, 0};
            // Gives up after 5 seconds without data, so the join below can't hang on a stalled
            // stream.
            if (::poll(&p, 1, 5000) <= 0) return;
            uint8_t buf[700];
            ssize_t n = ::recv(pair.server, buf, sizeof buf, 0);
            if (n <= 0) return;
            got.insert(got.end(), buf, buf + n);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    Queue ring;
    ring.init(64, 256);
    SendFlusher flusher;
    int queued = 0, blocked = 0;
    // Runs on after the last frame is queued until the ring is empty, because a flush may leave
    // frames behind.
    while (queued < kFrames || ring.front()) {
        while (queued < kFrames && ring.back()) queueFrame(ring, queued++);
        auto outcome = flusher.flush(pair.client, ring);
        ASSERT_NE(outcome, SendFlusher::Outcome::Failed);
        if (outcome == SendFlusher::Outcome::Blocked) {
            ++blocked;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    reader.join();
    // Without at least one blocked flush the comparison below would say nothing about resuming.
    EXPECT_GT(blocked, 0);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
}

// The kernel rarely stops a 256-byte write short, so a writer that takes uneven amounts, and
// sometimes nothing, drives every path of the completion.
TEST(SendFlusher, UnevenWritesGiveTheExactStream) {
    Queue ring;
    ring.init(8, 256);
    SendFlusher flusher;
    // The 300 exceeds every frame, so that turn takes all that is offered; a 0 becomes WouldBlock.
    const int32_t takes[] = {0, 1, 2, 255, 7, 0, 300, 3, 256, 1, 64};
    size_t turn = 0;
    Bytes wire, expected;
    // Records what it accepts, so wire ends up as the exact byte sequence a peer would have seen,
    // including any byte sent twice or skipped.
    auto write = [&](std::span<const uint8_t> bytes) {
        int32_t take = std::min<int32_t>(takes[turn++ % std::size(takes)], int32_t(bytes.size()));
        if (take == 0) return tcp::IoResult{tcp::Io::WouldBlock, 0, 0};
        wire.insert(wire.end(), bytes.begin(), bytes.begin() + take);
        return tcp::IoResult{tcp::Io::Done, take, 0};
    };
    int sent = 0;
    for (int round = 0; round < 400; ++round) {
        for (int k = 0; k < 3 && ring.back(); ++k) {
            // 37 shares no factor with 255, so 255 frames in a row have 255 different lengths: 2,
            // 39, 76 and so on.
            int n = 2 + (sent * 37) % 255;  // every frame length from 2 to 256 turns up
            uint8_t* s = ring.back();
            s[0] = uint8_t(n - 2);
            for (int i = 1; i < n; ++i) s[i] = uint8_t(sent + i);
            // Copied before the push, after which the slot belongs to the consumer side.
            expected.insert(expected.end(), s, s + n);
            ring.push();
            ++sent;
        }
        // The outcome is ignored on purpose: a frame cut short here must be continued by the same
        // flusher in a later round.
        flusher.flush(ring, write);
    }
    while (ring.front()) flusher.flush(ring, write);
    EXPECT_EQ(wire.size(), expected.size());
    EXPECT_TRUE(wire == expected);
}

TEST(SendFlusher, FailureKeepsTheFrameQueued) {
    Pair pair;
    // Lingering with a zero timeout makes close send a reset instead of an orderly end.
    linger l{1, 0};
    setsockopt(pair.server, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(pair.server);
    pair.server = ::socket(AF_INET, SOCK_STREAM, 0);  // keep the destructor's close harmless
    // Gives the reset time to reach the client socket before the first flush.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Queue ring;
    ring.init(4, 256);
    queueFrame(ring, 0);
    SendFlusher flusher;
    SendFlusher::Outcome outcome = SendFlusher::Outcome::Empty;
    for (int i = 0; i < 10 && outcome != SendFlusher::Outcome::Failed; ++i) {
        outcome = flusher.flush(pair.client, ring);
        // A write may still succeed before the error shows, so another frame is queued to give the
        // next flush something to send.
        if (outcome == SendFlusher::Outcome::Empty) queueFrame(ring, i + 1);
    }
    ASSERT_EQ(outcome, SendFlusher::Outcome::Failed);
    EXPECT_NE(flusher.error(), 0);
    // The frame whose write failed must not have been popped.
    EXPECT_NE(ring.front(), nullptr);
}

}  // namespace
}  // namespace moon::net
