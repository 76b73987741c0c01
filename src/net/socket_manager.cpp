// SocketManager: shared state, the worker cycle and the main-thread operations.
#include "net/socket_manager.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "engine/dispatch.h"
#include "engine/log.h"
#include "engine/profiler.h"
#include "net/queue.h"
#include "net/reframer.h"
#include "net/send_flusher.h"
#include "net/tcp.h"

namespace moon::net {
namespace {

using engine::logError;
using engine::logErrorF;
using engine::logInfo;
using engine::logInfoF;

// What connect and close hand to the worker, published and taken as a whole under one lock,
// so the worker never sees a close request without the address that followed it.
struct Request {
    bool isClosing = false;
    std::optional<std::string> ip;
    int32_t port = 0;
    std::string probeHost;
};

// Everything both threads touch. One per started worker: the worker keeps its own reference,
// so a worker that outlives destroy (blocked in connect) never touches a newer instance.
struct Shared {
    Shared() {
        qSend.init(SocketManager::kSendSlots, SocketManager::kSendBufferSize);
        qRecv.init(SocketManager::kRecvSlots, SocketManager::kRecvSlotSize);
    }

    Queue qSend;  // main thread -> worker
    Queue qRecv;  // worker -> main thread
    std::atomic<int32_t> step{SocketManager::Idle};
    std::atomic<int> socket{-1};        // written by the worker only
    std::atomic<bool> thread{false};    // the worker runs while set
    bool started = false;               // main thread only

    std::mutex requestLock;
    Request request;

    std::mutex exitLock;
    std::condition_variable exitSignal;
    bool exited = false;

    // Worker only.
    Reframer reframer;
    bool connected = false;
    SendFlusher flusher;
};

// Main thread only.
struct MainSide {
    std::shared_ptr<Shared> shared;
    SocketManager::Callbacks callbacks;
    std::shared_ptr<MessageTable> recvTable;
    std::shared_ptr<std::vector<uint8_t>> bufSend =
        std::make_shared<std::vector<uint8_t>>(size_t(SocketManager::kSendBufferSize));
    std::string probeHost = SocketManager::kDefaultProbeHost;
    bool open = false;  // the current connection was reported by onConnect
};

MainSide& mainSide() {
    static MainSide m;
    return m;
}

Shared& shared() {
    auto& m = mainSide();
    if (!m.shared) m.shared = std::make_shared<Shared>();
    return *m.shared;
}

// Unprivileged threads may raise their priority only as far as RLIMIT_NICE allows.
void raisePriority() {
    auto tid = id_t(syscall(SYS_gettid));
    errno = 0;
    int current = getpriority(PRIO_PROCESS, tid);
    if (errno != 0) return;
    for (int nice = -20; nice < current; ++nice)
        if (setpriority(PRIO_PROCESS, tid, nice) == 0) return;
}

class Worker {
public:
    explicit Worker(Shared& s) : s_(s) {}

    void run() {
        engine::Profiler::nameThread("socket worker");
        while (s_.thread.load(std::memory_order_acquire)) {
            std::this_thread::sleep_for(SocketManager::kCycle);
            if (!s_.thread.load(std::memory_order_acquire)) break;
            engine::ProfileScope slice("socket cycle");
            cycle();
        }
    }

    void closeSocket() {
        int fd = s_.socket.exchange(-1, std::memory_order_acq_rel);
        if (fd < 0) return;
        tcp::closeStream(fd, s_.connected);
        s_.connected = false;
        s_.step.store(SocketManager::Idle, std::memory_order_release);
    }

private:
    void lose() {
        closeSocket();
        s_.step.store(SocketManager::Lost, std::memory_order_release);
    }

    Request take() {
        std::lock_guard g(s_.requestLock);
        Request& r = s_.request;
        Request t{r.isClosing, std::nullopt, r.port, r.probeHost};
        r.isClosing = false;
        // connect always asks for a close too, so an address never waits behind a live socket.
        if (t.isClosing || s_.socket.load(std::memory_order_relaxed) < 0) t.ip.swap(r.ip);
        return t;
    }

    void cycle() {
        Request t = take();
        if (t.isClosing) closeSocket();
        if (s_.socket.load(std::memory_order_relaxed) < 0) {
            if (!t.ip) return;
            if (!connectTo(*t.ip, t.port, t.probeHost)) return;
        }
        if (!readAndReframe()) return;
        flush();
    }

