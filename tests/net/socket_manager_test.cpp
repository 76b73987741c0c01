// SocketManager against real TCP peers on loopback: connecting, reframing, delivery, sending,
// and the reports that follow failures.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <numeric>
#include <random>

#include "net/invariant.h"
#include "net/socket_fixture.h"

namespace moon::net::testing {
namespace {

using engine::LogKind;
using std::chrono::milliseconds;
using Bytes = std::vector<uint8_t>;

TEST_F(SocketTest, ConnectLogsAndReportsOnce) {
    LoopbackServer server(AF_INET);
    connectTo(server);
    std::string port = std::to_string(server.port());
    EXPECT_TRUE(logged(LogKind::Info, "SocketManager connect begin 127.0.0.1 " + port));
    EXPECT_TRUE(logged(LogKind::Info, "AddressFamily.InterNetwork"));
    EXPECT_TRUE(logged(LogKind::Info, "SocketManager connect success 127.0.0.1 " + port));
    // Further updates give a repeated onConnect the chance to show up.
    pumpFor(milliseconds(60));
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(SocketManager::step(), SocketManager::Open);
}

TEST_F(SocketTest, TwoFramesInOneReadArriveInOrderInOneTick) {
    LoopbackServer server(AF_INET);
    connectTo(server);
    Bytes both = serverFrame({1, 2, 3});
    Bytes second = serverFrame({9, 8});
    both.insert(both.end(), second.begin(), second.end());
    server.write(both);
    ASSERT_TRUE(pumpUntil([&] { return count(Event::Recv) == 2; }));
    EXPECT_EQ(received(), (std::vector<Bytes>{{1, 2, 3}, {9, 8}}));
    // events[0] is the connect; the two messages must come from the same update call.
    EXPECT_EQ(events[1].tick, events[2].tick);
}

TEST_F(SocketTest, FrameSplitIntoSingleBytesIsDeliveredOnceWhole) {
    LoopbackServer server(AF_INET);
    connectTo(server);
    Bytes frame = serverFrame(patternMessage(6, 40));
    // Sends seven of the eight bytes one at a time, so the reframer has to keep the partial frame,
    // and even a half header, across reads.
    for (size_t i = 0; i + 1 < frame.size(); ++i) {
        server.write({frame[i]});
        pumpFor(milliseconds(20));  // longer than a worker cycle: every byte is its own read
    }
    EXPECT_EQ(count(Event::Recv), 0u);
    server.write({frame.back()});
    ASSERT_TRUE(pumpUntil([&] { return count(Event::Recv) == 1; }));
    // Keeps stepping after the delivery to catch the frame being handed out a second time.
    pumpFor(milliseconds(50));
    EXPECT_EQ(received(), std::vector<Bytes>{patternMessage(6, 40)});
}

TEST_F(SocketTest, SmallestAndLargestFrames) {
    LoopbackServer server(AF_INET);
    connectTo(server);
    Bytes largest = patternMessage(32766, 3);  // L = 32765: the frame fills a slot exactly
    // A one-byte message is the smallest possible, with L = 0 and 3 bytes on the wire.
    server.write(serverFrame({77}));
    server.write(serverFrame(largest));
    ASSERT_TRUE(pumpUntil([&] { return count(Event::Recv) == 2; }));
    EXPECT_EQ(received(), (std::vector<Bytes>{{77}, largest}));
    EXPECT_EQ(SocketManager::step(), SocketManager::Open);
}

TEST_F(SocketTest, ShorterMessageLeavesHigherKeysAlone) {
    LoopbackServer server(AF_INET);
    connectTo(server);
    Bytes longer = patternMessage(40, 100);
    server.write(serverFrame(longer));
    ASSERT_TRUE(pumpUntil([&] { return count(Event::Recv) == 1; }));
    server.write(serverFrame({1, 2, 3}));
    ASSERT_TRUE(pumpUntil([&] { return count(Event::Recv) == 2; }));
    EXPECT_EQ(received()[1], (Bytes{1, 2, 3}));
    ASSERT_EQ(table->keys.size(), 40u);
    // The three-byte message replaced keys 1 to 3; key i still holds byte i - 1 of the longer one.
    for (int i = 4; i <= 40; ++i) EXPECT_EQ(table->keys[i], longer[size_t(i - 1)]) << i;
}

TEST_F(SocketTest, SendWritesLengthByteAndMessage) {
    LoopbackServer server(AF_INET);
    connectTo(server);
    struct Case {
        int n;
        Bytes wire;
    } cases[] = {
        {2, {0, 0xAB}},
        {5, {3, 0xAB, 0xAC, 0xAD, 0xAE}},
    };
    // The argument counts the length byte as well as the message. send(5) puts 5 - 2 = 3 in front
    // of 4 message bytes, and send(2) puts 0 in front of one, leaving the other composed bytes
    // unsent.
    for (auto& c : cases) {
        compose({0xAB, 0xAC, 0xAD, 0xAE});
        (*SocketManager::getBufSend())[0] = 0xEE;  // never read
        SocketManager::send(c.n);
        EXPECT_EQ(server.read(c.wire.size()), c.wire) << c.n;
    }
    // 255 bytes fill the 256-byte buffer behind its length byte, which makes 256 the largest valid
    // argument.
    Bytes full = patternMessage(255, 1);
    compose(full);
    SocketManager::send(256);
    Bytes wire = server.read(256);
    ASSERT_EQ(wire.size(), 256u);
    EXPECT_EQ(wire[0], 254);
    EXPECT_EQ(Bytes(wire.begin() + 1, wire.end()), full);
}

TEST_F(SocketTest, BadSendLengthsFailAndQueueNothing) {
    LoopbackServer server(AF_INET);
    connectTo(server);
    EXPECT_THROW(SocketManager::send(1), InvariantError);
    EXPECT_THROW(SocketManager::send(0), InvariantError);
    EXPECT_THROW(SocketManager::send(-5), InvariantError);
    // The two upper cases fail differently. 257 would still give a length byte of 255 but runs
    // past the 256-byte buffer, while 258 would need 256, which a byte can't hold.
    EXPECT_THROW(SocketManager::send(257), std::out_of_range);
    EXPECT_THROW(SocketManager::send(258), InvariantError);
    compose({42});
    SocketManager::send(2);
    // Reading until the line is quiet shows that none of the failed calls left a frame in the ring
    // ahead of the good one.
    EXPECT_EQ(server.readQuiet(milliseconds(100)), (Bytes{0, 42}));
}

TEST_F(SocketTest, SendWithoutSocketIsDroppedSilently) {
    compose({1});
    EXPECT_NO_THROW(SocketManager::send(2));  // before any connection
    LoopbackServer server(AF_INET);
    connectTo(server);
    SocketManager::close();
    Bytes rest;
    ASSERT_TRUE(server.readToEnd(rest));  // the worker closed the socket
    EXPECT_TRUE(rest.empty());
    EXPECT_NO_THROW(SocketManager::send(2));
    pumpFor(milliseconds(60));
    EXPECT_EQ(events.size(), 1u);  // onConnect only: close reports nothing
}

TEST_F(SocketTest, FramesArrivingBeforeOnConnectAreDiscarded) {
    LoopbackServer server(AF_INET);
    SocketManager::connect(server.host(), server.port());
    ASSERT_TRUE(server.accept());
    server.write(serverFrame({5, 5, 5}));
    // Waits without update, so the socket is connected but onConnect hasn't run yet.
    ASSERT_TRUE(waitForStep(SocketManager::Connected));
    std::this_thread::sleep_for(milliseconds(100));  // several worker cycles read it
    // This single update reports the connect and must drop the frame that was read before it.
    step();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Event::Connect);
    // A frame sent after onConnect is delivered as usual, so discarding the early one leaves the
    // stream in step.
    server.write(serverFrame({6}));
    ASSERT_TRUE(pumpUntil([&] { return count(Event::Recv) == 1; }));
    EXPECT_EQ(received(), std::vector<Bytes>{{6}});
}

// The server's accept queue holds one waiting connection (backlog 0); with it taken by a
// filler, the service's connect hangs until the test accepts the filler.
TEST_F(SocketTest, FramesQueuedWhileConnectingAreDiscardedAndTheRingHolds63) {
    LoopbackServer server(AF_INET, 0);
    int filler = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(server.port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Completes without an accept, because the kernel finishes the handshake and parks the
    // connection in the accept queue.
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);

    SocketManager::connect(server.host(), server.port());
    // The family line is logged before the worker enters connect, so it marks how far the worker
    // has come.
    ASSERT_TRUE(waitForLog(LogKind::Info, "AddressFamily.InterNetwork"));
    std::this_thread::sleep_for(milliseconds(100));  // the worker is inside connect now
    // The step stays Idle for as long as the connection attempt is pending.
    ASSERT_EQ(SocketManager::step(), SocketManager::Idle);
    compose({0xDD});
    // Sends are queued while the attempt is pending. 63 frames fit and the next one throws, since
    // a slot ring holds one frame fewer than it has slots.
    for (int i = 0; i < 63; ++i) SocketManager::send(2);
    EXPECT_THROW(SocketManager::send(2), std::runtime_error);

    // The filler has to be accepted first, as it occupies the queue place the service is waiting
    // for.
    ASSERT_TRUE(server.accept());  // the filler
    server.closePeer();
    ::close(filler);
    ASSERT_TRUE(server.accept(milliseconds(8000)));  // the service, after its SYN is retried
    ASSERT_TRUE(pumpUntil([&] { return count(Event::Connect) == 1; }, milliseconds(8000)));
    compose({0x11});
    SocketManager::send(2);
    // Only the frame composed after onConnect arrives; the 63 frames carrying 0xDD were dropped.
    EXPECT_EQ(server.readQuiet(milliseconds(100)), (Bytes{0, 0x11}));
}

// A worker still blocked in connect when the service is destroyed and started again finishes
// on its own: its late connection is closed unreported and the new worker is unaffected.
TEST_F(SocketTest, DestroyWhileConnectingDropsTheLateConnection) {
    LoopbackServer stale(AF_INET, 0);
    int filler = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(stale.port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    SocketManager::connect(stale.host(), stale.port());
    ASSERT_TRUE(waitForLog(LogKind::Info, "AddressFamily.InterNetwork"));
    // Gives the worker time to get from the log line into the blocking connect.
    std::this_thread::sleep_for(milliseconds(100));
    SocketManager::destroy();
    // Starts the service again while the first worker is still stuck, so for a while two workers
    // exist.
    SocketManager::init();

    LoopbackServer fresh(AF_INET);
    connectTo(fresh);
    ASSERT_TRUE(stale.accept());  // the filler
    stale.closePeer();
    ::close(filler);
    // Allows for the retried SYN, which may come seconds after the queue has room again.
    ASSERT_TRUE(stale.accept(milliseconds(8000)));  // the old worker's connect completes now
    Bytes rest;
    EXPECT_TRUE(stale.readToEnd(rest, milliseconds(2000)));
    // The late connection is closed without a byte being sent on it.
    EXPECT_TRUE(rest.empty());
    pumpFor(milliseconds(60));
    // The one event is the connect to the fresh server. The old worker's success must neither be
    // reported nor change the step of the new connection.
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(SocketManager::step(), SocketManager::Open);
    // A send still reaches the fresh server, so the late close didn't hit the wrong socket.
    compose({3});
    SocketManager::send(2);
    EXPECT_EQ(fresh.read(2), (Bytes{0, 3}));
}

TEST_F(SocketTest, CloseBeforeUpdateReportsNothing) {
    LoopbackServer server(AF_INET);
    SocketManager::connect(server.host(), server.port());
    ASSERT_TRUE(server.accept());
    // The worker has connected but no update has run, so onConnect is still owed when close is
    // called.
    ASSERT_TRUE(waitForStep(SocketManager::Connected));
    SocketManager::close();
    // close sets the step at once; the socket itself is closed by the worker, which the read to
    // the end below waits for.
    EXPECT_EQ(SocketManager::step(), SocketManager::Idle);
    Bytes rest;
    EXPECT_TRUE(server.readToEnd(rest));
    pumpFor(milliseconds(60));
    EXPECT_TRUE(events.empty());
}

TEST_F(SocketTest, ConnectWhileConnectedFailsAndClosesWithoutEvent) {
    LoopbackServer server(AF_INET);
    connectTo(server);
    // The refused call also takes down the existing connection. The caller learns of it from the
    // exception alone, as no onDisconnect follows.
    EXPECT_THROW(SocketManager::connect(server.host(), server.port()), InvariantError);
    Bytes rest;
    EXPECT_TRUE(server.readToEnd(rest));
    pumpFor(milliseconds(60));
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(SocketManager::step(), SocketManager::Idle);
}

TEST_F(SocketTest, RefusedConnectReportsDisconnectAndConnectFromInsideIt) {
    LoopbackServer server(AF_INET);
    int dead = unusedPort();
    // Replaces the fixture's callback, so it has to record the event itself for the wait below to
    // see it.
    SocketManager::callbacks().onDisconnect = [&] {
        events.push_back({Event::Disconnect, {}, tick});
        SocketManager::connect(server.host(), server.port());  // the step is 0 already
    };
    SocketManager::connect("127.0.0.1", dead);
    ASSERT_TRUE(pumpUntil([&] { return count(Event::Disconnect) == 1; }));
    EXPECT_TRUE(logged(LogKind::Info, "SocketManager connect fail 127.0.0.1 " + std::to_string(dead)));
    // The connect made inside the callback must be carried out and not be wiped by the rest of the
    // update that called it.
    ASSERT_TRUE(server.accept());
    ASSERT_TRUE(pumpUntil([&] { return count(Event::Connect) == 1; }));
}

TEST_F(SocketTest, UnresolvableServerReportsDisconnect) {
    // The .invalid top-level domain is reserved and never resolves, so the failure comes from name
    // lookup and not from a refused port.
    SocketManager::connect("no-such-host.invalid", 4000);
    ASSERT_TRUE(pumpUntil([&] { return count(Event::Disconnect) == 1; }));
    EXPECT_TRUE(logged(LogKind::Info, "SocketManager connect fail no-such-host.invalid 4000"));
}

TEST_F(SocketTest, ProbeChoosesTheAddressFamily) {
    struct Case {
        const char* probe;
        int serverFamily;
        const char* familyLine;
    } cases[] = {
        {"::1", AF_INET6, "AddressFamily.InterNetworkV6"},
        {"::1", AF_INET, "AddressFamily.InterNetworkV6"},  // dual-mode socket, mapped address
        {"127.0.0.1", AF_INET, "AddressFamily.InterNetwork"},
    };
    // The probe host alone decides the family. In the second case a V6 socket reaches the IPv4
    // server, so the logged family differs from the server's.
    for (auto& c : cases) {
        SCOPED_TRACE(c.probe);
        {
            // Lines from the previous round would satisfy the check of this one. The worker may be
            // logging meanwhile, hence the lock.
            std::lock_guard g(logLock);
            logLines.clear();
        }
        // connectTo waits for exactly one Connect event, so the count must start from zero in each
        // round.
        events.clear();
        SocketManager::setProbeHost(c.probe);
        LoopbackServer server(c.serverFamily);
        connectTo(server);
        EXPECT_TRUE(logged(LogKind::Info, c.familyLine));
        compose({7});
        SocketManager::send(2);
        EXPECT_EQ(server.read(2), (Bytes{0, 7}));
        SocketManager::close();
        Bytes rest;
        EXPECT_TRUE(server.readToEnd(rest));
        ASSERT_TRUE(waitForStep(SocketManager::Idle));
        std::this_thread::sleep_for(milliseconds(40));  // the worker has taken the close request
    }
}

TEST_F(SocketTest, ProbeFailureFallsBackToIPv4AndConnects) {
    // With a name that can't resolve, the probe gives no family and the connection has to be made
    // over IPv4.
    SocketManager::setProbeHost("probe.invalid");
    LoopbackServer server(AF_INET);
    connectTo(server);
    std::string line;
    ASSERT_TRUE(loggedPrefix(LogKind::Info, "AddressFamily.InterNetwork", &line));
    EXPECT_GT(line.size(), std::string("AddressFamily.InterNetwork").size());  // the resolver's text follows
}

enum class End { Close, Reset };

TEST_F(SocketTest, PeerEndingMidFrameDiscardsThePartAndReportsOnce) {
    for (End end : {End::Close, End::Reset}) {
        SCOPED_TRACE(end == End::Close ? "close" : "reset");
        events.clear();
        {
            std::lock_guard g(logLock);
            logLines.clear();
        }
        LoopbackServer server(AF_INET);
        connectTo(server);
        Bytes bytes = serverFrame({1, 2});
        Bytes partial = serverFrame(patternMessage(100, 0));
        // The second frame is 102 bytes long, of which 50 are sent: the header and 48 message
        // bytes.
        bytes.insert(bytes.end(), partial.begin(), partial.begin() + 50);
        server.write(bytes);
        // The whole frame must be delivered before the peer ends, as a reset can throw away data
        // the client hasn't read yet.
        ASSERT_TRUE(pumpUntil([&] { return count(Event::Recv) == 1; }));
        end == End::Close ? server.closePeer() : server.resetPeer();
        ASSERT_TRUE(pumpUntil([&] { return count(Event::Disconnect) == 1; }));
        pumpFor(milliseconds(60));
        EXPECT_EQ(received(), (std::vector<Bytes>{{1, 2}}));
        // Connect, one Recv and one Disconnect; the unfinished frame leaves no trace and the loss
        // is reported once.
        EXPECT_EQ(events.size(), 3u);
        EXPECT_TRUE(logged(LogKind::Info, "!socket.Connected"));
        EXPECT_EQ(SocketManager::step(), SocketManager::Idle);
    }
}

TEST_F(SocketTest, LastFramesBeforeTheServerHangsUpAreDelivered) {
    LoopbackServer server(AF_INET);
    connectTo(server);
    Bytes bytes = serverFrame({4});
    Bytes second = serverFrame({5, 6});
    bytes.insert(bytes.end(), second.begin(), second.end());
    server.write(bytes);
    server.closePeer();
    // Long enough for the worker to read both frames and then find the end of the stream.
    std::this_thread::sleep_for(milliseconds(100));  // read and lost before any update
    ASSERT_EQ(SocketManager::step(), SocketManager::Lost);
    // A single update has to deliver the queued messages first and the disconnect after them.
    step();
    EXPECT_EQ(received(), (std::vector<Bytes>{{4}, {5, 6}}));
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events.back().kind, Event::Disconnect);
}

TEST_F(SocketTest, OversizeFrameDisconnectsAndTheServiceStaysUsable) {
    for (size_t message : {32767u, 65536u}) {  // one past a slot, and the largest a length can say
        SCOPED_TRACE(message);
        events.clear();
        LoopbackServer server(AF_INET);
        connectTo(server);
        size_t l = message - 1;
        // The lengths are 0xFE 0x7F (L = 32766) and 0xFF 0xFF (L = 65535). Three message bytes are
        // enough, because the header alone condemns the frame.
        server.write({uint8_t(l & 0xff), uint8_t(l >> 8), 1, 2, 3});
        ASSERT_TRUE(pumpUntil([&] { return count(Event::Disconnect) == 1; }));
        // The logged number is the whole frame with its header: 32769 and 65538.
        EXPECT_TRUE(loggedPrefix(LogKind::Error, "SocketManager frame too long: " + std::to_string(message + 2)));
        EXPECT_EQ(count(Event::Recv), 0u);
        Bytes rest;
        // The client closes the link by itself; the server only sees the end of the stream.
        EXPECT_TRUE(server.readToEnd(rest));
    }
    LoopbackServer again(AF_INET);
    events.clear();
    // A normal connection after two rejected ones shows that nothing of the bad stream was kept.
    connectTo(again);
}

TEST_F(SocketTest, FloodFillsTheRingThenDisconnectsWithAnOrderedPrefix) {
    LoopbackServer server(AF_INET);
    connectTo(server);
    Bytes flood;
    for (int i = 0; i < 300; ++i) {
        // The index is spread over two bytes because 300 frames are more than one byte can tell
        // apart.
        Bytes f = serverFrame({uint8_t(i & 0xff), uint8_t(i >> 8)});
        flood.insert(flood.end(), f.begin(), f.end());
    }
    server.write(flood);
    std::this_thread::sleep_for(milliseconds(200));  // no update: the ring fills
    ASSERT_TRUE(pumpUntil([&] { return count(Event::Disconnect) == 1; }));
    auto got = received();
    // The receive ring has 128 slots and so holds 127 frames. They must be frames 0 to 126 without
    // a gap, delivered before the disconnect.
    ASSERT_EQ(got.size(), 127u);
    for (int i = 0; i < 127; ++i) EXPECT_EQ(got[size_t(i)], (Bytes{uint8_t(i & 0xff), uint8_t(i >> 8)}));
}

// Reference cut of a byte stream into messages; stops at the first frame longer than a slot.
std::vector<Bytes> cutFrames(const Bytes& s, bool* tooLong) {
    std::vector<Bytes> out;
    size_t p = 0;
    *tooLong = false;
    // The smallest frame is 3 bytes, so a length is judged only once a byte follows the header.
    while (p + 2 < s.size()) {
        // L + 3 is the whole frame. {0, 0, 7} gives 3, and the message is the single byte 7.
        size_t total = size_t(s[p]) + 256 * size_t(s[p + 1]) + 3;
        if (total > 32768) {
            *tooLong = true;
            break;
        }
        // An unfinished frame at the end of the stream is no message and no error.
        if (p + total > s.size()) break;
        out.emplace_back(s.begin() + long(p) + 2, s.begin() + long(p + total));
        p += total;
    }
    return out;
}

TEST_F(SocketTest, GarbageStreamsGiveTheReferenceFramesThenTheReport) {
    // The fixed seed produces the same streams in every run, so a failing round can be repeated.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        events.clear();
        {
            std::lock_guard g(logLock);
            logLines.clear();
        }
        // Mostly short lengths so several frames pass before a forged one stops the stream.
        Bytes stream;
        while (stream.size() < 3000) {
            bool forged = rng() % 12 == 0;
            // A forged L lies between 32766 and 65535, all of them too long for a slot; an
            // ordinary one lies between 0 and 59.
            size_t l = forged ? 32766 + rng() % 32770 : rng() % 60;
            stream.push_back(uint8_t(l & 0xff));
            stream.push_back(uint8_t(l >> 8));
            // Writes L + 1 bytes for an ordinary length, which makes a complete frame. A forged
            // one gets only 61 bytes, so the stream doesn't have to carry what it announces.
            for (size_t i = 0; i <= std::min<size_t>(l, 60); ++i) stream.push_back(uint8_t(rng()));
        }
        bool tooLong;
        auto expected = cutFrames(stream, &tooLong);
        LoopbackServer server(AF_INET);
        connectTo(server);
        // The client drops the link at a forged length, possibly before the rest is written.
        for (size_t at = 0; at < stream.size(); at += 97)
            if (!server.writeWhileOpen(Bytes(stream.begin() + long(at), stream.begin() + long(std::min(at + 97, stream.size())))))
                break;
        // A stream without a forged length needs this close to end, so that both kinds of round
        // finish with one disconnect.
        server.closePeer();
        ASSERT_TRUE(pumpUntil([&] { return count(Event::Disconnect) == 1; }));
        EXPECT_EQ(received(), expected);
        // Checked both ways: the error must be logged when the reference met a forged length and
        // must be absent otherwise.
        EXPECT_EQ(loggedPrefix(LogKind::Error, "SocketManager frame too long"), tooLong);
    }
}

