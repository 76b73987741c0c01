// Loopback echo through SocketManager: 100 000 frames of mixed sizes sent from the send buffer
// and received through onRecv, with the heap allocations per frame after warm-up and the share
// of the design limit (one 131072-byte read per 15 ms worker cycle) that the traffic reaches.
// The baseline runs the same echo over a plain blocking socket, without rings or polling.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

#include "engine/log.h"
#include "net/socket_manager.h"

namespace {

std::atomic<long> gAllocations{0};

}  // namespace

void* operator new(std::size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace moon::net;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 100000;
constexpr int kWarmup = 2000;
constexpr int kWindow = 60;  // below the 63 the send ring holds, so send never fails

// Message length (1 to 255) of the i-th frame: a fixed mix of small and full frames.
int messageLength(int i) {
    static constexpr int kMix[] = {1, 12, 40, 255, 7, 96, 180, 3, 64, 128, 20, 200};
    return kMix[i % 12];
}

// Reads client frames (1-byte n - 2, then n - 1 bytes) and answers each with the same message
// as a server frame (2-byte L, then L + 1 bytes). Fixed buffers: it allocates nothing.
class EchoServer {
public:
    EchoServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), len);
        ::listen(listener_, 4);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~EchoServer() {
        stop_.store(true);
        thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }

private:
    void serve() {
        pollfd lp{listener_, POLLIN, 0};
        while (!stop_.load() && ::poll(&lp, 1, 50) <= 0) {
        }
        if (stop_.load()) return;
        int fd = ::accept(listener_, nullptr, nullptr);
        static uint8_t in[65536 + 256];
        static uint8_t out[65536 * 2];
        size_t have = 0;
        while (!stop_.load()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            ssize_t n = ::recv(fd, in + have, 65536, 0);
            if (n <= 0) break;
            have += size_t(n);
            size_t p0 = 0, o = 0;
            while (p0 < have && p0 + size_t(in[p0]) + 2 <= have) {
                size_t message = size_t(in[p0]) + 1;
                out[o++] = uint8_t(message - 1);
                out[o++] = 0;
                std::memcpy(out + o, in + p0 + 1, message);
                o += message;
                p0 += message + 1;
            }
            std::memmove(in, in + p0, have - p0);
            have -= p0;
            for (size_t w = 0; w < o;) {
                ssize_t k = ::send(fd, out + w, o - w, MSG_NOSIGNAL);
                if (k <= 0) break;
                w += size_t(k);
            }
        }
        ::close(fd);
    }

    int listener_;
    int port_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Counter : MessageTable {
    void store(std::span<const uint8_t> message) override {
        bytes += long(message.size());
        last = message[0];
    }
    long bytes = 0;
    uint8_t last = 0;
};

void BM_SocketEcho(benchmark::State& state) {
    moon::engine::Log::setConsole(false);
    for (auto _ : state) {
        EchoServer server;
        auto table = std::make_shared<Counter>();
        SocketManager::setProbeHost("127.0.0.1");
        SocketManager::setup(table);
        int received = 0, sent = 0, bad = 0;
        bool connected = false, lost = false;
        SocketManager::onConnect = [&connected] { connected = true; };
        SocketManager::onDisconnect = [&lost] { lost = true; };
        SocketManager::onRecv = [&received, &bad](int32_t n) {
            bad += n != messageLength(received);
            ++received;
        };
        SocketManager::init();
        SocketManager::connect("127.0.0.1", server.port());
        while (!connected && !lost) {
            SocketManager::update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        uint8_t* buf = SocketManager::getBufSend()->data();
        long allocationsAtWarmup = 0, bytesAtWarmup = 0;
        Clock::time_point warm;
        while (received < kFrames && !lost) {
            SocketManager::update();
            if (received >= kWarmup && allocationsAtWarmup == 0) {
                allocationsAtWarmup = gAllocations.load();
                bytesAtWarmup = table->bytes;
                warm = Clock::now();
            }
            while (sent < kFrames && sent - received < kWindow) {
                int m = messageLength(sent);
                std::memset(buf + 1, uint8_t(sent), size_t(m));
                SocketManager::send(m + 1);
                ++sent;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        double seconds = std::chrono::duration<double>(Clock::now() - warm).count();
        long allocations = gAllocations.load() - allocationsAtWarmup;
        double cycles = seconds / 0.015;
        state.counters["frames_per_s"] = double(received - kWarmup) / seconds;
        state.counters["allocs_per_frame"] = double(allocations) / double(received - kWarmup);
        state.counters["design_limit_share"] = double(table->bytes - bytesAtWarmup) / cycles / 131072.0;
        state.counters["bad_lengths"] = bad;
        state.counters["lost"] = lost;
        SocketManager::destroy();
        SocketManager::waitForWorker(std::chrono::seconds(5));
        SocketManager::onConnect = nullptr;
        SocketManager::onDisconnect = nullptr;
        SocketManager::onRecv = nullptr;
        SocketManager::setup(nullptr);
    }
}
BENCHMARK(BM_SocketEcho)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_SocketEcho_Baseline(benchmark::State& state) {
    for (auto _ : state) {
        EchoServer server;
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(server.port()));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        static uint8_t frame[257];
        static uint8_t in[65536];
        size_t have = 0;
        int sent = 0, received = 0;
        auto start = Clock::now();
        while (received < kFrames) {
            while (sent < kFrames && sent - received < kWindow) {
                int m = messageLength(sent);
                frame[0] = uint8_t(m - 1);
                std::memset(frame + 1, uint8_t(sent), size_t(m));
                ::send(fd, frame, size_t(m) + 1, MSG_NOSIGNAL);
                ++sent;
            }
            ssize_t n = ::recv(fd, in + have, sizeof in - have, 0);
            if (n <= 0) break;
            have += size_t(n);
            size_t p = 0;
            while (p + 2 < have && p + size_t(in[p]) + 3 <= have) {
                p += size_t(in[p]) + 3;
                ++received;
            }
            std::memmove(in, in + p, have - p);
            have -= p;
        }
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["frames_per_s"] = double(received) / seconds;
        ::close(fd);
    }
}
BENCHMARK(BM_SocketEcho_Baseline)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