    int chooseFamily(const std::string& probeHost) {
        tcp::Probe p = tcp::probe(probeHost);
        switch (p.result) {
            case tcp::Probe::Result::ResolveError:
                logInfo("AddressFamily.InterNetwork" + p.error);
                return AF_INET;
            case tcp::Probe::Result::NoAddress:
                logInfo("address.Length=0");
                return AF_UNSPEC;
            case tcp::Probe::Result::V6:
                logInfo("AddressFamily.InterNetworkV6");
                return AF_INET6;
            case tcp::Probe::Result::V4:
                break;
        }
        logInfo("AddressFamily.InterNetwork");
        return AF_INET;
    }

    bool connectTo(const std::string& ip, int32_t port, const std::string& probeHost) {
        int family = chooseFamily(probeHost);
        int fd = family == AF_UNSPEC ? -1 : tcp::openStream(family);
        s_.socket.store(fd, std::memory_order_release);
        bool ok = fd >= 0 && tcp::connectStream(fd, family, ip, port) && tcp::setNonBlocking(fd);
        if (!s_.thread.load(std::memory_order_acquire)) return false;  // destroyed meanwhile
        if (!ok) {
            logInfoF("SocketManager connect fail {} {}", ip, port);
            s_.socket.store(-1, std::memory_order_release);
            tcp::closeStream(fd, false);
            s_.step.store(SocketManager::Lost, std::memory_order_release);
            return false;
        }
        logInfoF("SocketManager connect success {} {}", ip, port);
        s_.connected = true;
        s_.reframer.reset();
        s_.flusher.reset();
        // Frames queued while connecting belong to no connection.
        while (s_.qSend.front()) s_.qSend.pop();
        s_.step.store(SocketManager::Connected, std::memory_order_release);
        return true;
    }

    // False when the cycle ends here.
    bool readAndReframe() {
        int fd = s_.socket.load(std::memory_order_relaxed);
        tcp::IoResult r = tcp::readSome(fd, s_.reframer.space());
        // The end of the stream counts as lost too: otherwise a server that hung up would
        // leave the client waiting on a dead connection until its next write failed.
        if (r.io == tcp::Io::Failed || r.io == tcp::Io::Closed) s_.connected = false;
        if (r.io != tcp::Io::Done && !s_.connected) {
            logInfo("!socket.Connected");
            lose();
            return false;
        }
        switch (s_.reframer.add(r.count, s_.qRecv)) {
            case Reframer::Outcome::Ok:
                return true;
            case Reframer::Outcome::FrameTooLong:
                logErrorF("SocketManager frame too long: {} bytes, a slot holds {}", s_.reframer.rejectedLength(),
                          SocketManager::kRecvSlotSize);
                break;
            case Reframer::Outcome::BufferFull:
            case Reframer::Outcome::RingFull:
                break;
        }
        lose();
        return false;
    }

    void flush() {
        if (s_.flusher.flush(s_.socket.load(std::memory_order_relaxed), s_.qSend) != SendFlusher::Outcome::Failed)
            return;
        s_.connected = false;
        logErrorF("SocketManager send fail {}", tcp::errorText(s_.flusher.error()));
        lose();
    }

