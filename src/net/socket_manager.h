// SocketManager: the client's one framed TCP connection to the game server. A worker thread
// owns the socket (connect, read and reframe, write); the main thread sees connection changes
// and whole frames once per physics step in update. The two meet through two fixed rings of
// preallocated frame slots, a connection state number and one locked connect request.
//
// Frames out: 1 byte n - 2, then bytes 1 .. n - 1 of the send buffer (2 <= n <= 256).
// Frames in:  2 bytes L little-endian, then L + 1 message bytes (L + 3 <= 32768).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/message_table.h"

namespace moon::net {

class SocketManager {
public:
    static constexpr int32_t kSendBufferSize = 256;
    static constexpr int32_t kSendSlots = 64;
    static constexpr int32_t kRecvSlots = 128;
    static constexpr int32_t kRecvSlotSize = 32768;
    static constexpr std::chrono::milliseconds kCycle{15};
    static constexpr const char* kDefaultProbeHost = "localhost";

    // Connection states: what update reports next.
    enum Step : int32_t { Idle = 0, Connected = 1, Open = 2, Lost = 3 };

    // Script callbacks, main thread only, called in place (a copy per frame could allocate).
    // A callback may replace its own variable; script callbacks keep their binding alive for
    // the call, other callables must not touch their captures after replacing themselves.
    struct Callbacks {
        std::function<void()> onConnect;
        std::function<void()> onDisconnect;
        std::function<void(int32_t)> onRecv;
    };
    // The main-thread side's callbacks; the same object for the life of the process.
    static Callbacks& callbacks();

    // Allocates the rings and starts the worker (background, highest priority it may take).
    // A second call while the worker runs does nothing; after destroy it starts a fresh one.
    static void init();
    // The table every incoming message is written into; nullptr clears it.
    static void setup(std::shared_ptr<MessageTable> recv);
    // Requests a close of any current socket, then a connection to ipT:portT. Raises the
    // invariant error, after the close request, when a connection is reported or pending.
    static void connect(const std::string& ipT, int32_t portT);
    // Requests a close of the current socket; drops a pending connect or disconnect report.
    static void close();
    // The 256-byte send buffer, the same storage every call, shared by reference with scripts;
    // position 0 belongs to send.
    static const std::shared_ptr<std::vector<uint8_t>>& getBufSend();
    // Queues the frame of total length n composed in the send buffer. Without a socket it does
    // nothing; raises when the ring is full, n is below 2 or above 257 (the invariant error), or
    // the frame is longer than the send buffer.
    static void send(int32_t bufSendLen);
    // Main-thread tick: reports a connect or a disconnect, or delivers every waiting frame.
    static void update();
    // Stops the worker; the worker closes the socket on its way out, so a read or write in
    // progress never sees its descriptor vanish.
    static void destroy();
    // The worker's body. Raises the invariant error on any other thread.
    static void threadRun();

    // Host settings and queries (not script-visible).
    // Host name whose first resolved address picks IPv4 or IPv6 for the next connect.
    static void setProbeHost(std::string host);
    static int32_t step();
    // Waits until the worker started by the last init has left; false on time-out.
    static bool waitForWorker(std::chrono::milliseconds limit);
    // Stops the worker, waits up to limit for it to leave (false when it did not: it then
    // finishes on its own), and puts the main-thread side back as new: no callbacks, no
    // message table, the default probe host, fresh rings at the next init.
    static bool reset(std::chrono::milliseconds limit = std::chrono::seconds(10));
};

}  // namespace moon::net