// Sending faster than the worker flushes fills the ring; every frame the service accepted
// still reaches the server once, in order.
TEST_F(SocketTest, FullSendRingRecoversAndKeepsEveryAcceptedFrameInOrder) {
    // The small receive buffer, with a server that doesn't read until every frame is queued, makes
    // the client's socket fill and the send ring back up.
    LoopbackServer server(AF_INET, 8, 4096);
    connectTo(server);
    const int total = 1500;
    Bytes expected;
    bool ringFilled = false;
    for (int i = 0; i < total;) {
        Bytes message = patternMessage(255, uint8_t(i));
        // The pattern's seed repeats after 256 frames, so the index in the first two bytes makes
        // each of the 1500 messages unique.
        message[0] = uint8_t(i & 0xff);
        message[1] = uint8_t(i >> 8);
        compose(message);
        try {
            SocketManager::send(256);
        } catch (const std::runtime_error&) {
            ringFilled = true;
            std::this_thread::sleep_for(milliseconds(5));
            step();
            // i hasn't moved on, so the next pass composes the same message and tries it again.
            // Only sends that returned normally are added to expected.
            continue;
        }
        expected.push_back(254);
        expected.insert(expected.end(), message.begin(), message.end());
        ++i;
    }
    // Without a full ring at least once, the recovery wouldn't have been exercised.
    EXPECT_TRUE(ringFilled);
    // 1500 frames of 256 bytes are 384000 bytes, hence the long limit.
    Bytes got = server.read(expected.size(), milliseconds(20000));
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    // A full send ring is the caller's problem to retry and must not cost the connection.
    EXPECT_EQ(count(Event::Disconnect), 0u);
}

