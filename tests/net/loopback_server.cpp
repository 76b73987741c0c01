// Loopback test server.
#include "net/loopback_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace moon::net::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Plays the server side of a TCP connection on the loopback interface, for tests that script what
// a peer sends, reads and closes. The constructor binds and listens, accept then takes one client
// at a time, and the read and write methods work on that client until it is closed or replaced.
// Reads wait in poll with a time limit, so a silent client cannot hang a test. The free functions
// build frames and test data and find a port without a listener.
int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    // Clamped at zero because poll takes a negative timeout as waiting forever.
    return left > 0 ? int(left) : 0;
}

bool waitReadable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    // A closed or reset connection also counts as ready; the recv that follows then reports it.
    // Timeout and poll failure both give false.
    return ::poll(&p, 1, ms) > 0;
}

}  // namespace

LoopbackServer::LoopbackServer(int family, int backlog, int receiveBuffer) : family_(family) {
    listener_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("test server: socket");
    int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Set before listen so that accepted sockets inherit it; a small buffer makes a client's sends
    // back up sooner.
    if (receiveBuffer > 0) setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_storage addr{};
    socklen_t len;
    if (family == AF_INET6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        len = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&addr);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof *a;
    }
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listener_, backlog) != 0)
        throw std::runtime_error("test server: bind/listen");
    // The address was zeroed, so bind saw port 0 and the kernel picked a free one; this reads it
    // back.
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port)
                               : ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

LoopbackServer::~LoopbackServer() {
    closePeer();
    closeListener();
}

const char* LoopbackServer::host() const { return family_ == AF_INET6 ? "::1" : "127.0.0.1"; }

bool LoopbackServer::accept(milliseconds limit) {
    // The previous client is closed first, even when no new one arrives in time.
    closePeer();
    if (listener_ < 0 || !waitReadable(listener_, int(limit.count()))) return false;
    peer_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return peer_ >= 0;
}

void LoopbackServer::write(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // send may take just part of the data, hence the loop. MSG_NOSIGNAL turns a broken
        // connection into an error instead of a SIGPIPE that would end the test process.
        ssize_t n = ::send(peer_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error("test server: send");
        done += size_t(n);
    }
}

// Differs from write in that a client closing or resetting midway is an expected result, reported
// as false; other errors still throw.
bool LoopbackServer::writeWhileOpen(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(peer_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            if (errno == EPIPE || errno == ECONNRESET) return false;
            throw std::runtime_error("test server: send");
        }
        done += size_t(n);
    }
    return true;
}

// The limit covers the whole call, not each chunk. The result is shorter than n when time runs out
// or the connection ends first.
std::vector<uint8_t> LoopbackServer::read(size_t n, milliseconds limit) {
    std::vector<uint8_t> out;
    auto deadline = Clock::now() + limit;
    while (out.size() < n && waitReadable(peer_, remainingMs(deadline))) {
        uint8_t buf[65536];
        ssize_t got = ::recv(peer_, buf, std::min(sizeof buf, n - out.size()), 0);
        if (got <= 0) break;
        out.insert(out.end(), buf, buf + got);
    }
    return out;
}

// Returns true once the connection ends, whether by an orderly close or an error, and false on
// timeout. Bytes received so far stay appended to into either way.
bool LoopbackServer::readToEnd(std::vector<uint8_t>& into, milliseconds limit) {
    auto deadline = Clock::now() + limit;
    while (waitReadable(peer_, remainingMs(deadline))) {
        uint8_t buf[65536];
        ssize_t got = ::recv(peer_, buf, sizeof buf, 0);
        if (got <= 0) return true;
        into.insert(into.end(), buf, buf + got);
    }
    return false;
}

// The wait starts afresh after each chunk, so this returns after one quiet gap of the given length
// or when the connection ends, with no limit on the total time.
std::vector<uint8_t> LoopbackServer::readQuiet(milliseconds quiet) {
    std::vector<uint8_t> out;
    while (waitReadable(peer_, int(quiet.count()))) {
        uint8_t buf[65536];
        ssize_t got = ::recv(peer_, buf, sizeof buf, 0);
        if (got <= 0) break;
        out.insert(out.end(), buf, buf + got);
    }
    return out;
}

void LoopbackServer::closePeer() {
    if (peer_ >= 0) ::close(peer_);
    peer_ = -1;
}

void LoopbackServer::resetPeer() {
    if (peer_ < 0) return;
    // Lingering with a zero timeout makes close send a reset instead of an orderly end.
    linger l{1, 0};
    setsockopt(peer_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    closePeer();
}

void LoopbackServer::closeListener() {
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
}

std::vector<uint8_t> serverFrame(const std::vector<uint8_t>& message) {
    // The two-byte little-endian prefix holds the message size less one, so the message must not
    // be empty. For 301 bytes it is 300, or 0x012C, sent as 2C 01.
    size_t l = message.size() - 1;
    std::vector<uint8_t> out{uint8_t(l & 0xff), uint8_t(l >> 8)};
    out.insert(out.end(), message.begin(), message.end());
    return out;
}

std::vector<uint8_t> patternMessage(size_t length, uint8_t seed) {
    std::vector<uint8_t> m(length);
    // Values wrap at 256: seed 250 gives 250, 1, 8. As 7 is odd, the pattern repeats only after
    // 256 bytes, which makes lost or shifted data show up.
    for (size_t i = 0; i < length; ++i) m[i] = uint8_t(seed + i * 7);
    return m;
}

// Lets the kernel pick a port, then closes the socket without ever listening. Nothing reserves the
// number afterwards, so it is best used at once.
int unusedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), len);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

}  // namespace moon::net::testing
