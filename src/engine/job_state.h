// The state number of a class-wide job slot, shared by the main thread and one worker. The
// side that hands over writes the slot's data first and then publishes the state (release);
// the other side reads the state (acquire) before it touches the data.
#pragma once

#include <atomic>
#include <cstdint>

namespace moon::engine {

class JobState {
public:
    explicit JobState(int32_t initial = 0) : value_(initial) {}
    int32_t read() const { return value_.load(std::memory_order_acquire); }
    void publish(int32_t state) { value_.store(state, std::memory_order_release); }

private:
    std::atomic<int32_t> value_;
};

}  // namespace moon::engine
