// libmisc.so: ASTC block decoding over libastcenc on a pool of worker threads sharing one
// context, with the two output layouts described in misc_abi.h.
#include "platform/misc/misc_abi.h"

#include <astcenc.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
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

// Worker threads kept for the life of the process, so a call does not pay for starting them.
// run(n, fn) calls fn(0) on the caller and fn(1) .. fn(n - 1) on workers, and returns when all
// have returned. One run at a time (the decoder holds its lock around it).
class WorkerPool {
public:
    void run(size_t n, const std::function<void(size_t)>& fn) {
        if (n > 1) {
            while (workers_ + 1 < n && start()) {
            }
            n = std::min(n, workers_ + 1);
        }
        {
            std::lock_guard lock(mutex_);
            job_ = &fn;
            wanted_ = n - 1;
            taken_ = 0;
            pending_ = n - 1;
            ++generation_;
        }
        wake_.notify_all();
        fn(0);
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return pending_ == 0; });
        job_ = nullptr;
    }

private:
    bool start() {
        try {
            std::thread([this] { loop(); }).detach();
        } catch (const std::system_error&) {
            return false;  // no more threads: run with those there are
        }
        ++workers_;
        return true;
    }

    void loop() {
        uint64_t seen = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return generation_ != seen && taken_ < wanted_; });
            seen = generation_;
            const size_t index = ++taken_;
            const std::function<void(size_t)>& fn = *job_;
            lock.unlock();
            fn(index);
            lock.lock();
            if (--pending_ == 0) done_.notify_one();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(size_t)>* job_ = nullptr;
    uint64_t generation_ = 0;
    size_t wanted_ = 0, taken_ = 0, pending_ = 0;
    size_t workers_ = 0;  // only touched by run, under the decoder's lock
};

// What a decode call needs beyond its arguments, behind one lock: the workers, one context per
// footprint made for every core (its block tables computed once and shared by all threads, so
// they stay in cache however many threads run), and the RGB 565 path's scratch image.
struct Decoder {
    std::mutex lock;
    WorkerPool workers;
    struct Entry {
        int bw, bh;
        ContextPtr context;
    };
    std::vector<Entry> contexts;
    std::vector<uint8_t> scratch;

    astcenc_context* context(int bw, int bh, unsigned threads) {
        for (auto& e : contexts)
            if (e.bw == bw && e.bh == bh) return e.context.get();
        astcenc_config config{};
        if (astcenc_config_init(ASTCENC_PRF_LDR, static_cast<unsigned>(bw), static_cast<unsigned>(bh), 1,
                                ASTCENC_PRE_FASTEST, ASTCENC_FLG_DECOMPRESS_ONLY, &config) != ASTCENC_SUCCESS)
            return nullptr;
        astcenc_context* raw = nullptr;
        if (astcenc_context_alloc(&config, threads, &raw) != ASTCENC_SUCCESS) return nullptr;
        contexts.push_back({bw, bh, ContextPtr(raw)});
        return raw;
    }
};

Decoder& decoder() {
    static Decoder* d = new Decoder();  // never destroyed: its workers outlive static destruction
    return *d;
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

void decodeUnchecked(const uint8_t* blocks, unsigned width, unsigned height, uint8_t* out, int bw, int bh,
                     bool rgb565) {
    const size_t blocksX = (size_t(width) + bw - 1) / bw;
    const size_t blocksY = (size_t(height) + bh - 1) / bh;
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    size_t threads = cores;
    if (const int32_t limit = gThreadLimit.load(std::memory_order_relaxed); limit > 0)
        threads = std::min<size_t>(threads, static_cast<size_t>(limit));
    threads = std::min({threads, blocksY, std::max<size_t>(1, blocksX * blocksY / kMinBlocksPerThread)});

    Decoder& d = decoder();
    std::lock_guard lock(d.lock);
    astcenc_context* ctx = d.context(bw, bh, static_cast<unsigned>(cores));
    if (!ctx) return;
    const size_t pixels = size_t(width) * height;
    uint8_t* target = out;
    if (rgb565) {
        if (d.scratch.size() < pixels * 4) d.scratch = std::vector<uint8_t>(pixels * 4);
        target = d.scratch.data();
    }
    void* slice = target;
    astcenc_image image{width, height, 1, ASTCENC_TYPE_U8, &slice};
    const astcenc_swizzle swizzle{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
    const size_t dataBytes = blocksX * blocksY * kBlockBytes;
    // The context hands out runs of blocks to whichever thread asks next, so a slow core does
    // not hold the others up; a reset first makes it ready for this image.
    astcenc_decompress_reset(ctx);
    d.workers.run(threads, [&](size_t index) {
        astcenc_decompress_image(ctx, blocks, dataBytes, &image, &swizzle, static_cast<unsigned>(index));
    });
    if (!rgb565) return;
    d.workers.run(threads, [&](size_t index) {
        const size_t begin = pixels * index / threads, end = pixels * (index + 1) / threads;
        for (size_t i = begin; i < end; ++i) {
            const uint16_t v = toRgb565(&target[i * 4]);
            out[i * 2] = static_cast<uint8_t>(v & 0xFF);
            out[i * 2 + 1] = static_cast<uint8_t>(v >> 8);
        }
    });
}

// The library reports no errors, so a failed allocation leaves the image unwritten.
void decode(const uint8_t* blocks, int32_t width, int32_t height, uint8_t* out, int32_t bw, int32_t bh,
            bool rgb565) {
    if (!blocks || !out || width <= 0 || height <= 0 || !validFootprint(bw, bh)) return;
    try {
        decodeUnchecked(blocks, static_cast<unsigned>(width), static_cast<unsigned>(height), out, bw, bh, rgb565);
    } catch (...) {
    }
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
