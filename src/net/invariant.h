// The socket service's invariant check: a broken invariant is a host error in the calling thread.
#pragma once

#include <stdexcept>
#include <string>

namespace moon::net {

class InvariantError : public std::logic_error {
public:
    explicit InvariantError(const std::string& what) : std::logic_error("SocketManager assert: " + what) {}
};

inline void check(bool ok, const char* what) {
    if (!ok) throw InvariantError(what);
}

}  // namespace moon::net
