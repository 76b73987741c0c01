// A few worker threads sharing one list of independent jobs (file checks, folder syncs): each
// job writes only its own result; the caller reads them after every worker has joined.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace moon::resources {

// Runs job(i) for every i below count on up to maxWorkers threads (the caller's included), one
// thread per `perWorker` jobs at most. Jobs must not throw.
template <typename Job>
void runShared(size_t count, size_t maxWorkers, size_t perWorker, const Job& job) {
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) job(i);
    };
    size_t workers = std::min(maxWorkers, (count + perWorker - 1) / std::max<size_t>(perWorker, 1));
    std::vector<std::thread> pool;
    for (size_t w = 1; w < workers; ++w) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
}

// Syncs wait on the disk rather than the processor: more workers than cores pay off.
inline size_t syncWorkers() { return std::clamp<size_t>(std::thread::hardware_concurrency() * 2, 4, 32); }

}  // namespace moon::resources
