// Thin POSIX layer under the socket service: address-family probe, blocking connect, and
// non-blocking reads and writes that report errors as values instead of raising.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace moon::net::tcp {

struct Probe {
    enum class Result { V4, V6, ResolveError, NoAddress } result;
    std::string error;  // resolver text for ResolveError
};

// Resolves host and reports the family of the first address returned.
Probe probe(const std::string& host);

// A TCP stream socket of the family (AF_INET or AF_INET6), or -1. IPv6 sockets are dual-mode,
// so IPv4 peers are reached through mapped addresses.
int openStream(int family);

// Resolves host for the socket's family and connects to the first address that accepts;
// blocks until connected or every address failed.
bool connectStream(int fd, int family, const std::string& host, int32_t port);

bool setNonBlocking(int fd);

enum class Io { Done, WouldBlock, Closed, Failed };

struct IoResult {
    Io io;
    int32_t count;  // bytes moved when Done
    int error;      // errno when Failed
};

// One recv without waiting. Closed is the peer's orderly end of stream.
IoResult readSome(int fd, std::span<uint8_t> into);
// One send without waiting and without SIGPIPE; may move fewer bytes than given.
IoResult writeSome(int fd, std::span<const uint8_t> from);

// Shuts the stream down in both directions when it is still connected, then closes it.
void closeStream(int fd, bool connected);

std::string errorText(int error);

}  // namespace moon::net::tcp
