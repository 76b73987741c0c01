// The slot ring: capacity, order, misuse, and a two-thread stress run (ThreadSanitizer
// natively; MOON_STRESS_SCALE times longer under qemu-user on 64-bit Arm).
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "net/queue.h"

namespace moon::net {
namespace {

TEST(Queue, HoldsOneSlotLessThanItHas) {
    Queue q;
    q.init(4, 8);
    EXPECT_EQ(q.front(), nullptr);
    for (int i = 0; i < 3; ++i) {
        uint8_t* s = q.back();
        ASSERT_NE(s, nullptr);
        s[0] = uint8_t(i);
        q.push();
    }
    EXPECT_EQ(q.back(), nullptr);
    EXPECT_THROW(q.push(), InvariantError);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(q.front(), nullptr);
        EXPECT_EQ(q.front()[0], i);
        q.pop();
    }
    EXPECT_EQ(q.front(), nullptr);
    EXPECT_THROW(q.pop(), InvariantError);
}

TEST(Queue, SlotsAreFixedStorageThatWraps) {
    Queue q;
    q.init(3, 16);
    uint8_t* first = q.back();
    for (int round = 0; round < 7; ++round) {
        uint8_t* s = q.back();
        std::memset(s, round, 16);
        q.push();
        EXPECT_EQ(q.front(), s);
        EXPECT_EQ(q.front()[15], round);
        q.pop();
    }
    // Seven pushes through three slots: back to the second slot.
    EXPECT_EQ(q.back(), first + 16);
}

TEST(Queue, RefusesUseBeforeInitAndASecondInit) {
    Queue q;
    EXPECT_THROW(q.back(), InvariantError);
    q.init(2, 1);
    EXPECT_THROW(q.init(2, 1), InvariantError);
}

// Each message fills its slot completely with a sequence-derived pattern, so a slot read
// before its contents were published, or twice, or out of order, is caught.
TEST(Queue, OneProducerOneConsumerStress) {
    constexpr int kSlots = 8, kSize = 64, kCount = 200000 * MOON_STRESS_SCALE;
    Queue q;
    q.init(kSlots, kSize);
    std::thread producer([&] {
        for (int i = 0; i < kCount;) {
            uint8_t* s = q.back();
            if (!s) {
                std::this_thread::yield();
                continue;
            }
            std::memcpy(s, &i, sizeof i);
            for (int k = sizeof i; k < kSize; ++k) s[k] = uint8_t(i + k);
            q.push();
            ++i;
        }
    });
    int bad = 0;
    for (int i = 0; i < kCount;) {
        uint8_t* s = q.front();
        if (!s) {
            std::this_thread::yield();
            continue;
        }
        int seq;
        std::memcpy(&seq, s, sizeof seq);
        bad += seq != i;
        for (int k = sizeof seq; k < kSize; ++k) bad += s[k] != uint8_t(i + k);
        q.pop();
        ++i;
    }
    producer.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(q.front(), nullptr);
}

}  // namespace
}  // namespace moon::net
