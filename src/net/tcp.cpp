// POSIX sockets for the socket service.
#include "net/tcp.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace moon::net::tcp {
namespace {

// For EAI_SYSTEM the resolver's own text says nothing useful and the reason is in errno, so this
// must run before another call can overwrite errno.
std::string resolverText(int rc) { return rc == EAI_SYSTEM ? errorText(errno) : gai_strerror(rc); }

// Frees the resolver's list on every way out, including the return from the middle of
// connectStream's loop.
struct AddrList {
    addrinfo* head = nullptr;
    ~AddrList() {
        if (head) freeaddrinfo(head);
    }
};

}  // namespace

std::string errorText(int error) { return std::strerror(error); }

Probe probe(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver lists each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    AddrList list;
    if (int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list.head); rc != 0)
        return {Probe::Result::ResolveError, resolverText(rc)};
    // The resolver's order decides: an IPv6 entry ahead of an IPv4 one gives V6. Entries of other
    // families are passed over.
    for (addrinfo* a = list.head; a; a = a->ai_next) {
        if (a->ai_family == AF_INET6) return {Probe::Result::V6, {}};
        if (a->ai_family == AF_INET) return {Probe::Result::V4, {}};
    }
    return {Probe::Result::NoAddress, {}};
}

int openStream(int family) {
    int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && family == AF_INET6) {
        int off = 0;
        // Has to happen before the connect; connectStream may hand this socket mapped IPv4
        // addresses.
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    }
    return fd;
}

bool connectStream(int fd, int family, const std::string& host, int32_t port) {
    if (port < 0 || port > 65535) return false;
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    // The port is passed as digits, so no service name is looked up. With AI_V4MAPPED a host that
    // has only IPv4 addresses still yields entries an IPv6 socket can use.
    hints.ai_flags = AI_NUMERICSERV | (family == AF_INET6 ? AI_V4MAPPED : 0);
    AddrList list;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list.head) != 0) return false;
    for (addrinfo* a = list.head; a; a = a->ai_next) {
        // Linux returns a socket whose blocking connect failed to the unconnected state.
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) return true;
    }
    return false;
}

// Adds O_NONBLOCK to the flags already set. Call it after connectStream: on a non-blocking socket
// connect returns at once with EINPROGRESS, which that loop would count as a failure.
bool setNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// The span must not be empty, because recv then returns 0 and the result would read as Closed. An
// interrupted call has moved nothing and is repeated.
IoResult readSome(int fd, std::span<uint8_t> into) {
    for (;;) {
        ssize_t n = ::recv(fd, into.data(), into.size(), 0);
        if (n > 0) return {Io::Done, int32_t(n), 0};
        if (n == 0) return {Io::Closed, 0, 0};
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {Io::WouldBlock, 0, 0};
        return {Io::Failed, 0, errno};
    }
}

// A short write is still Done: if 4 of 10 bytes are taken, count is 4 and SendFlusher offers the
// other 6 next.
IoResult writeSome(int fd, std::span<const uint8_t> from) {
    for (;;) {
        ssize_t n = ::send(fd, from.data(), from.size(), MSG_NOSIGNAL);
        if (n >= 0) return {Io::Done, int32_t(n), 0};
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {Io::WouldBlock, 0, 0};
        return {Io::Failed, 0, errno};
    }
}

// Accepts -1, so connectTo can pass on the result of a failed openStream.
void closeStream(int fd, bool connected) {
    if (fd < 0) return;
    if (connected) ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

}  // namespace moon::net::tcp
