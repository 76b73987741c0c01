// libmisc.so: ASTC block decoding over libastcenc, split into bands of block rows across
// threads, with the two output layouts described in misc_abi.h.
#include "platform/misc/misc_abi.h"

#include <astcenc.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr size_t kBlockBytes = 16;
// Below this many blocks per thread the cost of starting a thread outweighs the decode.
constexpr size_t kMinBlocksPerThread = 2048;

std::atomic<int32_t> gThreadLimit{0};

struct ContextDeleter {
    void operator()(astcenc_context* c) const { astcenc_context_free(c); }
};
using ContextPtr = std::unique_ptr<astcenc_context, ContextDeleter>;

// Single-thread decompress-only contexts, kept per footprint: allocating one computes the
// footprint's tables, so they are reused across calls. Each band takes one for itself.
class ContextPool {
public:
    ContextPtr take(int bw, int bh) {
        {
            std::lock_guard lock(mutex_);
            for (auto it = idle_.begin(); it != idle_.end(); ++it) {
                if (it->bw == bw && it->bh == bh) {
                    ContextPtr c = std::move(it->context);
                    idle_.erase(it);
                    return c;
                }
            }
        }
        astcenc_config config{};
        if (astcenc_config_init(ASTCENC_PRF_LDR, static_cast<unsigned>(bw), static_cast<unsigned>(bh), 1,
                                ASTCENC_PRE_FASTEST, ASTCENC_FLG_DECOMPRESS_ONLY, &config) != ASTCENC_SUCCESS)
            return nullptr;
        astcenc_context* raw = nullptr;
        if (astcenc_context_alloc(&config, 1, &raw) != ASTCENC_SUCCESS) return nullptr;
        return ContextPtr(raw);
    }

    void give(int bw, int bh, ContextPtr c) {
        std::lock_guard lock(mutex_);
        idle_.push_back({bw, bh, std::move(c)});
    }

private:
    struct Entry {
        int bw, bh;
        ContextPtr context;
    };
    std::mutex mutex_;
    std::vector<Entry> idle_;
};

ContextPool& pool() {
    static ContextPool p;
    return p;
}

bool validFootprint(int bw, int bh) {
    static constexpr int kSizes[][2] = {{4, 4},  {5, 4},  {5, 5},  {6, 5},  {6, 6},   {8, 5},   {8, 6},
                                        {8, 8},  {10, 5}, {10, 6}, {10, 8}, {10, 10}, {12, 10}, {12, 12}};
    for (const auto& s : kSizes)
        if (s[0] == bw && s[1] == bh) return true;
    return false;
}

uint16_t toRgb565(const uint8_t* p) {
    const unsigned r = (p[0] * 31u + 127u) / 255u;
    const unsigned g = (p[1] * 63u + 127u) / 255u;
    const unsigned b = (p[2] * 31u + 127u) / 255u;
    return static_cast<uint16_t>((r << 11) | (g << 5) | b);
}

struct Job {
    const uint8_t* blocks;
    unsigned width, height;
    uint8_t* out;
    int bw, bh;
    size_t blocksX;
    bool rgb565;
};

// Decodes block rows [rowBegin, rowEnd) into their pixel rows of the output.
void decodeBandUnchecked(const Job& job, size_t rowBegin, size_t rowEnd) {
    ContextPtr ctx = pool().take(job.bw, job.bh);
    if (!ctx) return;
    const size_t y0 = rowBegin * static_cast<size_t>(job.bh);
    const size_t y1 = std::min<size_t>(rowEnd * static_cast<size_t>(job.bh), job.height);
    const size_t rows = y1 - y0;
    const size_t pixels = rows * job.width;

    std::vector<uint8_t> scratch;
    uint8_t* target = job.out + y0 * job.width * 4;
    if (job.rgb565) {
        scratch.resize(pixels * 4);
        target = scratch.data();
    }
    void* slice = target;
    astcenc_image image{job.width, static_cast<unsigned>(rows), 1, ASTCENC_TYPE_U8, &slice};
    const astcenc_swizzle swizzle{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
    const size_t dataBytes = (rowEnd - rowBegin) * job.blocksX * kBlockBytes;
    const uint8_t* data = job.blocks + rowBegin * job.blocksX * kBlockBytes;
    astcenc_decompress_image(ctx.get(), data, dataBytes, &image, &swizzle, 0);
    pool().give(job.bw, job.bh, std::move(ctx));

    if (job.rgb565) {
        uint8_t* dst = job.out + y0 * job.width * 2;
        for (size_t i = 0; i < pixels; ++i) {
            const uint16_t v = toRgb565(&scratch[i * 4]);
            dst[i * 2] = static_cast<uint8_t>(v & 0xFF);
            dst[i * 2 + 1] = static_cast<uint8_t>(v >> 8);
        }
    }
}

// The library reports no errors, so a failed allocation leaves the band unwritten.
void decodeBand(const Job& job, size_t rowBegin, size_t rowEnd) {
    try {
        decodeBandUnchecked(job, rowBegin, rowEnd);
    } catch (...) {
    }
}

void decode(const uint8_t* blocks, int32_t width, int32_t height, uint8_t* out, int32_t bw, int32_t bh,
            bool rgb565) {
    if (!blocks || !out || width <= 0 || height <= 0 || !validFootprint(bw, bh)) return;
    const size_t blocksX = (static_cast<size_t>(width) + bw - 1) / bw;
    const size_t blocksY = (static_cast<size_t>(height) + bh - 1) / bh;
    const Job job{blocks, static_cast<unsigned>(width), static_cast<unsigned>(height), out, bw, bh, blocksX, rgb565};

    size_t threads = std::max(1u, std::thread::hardware_concurrency());
    if (const int32_t limit = gThreadLimit.load(std::memory_order_relaxed); limit > 0)
        threads = std::min<size_t>(threads, static_cast<size_t>(limit));
    threads = std::min({threads, blocksY, std::max<size_t>(1, blocksX * blocksY / kMinBlocksPerThread)});

    if (threads == 1) {
        decodeBand(job, 0, blocksY);
        return;
    }
    std::vector<std::thread> workers;
    workers.reserve(threads - 1);
    auto bandStart = [&](size_t i) { return blocksY * i / threads; };
    for (size_t i = 1; i < threads; ++i) {
        try {
            workers.emplace_back(decodeBand, std::cref(job), bandStart(i), bandStart(i + 1));
        } catch (const std::system_error&) {
            decodeBand(job, bandStart(i), bandStart(i + 1));
        }
    }
    decodeBand(job, 0, bandStart(1));
    for (auto& w : workers) w.join();
}

}  // namespace

extern "C" {

void dec(const uint8_t* blocks, int32_t width, int32_t height, uint8_t* out, int32_t blockWidth,
         int32_t blockHeight) {
    decode(blocks, width, height, out, blockWidth, blockHeight, false);
}

void dech(const uint8_t* blocks, int32_t width, int32_t height, uint8_t* out, int32_t blockWidth,
          int32_t blockHeight) {
    decode(blocks, width, height, out, blockWidth, blockHeight, true);
}

void misc_threads(int32_t maxThreads) { gThreadLimit.store(maxThreads, std::memory_order_relaxed); }
}