TEST_F(SocketTest, RecvCallbackErrorsAreLoggedAndDeliveryGoesOn) {
    LoopbackServer server(AF_INET);
    connectTo(server);
    int calls = 0;
    SocketManager::callbacks().onRecv = [&](int32_t n) {
        // Throws before recording, so message {1} never shows in received() and only {2} is
        // expected.
        if (++calls == 1) throw std::runtime_error("script failed in onRecv");
        events.push_back({Event::Recv, table->first(n), tick});
    };
    Bytes both = serverFrame({1});
    Bytes second = serverFrame({2});
    both.insert(both.end(), second.begin(), second.end());
    server.write(both);
    ASSERT_TRUE(pumpUntil([&] { return count(Event::Recv) == 1; }));
    EXPECT_TRUE(logged(LogKind::Error, "script failed in onRecv"));
    EXPECT_EQ(received(), std::vector<Bytes>{{2}});

    // With no callback set, the message is still stored in the table and an error is logged in
    // place of the call.
    SocketManager::callbacks().onRecv = nullptr;
    server.write(serverFrame({3}));
    ASSERT_TRUE(pumpUntil([&] { return loggedPrefix(LogKind::Error, "SocketManager.onRecv is not set"); }));
    EXPECT_EQ(table->keys[1], 3);
}

