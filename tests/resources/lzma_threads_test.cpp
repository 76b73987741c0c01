// LzmaHelper's stream expanders called from several threads at once, as the transcoder's
// worker and any other caller may: the property table is read-only and every call is its own.
#include <gtest/gtest.h>

#include <algorithm>

#include <thread>
#include <vector>

#include "resources/lzma_helper.h"

using namespace moon::resources;

TEST(LzmaThreadsTest, ConcurrentStreamDecompressGivesTheSameBytes) {
    std::vector<uint8_t> input(200000);
    for (size_t i = 0; i < input.size(); ++i) input[i] = uint8_t((i * 31) ^ (i >> 7));
    auto package = LzmaHelper::Compress(input);
    std::vector<uint8_t> unsized(package.size() - 8);
    std::copy_n(package.begin(), 5, unsized.begin());
    std::copy(package.begin() + 13, package.end(), unsized.begin() + 5);

    std::vector<int> good(8, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < good.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 4; ++round) {
                bool same = t % 2 ? lzmaStreamDecompress(package) == input
                                  : lzmaStreamDecompressSize(unsized, int64_t(input.size())) == input;
                good[t] += same;
            }
            good[t] += LzmaHelper::Compress(input) == package;  // the encoder is deterministic
        });
    }
    for (auto& th : threads) th.join();
    for (int g : good) EXPECT_EQ(g, 5);
}
