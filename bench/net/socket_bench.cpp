// Latency of the socket service as the design promises it: a server stamps each frame with the
// time it leaves, and the client, ticking SocketManager::update once per physics step as the
// boot component does, takes the time when onRecv sees the frame. Every frame should arrive
// within one worker cycle plus one physics step; the median and 99th percentile are reported
// against that budget, with the heap allocations per frame after warm-up.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "engine/log.h"
#include "engine/time.h"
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

constexpr int kWarmup = 50;
constexpr int kFrames = 500;
constexpr auto kSendEvery = std::chrono::milliseconds(3);
const auto kPhysicsStep = std::chrono::duration<double>(moon::engine::Time::kFixedDeltaTime);
const double kBudgetMs =
    std::chrono::duration<double, std::milli>(SocketManager::kCycle).count() + moon::engine::Time::kFixedDeltaTime * 1000;

// Accepts one client and sends it a server frame (2-byte length L, then L + 1 bytes) every
// kSendEvery, the first 8 message bytes the steady-clock time of sending. Fixed buffers.
class StampingServer {
public:
    StampingServer() {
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
    ~StampingServer() {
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
        // Each frame leaves at once, as a game server sends them; Nagle's delay would be the server's.
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        uint8_t frame[2 + 64];
        constexpr size_t kMessage = 40;  // a typical small game message
        auto next = Clock::now();
        while (!stop_.load()) {
            std::this_thread::sleep_until(next);
            next += kSendEvery;
            const int64_t now = Clock::now().time_since_epoch().count();
            frame[0] = uint8_t(kMessage - 1);
            frame[1] = 0;
            std::memset(frame + 2, 0x5A, kMessage);
            std::memcpy(frame + 2, &now, sizeof now);
            if (::send(fd, frame, 2 + kMessage, MSG_NOSIGNAL) <= 0) break;
        }
        ::close(fd);
    }

    int listener_;
    int port_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Keeps the stamp of the message just stored; onRecv follows at once for the same message.
struct StampTable : MessageTable {
    void store(std::span<const uint8_t> message) override {
        if (message.size() >= sizeof stamp) std::memcpy(&stamp, message.data(), sizeof stamp);
    }
    int64_t stamp = 0;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

void BM_SocketLatency(benchmark::State& state) {
    moon::engine::Log::setConsole(false);
    for (auto _ : state) {
        StampingServer server;
        auto table = std::make_shared<StampTable>();
        SocketManager::setProbeHost("127.0.0.1");
        SocketManager::setup(table);
        std::vector<double> latencies;
        latencies.reserve(kWarmup + kFrames + 64);
        bool connected = false, lost = false;
        SocketManager::callbacks().onConnect = [&connected] { connected = true; };
        SocketManager::callbacks().onDisconnect = [&lost] { lost = true; };
        SocketManager::callbacks().onRecv = [&](int32_t) {
            const int64_t now = Clock::now().time_since_epoch().count();
            latencies.push_back(double(now - table->stamp) / 1e6);
        };
        SocketManager::init();
        SocketManager::connect("127.0.0.1", server.port());
        long allocationsAtWarmup = -1;
        // One update per physics step, as the boot component's FixedUpdate does.
        auto next = Clock::now();
        const auto limit = next + std::chrono::seconds(30);
        while (latencies.size() < size_t(kWarmup + kFrames) && !lost && Clock::now() < limit) {
            SocketManager::update();
            if (allocationsAtWarmup < 0 && latencies.size() >= size_t(kWarmup))
                allocationsAtWarmup = gAllocations.load();
            next += std::chrono::duration_cast<Clock::duration>(kPhysicsStep);
            std::this_thread::sleep_until(next);
        }
        const long allocations = gAllocations.load() - allocationsAtWarmup;
        const size_t measured = latencies.size() > size_t(kWarmup) ? latencies.size() - kWarmup : 0;
        std::vector<double> steady(latencies.begin() + std::ptrdiff_t(latencies.size() - measured), latencies.end());
        if (!connected || lost || measured < size_t(kFrames)) state.SkipWithError("the connection did not deliver");
        const double p50 = percentile(steady, 0.5), p99 = percentile(steady, 0.99);
        state.counters["p50_ms"] = p50;
        state.counters["min_ms"] = percentile(steady, 0);
        state.counters["max_ms"] = percentile(steady, 1);
        state.counters["p99_ms"] = p99;
        state.counters["budget_ms"] = kBudgetMs;
        state.counters["p50_of_budget"] = p50 / kBudgetMs;
        state.counters["p99_of_budget"] = p99 / kBudgetMs;
        state.counters["allocs_per_frame"] = measured ? double(allocations) / double(measured) : -1;
        SocketManager::destroy();
        SocketManager::waitForWorker(std::chrono::seconds(5));
        SocketManager::callbacks().onConnect = nullptr;
        SocketManager::callbacks().onDisconnect = nullptr;
        SocketManager::callbacks().onRecv = nullptr;
        SocketManager::setup(nullptr);
    }
}
BENCHMARK(BM_SocketLatency)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