TEST_F(SocketTest, ConnectCallbackErrorsReachTheCaller) {
    LoopbackServer server(AF_INET);
    // Unlike an error in onRecv, one thrown here isn't logged and swallowed: it leaves update and
    // reaches whoever called it.
    SocketManager::callbacks().onConnect = [] { throw std::runtime_error("script failed in onConnect"); };
    SocketManager::connect(server.host(), server.port());
    ASSERT_TRUE(server.accept());
    ASSERT_TRUE(waitForStep(SocketManager::Connected));
    EXPECT_THROW(step(), std::runtime_error);
    // The step had already moved to Open when the callback threw, which is why the next update
    // doesn't call onConnect again.
    EXPECT_EQ(SocketManager::step(), SocketManager::Open);
    EXPECT_NO_THROW(step());  // nothing is repeated
}

TEST_F(SocketTest, DestroyClosesTheSocketThroughTheWorker) {
    LoopbackServer server(AF_INET);
    connectTo(server);
    SocketManager::destroy();
    Bytes rest;
    // destroy only requests the close; the end of the stream shows that the worker carried it out.
    EXPECT_TRUE(server.readToEnd(rest));
    EXPECT_TRUE(SocketManager::waitForWorker(std::chrono::seconds(2)));
    compose({1});
    // Sending on a destroyed service is dropped quietly, just as it is before any connection.
    EXPECT_NO_THROW(SocketManager::send(2));
    pumpFor(milliseconds(40));
    // Only the Connect remains, as destroy reports no disconnect.
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(SocketTest, ThreadRunRefusesTheMainThread) {
    // The worker loop checks which thread runs it, so calling it from the test's thread fails at
    // once and doesn't block there.
    EXPECT_THROW(SocketManager::threadRun(), InvariantError);
}

TEST_F(SocketTest, SendBufferIsOneStorage) {
    auto a = SocketManager::getBufSend();
    auto b = SocketManager::getBufSend();
    // compose fills the buffer through one call and send is given only a length, so every call has
    // to hand out the same bytes.
    EXPECT_EQ(a->data(), b->data());
    EXPECT_EQ(a->size(), 256u);
}

}  // namespace
}  // namespace moon::net::testing
