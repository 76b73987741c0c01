// A class-wide job slot handed back and forth through JobState by the main thread and one
// worker, as the services use it: the side that hands over writes the slot's data and then
// publishes, the other reads the state and then the data. Run under ThreadSanitizer natively
// and, on 64-bit Arm, under qemu-user with MOON_STRESS_SCALE times more rounds.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <thread>

#include "engine/job_state.h"

namespace moon::engine {
namespace {

enum : int32_t { kIdle = 0, kQueued = 1, kDone = 2, kStop = 3 };

// Plain fields, many bytes apart, so a reader that sees the state before the data finds a
// mixed slot.
struct Slot {
    int32_t job = 0;
    std::array<uint32_t, 32> input{};
    std::string text;
    int64_t result = 0;
    std::array<uint32_t, 32> output{};
};

uint32_t pattern(int32_t job, int k) { return uint32_t(job) * 2654435761u + uint32_t(k); }

TEST(JobState, HandOverStress) {
    const int kRounds = 20000 * MOON_STRESS_SCALE;
    JobState state{kIdle};
    Slot slot;
    int workerBad = 0;
    std::thread worker([&] {
        for (;;) {
            int32_t s = state.read();
            if (s == kStop) return;
            if (s != kQueued) {
                std::this_thread::yield();
                continue;
            }
            int64_t sum = 0;
            for (int k = 0; k < 32; ++k) {
                workerBad += slot.input[k] != pattern(slot.job, k);
                sum += slot.input[k];
            }
            workerBad += slot.text != std::to_string(slot.job);
            for (int k = 0; k < 32; ++k) slot.output[k] = ~slot.input[k];
            slot.result = sum;
            state.publish(kDone);
        }
    });
    int mainBad = 0;
    for (int32_t job = 1; job <= kRounds; ++job) {
        // The worker is idle or done: the slot is ours.
        slot.job = job;
        int64_t sum = 0;
        for (int k = 0; k < 32; ++k) sum += (slot.input[k] = pattern(job, k));
        slot.text = std::to_string(job);
        state.publish(kQueued);
        while (state.read() != kDone) std::this_thread::yield();
        mainBad += slot.result != sum;
        for (int k = 0; k < 32; ++k) mainBad += slot.output[k] != ~pattern(job, k);
    }
    state.publish(kStop);
    worker.join();
    EXPECT_EQ(workerBad, 0);
    EXPECT_EQ(mainBad, 0);
}

}  // namespace
}  // namespace moon::engine
