// Fixed ring of preallocated byte slots between exactly one producer thread and one consumer
// thread. Slots are filled and read in place; one slot always stays free.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "net/invariant.h"

namespace moon::net {

class Queue {
public:
    // Allocates bufLen slots of subLen bytes once; the ring starts empty and holds bufLen - 1.
    void init(int32_t bufLen, int32_t subLen) {
        check(!buf_ && bufLen > 1 && subLen > 0, "Queue.init");
        // Not zeroed: a slot is read only as far as its producer wrote it, and untouched pages cost
        // nothing until a connection uses them.
        buf_ = std::make_unique_for_overwrite<uint8_t[]>(size_t(bufLen) * size_t(subLen));
        bufLen_ = bufLen;
        subLen_ = subLen;
    }

    // Producer: the slot at qb, or nullptr when the ring is full. Fill it completely, then push.
    uint8_t* back() {
        int32_t b = qb_.load(std::memory_order_relaxed);
        // Acquire: the consumer's last reads of the slot we are about to reuse happen before.
        if (next(b) == qf_.load(std::memory_order_acquire)) return nullptr;
        return slot(b);
    }

    void push() {
        int32_t b = qb_.load(std::memory_order_relaxed);
        check(next(b) != qf_.load(std::memory_order_acquire), "Queue.push on a full ring");
        qb_.store(next(b), std::memory_order_release);
    }

    // Consumer: the oldest filled slot, or nullptr when the ring is empty. Finish with it, then pop.
    uint8_t* front() {
        int32_t f = qf_.load(std::memory_order_relaxed);
        if (f == qb_.load(std::memory_order_acquire)) return nullptr;
        return slot(f);
    }

    void pop() {
        int32_t f = qf_.load(std::memory_order_relaxed);
        check(f != qb_.load(std::memory_order_acquire), "Queue.pop on an empty ring");
        qf_.store(next(f), std::memory_order_release);
    }

    int32_t bufLen() const { return bufLen_; }
    int32_t subLen() const { return subLen_; }

private:
    int32_t next(int32_t i) const {
        check(bufLen_ > 0, "Queue used before init");
        return i + 1 == bufLen_ ? 0 : i + 1;
    }
    uint8_t* slot(int32_t i) { return buf_.get() + size_t(i) * size_t(subLen_); }

    std::atomic<int32_t> qb_{0};  // written by the producer only
    std::atomic<int32_t> qf_{0};  // written by the consumer only
    std::unique_ptr<uint8_t[]> buf_;
    int32_t bufLen_ = 0;
    int32_t subLen_ = 0;
};

}  // namespace moon::net