    Shared& s_;
};

// The state of the worker running on this thread, if any.
thread_local Shared* tWorker = nullptr;

void workerMain(std::shared_ptr<Shared> s) {
    tWorker = s.get();
    raisePriority();
    SocketManager::threadRun();
    tWorker = nullptr;
    {
        std::lock_guard g(s->exitLock);
        s->exited = true;
    }
    s->exitSignal.notify_all();
}

}  // namespace

void SocketManager::init() {
    auto& m = mainSide();
    if (m.shared && m.shared->started) {
        if (m.shared->thread.load(std::memory_order_acquire)) return;
        m.shared = nullptr;  // destroyed: the next worker gets fresh rings and state
        m.open = false;
    }
    Shared& s = shared();
    s.started = true;
    s.thread.store(true, std::memory_order_release);
    std::thread(workerMain, m.shared).detach();  // background: never keeps the process alive
}

void SocketManager::setup(std::shared_ptr<MessageTable> recv) { mainSide().recvTable = std::move(recv); }

void SocketManager::connect(const std::string& ipT, int32_t portT) {
    auto& m = mainSide();
    Shared& s = shared();
    {
        std::lock_guard g(s.requestLock);
        s.request.isClosing = true;
        check(s.step.load(std::memory_order_acquire) == Idle, "connect while a connection is reported or pending");
        s.request.port = portT;
        s.request.probeHost = m.probeHost;
        s.request.ip = ipT;
    }
    m.open = false;
    logInfoF("SocketManager connect begin {} {}", ipT, portT);
}

void SocketManager::close() {
    Shared& s = shared();
    {
        std::lock_guard g(s.requestLock);
        s.request.isClosing = true;
    }
    s.step.store(Idle, std::memory_order_release);
    mainSide().open = false;
}

const std::shared_ptr<std::vector<uint8_t>>& SocketManager::getBufSend() { return mainSide().bufSend; }

void SocketManager::send(int32_t bufSendLen) {
    Shared& s = shared();
    if (!s.thread.load(std::memory_order_acquire) || s.socket.load(std::memory_order_acquire) < 0) return;
    uint8_t* slot = s.qSend.back();
    if (!slot) throw std::runtime_error("SocketManager send queue full");
    check(bufSendLen >= 2 && bufSendLen <= kSendBufferSize + 1, "send length outside 2 to 257");
    const std::vector<uint8_t>& buf = *mainSide().bufSend;
    if (size_t(bufSendLen) > buf.size() || bufSendLen > kSendBufferSize)
        throw std::out_of_range("SocketManager send length " + std::to_string(bufSendLen) +
                                " exceeds the 256-byte send buffer");
    slot[0] = uint8_t(bufSendLen - 2);
    std::memcpy(slot + 1, buf.data() + 1, size_t(bufSendLen - 1));
    s.qSend.push();
}

namespace {

void deliver(MainSide& m, Shared& s) {
    while (uint8_t* slot = s.qRecv.front()) {
        int32_t count = int32_t(slot[0]) + 256 * int32_t(slot[1]) + 1;
        std::shared_ptr<MessageTable> table = m.recvTable;
        if (table) table->store({slot + 2, size_t(count)});
        s.qRecv.pop();
        if (!table) {
            logError("SocketManager message dropped: setup was not called");
            continue;
        }
        if (!m.callbacks.onRecv) {
            logError("SocketManager.onRecv is not set");
            continue;
        }
        // One raising handler costs its own frame only; the rest of the ring is still delivered.
        engine::contain("SocketManager.onRecv", nullptr, [&] { m.callbacks.onRecv(count); });
    }
}

}  // namespace

void SocketManager::update() {
    engine::ProfileScope slice("socket tick");
    auto& m = mainSide();
    Shared& s = shared();
    int32_t expected = s.step.load(std::memory_order_acquire);
    switch (expected) {
        case Connected:
            // The worker may have lost the connection meanwhile; that report then waits a tick.
            if (!s.step.compare_exchange_strong(expected, Open, std::memory_order_acq_rel)) return;
            m.open = true;
            while (s.qRecv.front()) s.qRecv.pop();
            if (m.callbacks.onConnect) m.callbacks.onConnect();
            return;
        case Open:
            deliver(m, s);
            return;
        case Lost:
            // Frames that arrived whole on a reported connection before it was lost are still
            // the scripts'; the next connect would otherwise discard them unseen.
            if (m.open) deliver(m, s);
            if (!s.step.compare_exchange_strong(expected, Idle, std::memory_order_acq_rel)) return;
            m.open = false;
            if (m.callbacks.onDisconnect) m.callbacks.onDisconnect();
            return;
        default:
            return;
    }
}

void SocketManager::destroy() {
    auto& m = mainSide();
    if (!m.shared || !m.shared->thread.exchange(false, std::memory_order_acq_rel)) return;
    if (m.shared->socket.load(std::memory_order_acquire) >= 0) m.shared->step.store(Idle, std::memory_order_release);
}

void SocketManager::threadRun() {
    check(tWorker != nullptr, "threadRun outside the socket worker");
    Worker w(*tWorker);
    try {
        w.run();
    } catch (const std::exception& e) {
        logError(e.what());
    } catch (...) {
        logError("SocketManager worker stopped by an unknown error");
    }
    w.closeSocket();
}

SocketManager::Callbacks& SocketManager::callbacks() { return mainSide().callbacks; }

bool SocketManager::reset(std::chrono::milliseconds limit) {
    destroy();
    const bool left = waitForWorker(limit);
    auto& m = mainSide();
    m.shared = nullptr;
    m.callbacks = Callbacks{};
    m.recvTable = nullptr;
    m.probeHost = kDefaultProbeHost;
    m.open = false;
    return left;
}

void SocketManager::setProbeHost(std::string host) { mainSide().probeHost = std::move(host); }

int32_t SocketManager::step() { return shared().step.load(std::memory_order_acquire); }

bool SocketManager::waitForWorker(std::chrono::milliseconds limit) {
    auto& m = mainSide();
    if (!m.shared || !m.shared->started) return true;
    std::unique_lock g(m.shared->exitLock);
    return m.shared->exitSignal.wait_for(g, limit, [&] { return m.shared->exited; });
}

}  // namespace moon::net
