// The receiving end of incoming messages as the socket service sees it: the script table given
// to setup. The script binding adapts a script table to it; C++ users may supply their own.
#pragma once

#include <cstdint>
#include <span>

namespace moon::net {

class MessageTable {
public:
    virtual ~MessageTable() = default;
    // Sets keys 1 .. message.size() to the byte values (0 to 255) by raw assignment; keys above
    // keep what earlier messages left. Called on the main thread only.
    virtual void store(std::span<const uint8_t> message) = 0;
};

}  // namespace moon::net
