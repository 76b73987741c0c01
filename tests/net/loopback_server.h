// A one-client TCP server on loopback for the socket tests: accept, read, write, and end the
// connection by an orderly close or a reset. Every wait is bounded.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace moon::net::testing {

using std::chrono::milliseconds;

class LoopbackServer {
public:
    // Listens on 127.0.0.1 (AF_INET) or ::1 (AF_INET6) at a free port. A backlog of 0 lets one
    // connection wait; further connect attempts then hang until it is accepted.
    explicit LoopbackServer(int family, int backlog = 8, int receiveBuffer = 0);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    const char* host() const;

    // Accepts the next client as the current peer (closing any earlier one).
    bool accept(milliseconds limit = milliseconds(3000));
    bool hasPeer() const { return peer_ >= 0; }

    void write(const std::vector<uint8_t>& bytes);
    // Like write, but a peer that has already gone (reset or closed) ends it quietly: false.
    bool writeWhileOpen(const std::vector<uint8_t>& bytes);
    // Reads exactly n bytes; returns fewer when the peer ends or the time runs out.
    std::vector<uint8_t> read(size_t n, milliseconds limit = milliseconds(3000));
    // Reads until the peer's end of stream; false when it did not end in time.
    bool readToEnd(std::vector<uint8_t>& into, milliseconds limit = milliseconds(3000));
    // Whatever arrives within the quiet period.
    std::vector<uint8_t> readQuiet(milliseconds quiet);

    void closePeer();  // orderly close (FIN)
    void resetPeer();  // abortive close (RST)
    void closeListener();

private:
    int family_;
    int listener_ = -1;
    int peer_ = -1;
    int port_ = 0;
};

// An incoming frame as the server sends it: 2-byte little-endian L, then the L + 1 bytes.
std::vector<uint8_t> serverFrame(const std::vector<uint8_t>& message);
std::vector<uint8_t> patternMessage(size_t length, uint8_t seed);

// A TCP port on 127.0.0.1 that nothing listens on at the moment of the call.
int unusedPort();

}  // namespace moon::net::testing
