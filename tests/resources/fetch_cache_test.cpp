// The fetched-data cache: what a name holds, and buffers that go round instead of being copied.
#include "resources/fetch_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace moon::resources {
namespace {

std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

TEST(FetchCache, HoldsUntilTakenAndHandsTheSameBufferBack) {
    FetchCache cache;
    EXPECT_TRUE(cache.empty());
    EXPECT_EQ(cache.length("a"), -1);
    std::vector<uint8_t> in = bytesOf("first");
    const uint8_t* buffer = in.data();
    cache.put("a", in);
    EXPECT_TRUE(in.empty());
    EXPECT_FALSE(cache.empty());
    EXPECT_EQ(cache.length("a"), 5);

    // A second put replaces the held copy and hands the old one back.
    std::vector<uint8_t> again = bytesOf("second!");
    cache.put("a", again);
    EXPECT_EQ(again, bytesOf("first"));
    EXPECT_EQ(cache.length("a"), 7);

    std::vector<uint8_t> out = bytesOf("stale contents");
    ASSERT_TRUE(cache.take("a", out));
    EXPECT_EQ(out, bytesOf("second!"));
    EXPECT_TRUE(cache.empty());
    EXPECT_EQ(cache.length("a"), -1);
    // Nothing held: take leaves the caller's bytes alone.
    EXPECT_FALSE(cache.take("a", out));
    EXPECT_EQ(out, bytesOf("second!"));

    // The taken place is reused, and the bytes put in are the bytes taken out, not a copy.
    cache.put("a", again);
    std::vector<uint8_t> back;
    ASSERT_TRUE(cache.take("a", back));
    EXPECT_EQ(back.data(), buffer);
    EXPECT_EQ(back, bytesOf("first"));
}

TEST(FetchCache, ManyNamesAndClearing) {
    FetchCache cache;
    const size_t names = FetchCache::kKeepTaken * 2;
    for (size_t i = 0; i < names; ++i) {
        std::vector<uint8_t> v(i + 1, uint8_t(i));
        cache.put("n" + std::to_string(i), v);
    }
    for (size_t i = 0; i < names; ++i) {
        std::vector<uint8_t> v;
        ASSERT_TRUE(cache.take("n" + std::to_string(i), v)) << i;
        EXPECT_EQ(v, std::vector<uint8_t>(i + 1, uint8_t(i))) << i;
    }
    EXPECT_TRUE(cache.empty());
    std::vector<uint8_t> v = bytesOf("x");
    cache.put("kept", v);
    cache.dropTaken();
    EXPECT_EQ(cache.length("kept"), 1);
    cache.clear();
    EXPECT_TRUE(cache.empty());
    EXPECT_EQ(cache.length("kept"), -1);
}

// Two threads putting and taking the same names: each taken copy is whole, and nothing is left.
TEST(FetchCache, TwoThreadsOnTheSameNames) {
    FetchCache cache;
    auto run = [&cache](uint8_t mark, int& bad) {
        std::vector<uint8_t> v;
        for (int i = 0; i < 2000; ++i) {
            const std::string name = "r" + std::to_string(i % 3);
            v.assign(size_t(100 + i % 3), mark);
            cache.put(name, v);
            if (cache.take(name, v) && (v.size() != size_t(100 + i % 3) || (v[0] != 1 && v[0] != 2))) ++bad;
        }
    };
    int badA = 0, badB = 0;
    std::thread a(run, uint8_t(1), std::ref(badA));
    run(uint8_t(2), badB);
    a.join();
    EXPECT_EQ(badA + badB, 0);
    std::vector<uint8_t> v;
    for (int k = 0; k < 3; ++k) cache.take("r" + std::to_string(k), v);
    EXPECT_TRUE(cache.empty());
}

}  // namespace
}  // namespace moon::resources
