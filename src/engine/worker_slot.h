// The worker thread of a class-wide job slot, beside its JobState: made by the first job it is
// needed for, asked to leave by clearing `thread` (teardown, quit), and joined before another
// is made, so one worker at most serves the slot. A worker asked to leave still runs a job
// handed over before the request; it leaves at its first poll without one.
//
//   // main thread, handing over a job
//   s.worker.joinLeft();
//   s.job = ...; s.state.publish(kBusy);
//   s.worker.start(onRun);                   // onRun(uint64_t self)
//   // worker loop
//   if (!s.worker.wanted(self) && !busy(s.state.read())) return s.worker.leave(self);
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace moon::engine {

struct WorkerSlot {
    // Identity of the wanted worker; 0 asks the live one to leave.
    std::atomic<uint64_t> thread{0};
    // Identity of the last worker that left.
    std::atomic<uint64_t> exited{0};
    // Main thread only.
    std::thread handle;
    uint64_t lastWorker = 0;

    // Main thread, before a job is handed over: a worker that was asked to leave has no job
    // (the slot is idle), so it goes within one poll; waiting for it keeps one on the slot.
    void joinLeft() {
        if (thread.load(std::memory_order_acquire) == 0 && handle.joinable()) handle.join();
    }
    // Main thread, after the job is published: makes a worker running run(self) unless one is
    // wanted already. When the thread cannot be made, none is wanted and the failure goes on.
    template <typename Run>
    void start(Run run) {
        if (thread.load(std::memory_order_acquire) != 0) return;
        const uint64_t self = ++lastWorker;
        thread.store(self, std::memory_order_release);
        try {
            handle = std::thread(run, self);
        } catch (...) {
            thread.store(0, std::memory_order_release);
            throw;
        }
    }
    // Worker: whether it is still the one wanted.
    bool wanted(uint64_t self) const { return thread.load(std::memory_order_acquire) == self; }
    // Worker, as it returns.
    void leave(uint64_t self) { exited.store(self, std::memory_order_release); }
    // Any thread: asks the worker to leave once it has no job.
    void stop() { thread.store(0, std::memory_order_release); }
    // Main thread: asks the worker to leave and waits up to `limit` for it, looking every
    // `poll`; false when it is still running (a job that outlasts the limit).
    bool stopAndWait(std::chrono::milliseconds limit, std::chrono::milliseconds poll) {
        stop();
        if (!handle.joinable()) return true;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (exited.load(std::memory_order_acquire) != lastWorker) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(poll);
        }
        handle.join();
        return true;
    }
    // Main thread: asks the worker to leave and joins it.
    void stopAndJoin() {
        stop();
        if (handle.joinable()) handle.join();
    }
};

}  // namespace moon::engine
