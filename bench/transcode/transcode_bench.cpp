// Side by side: "misc" dec against the astcenc tool's own reported decoding time on one
// 2048 x 2048 ASTC 6x6 texture (one thread and all threads), and opening and walking a 64 MiB bundle of 10 000 objects against
// reading its bytes from memory once.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/misc/misc_library.h"
#include "support/astc_tool.h"
#include "support/bundle_writer.h"
#include "support/sample_objects.h"
#include "transcode/assets_file.h"
#include "transcode/bundle_file.h"
#include "transcode/describe.h"
#include "transcode/engine_constants.h"
#include "transcode/texture2d.h"

namespace {

namespace fx = moon::transcode::fixtures;
namespace tc = moon::transcode;
using moon::platform::MiscLibrary;

// Times the texture decoder and the bundle reader on inputs that are built once per process and
// shared by both sides of a comparison. texture() keeps the compressed blocks in memory for
// decodeWithMisc and also writes them to a file for decodeWithTool, so the two decode the same
// data. bundle() plays the same part for the walk and its memcpy baseline. Each input is fetched
// ahead of the timed loop, so the first benchmark to ask for one pays for building it outside its
// own measurement.
constexpr int kSide = 2048;

struct Texture {
    std::string dir;
    std::string astcPath;
    fx::AstcImage image;
};

const Texture& texture() {
    // The directory has to exist before astcencCompress is given it and before the .astc file is
    // written there. The inner t is a separate local object that becomes the static one on return.
    static const Texture t = [] {
        Texture t;
        t.dir = std::string(MOON_BINARY_DIR) + "/bench_transcode";
        std::filesystem::create_directories(t.dir);
        t.image = fx::astcencCompress(fx::testPattern(kSide, kSide), kSide, kSide, 6, 6, t.dir);
        t.astcPath = t.dir + "/bench.astc";
        fx::writeAstcFile(t.astcPath, t.image);
        return t;
    }();
    return t;
}

void decodeWithMisc(benchmark::State& state, int threads) {
    const Texture& t = texture();
    // Four bytes per texel, 2048 x 2048 x 4 = 16,777,216 bytes. Allocating and filling the buffer
    // here keeps that cost out of the loop.
    std::vector<uint8_t> out(size_t(kSide) * kSide * 4);
    // The cap is set through a static call and outlives this benchmark, so it is put back to 0
    // after the loop; otherwise a run capped at 1 would leave its cap to the next user of the
    // library.
    MiscLibrary::setThreads(threads);
    for (auto _ : state) {
        MiscLibrary::dec(t.image.blocks.data(), kSide, kSide, out.data(), 6, 6);
        benchmark::DoNotOptimize(out.data());
    }
    MiscLibrary::setThreads(0);
    // kIsRate divides the total by the measured time: 10 iterations are 41.9 million texels, and
    // in 0.5 s that gives about 83.9.
    state.counters["Mtexel/s"] = benchmark::Counter(double(kSide) * kSide * double(state.iterations()) / 1e6,
                                                    benchmark::Counter::kIsRate);
}

// The tool's own figure for the decode alone (its "Decoding time" line), so reading the file,
// writing the output and starting the process do not count.
double toolDecodingSeconds(const Texture& t, int threads) {
    const std::string cmd = "astcenc -dl '" + t.astcPath + "' '" + t.dir + "/decoded.ktx' -j " + std::to_string(threads);
    std::FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return -1;
    char line[512];
    double seconds = -1;
    // Reads to the end of the output, so the tool can finish before pclose waits for it; if
    // several lines match, the last one wins. atof skips the blanks after the colon and stops at
    // the unit, and gives 0 when no number follows, which the caller rejects.
    while (std::fgets(line, sizeof line, p))
        if (const char* at = std::strstr(line, "Decoding time:")) seconds = std::atof(at + std::strlen("Decoding time:"));
    // A figure counts only if the tool also exited with status 0.
    return ::pclose(p) == 0 ? seconds : -1;
}

void decodeWithTool(benchmark::State& state, int threads) {
    const Texture& t = texture();
    for (auto _ : state) {
        const double seconds = toolDecodingSeconds(t, threads);
        if (seconds <= 0) {
            // SkipWithError does not leave a range-based loop by itself, hence the break.
            state.SkipWithError("astcenc reported no decoding time");
            break;
        }
        // Takes effect only because the tool benchmarks are registered with UseManualTime; the
        // wall time around popen is not what gets reported.
        state.SetIterationTime(seconds);
    }
    state.counters["Mtexel/s"] = benchmark::Counter(double(kSide) * kSide * double(state.iterations()) / 1e6,
                                                    benchmark::Counter::kIsRate);
}

// hardware_concurrency may return 0 when the count is unknown, and the tool needs a real number
// for -j.
int cores() { return int(std::max(1u, std::thread::hardware_concurrency())); }

void BM_DecSingleThread(benchmark::State& state) { decodeWithMisc(state, 1); }
void BM_DecSingleThread_Baseline(benchmark::State& state) { decodeWithTool(state, 1); }
void BM_DecAllThreads(benchmark::State& state) { decodeWithMisc(state, 0); }
void BM_DecAllThreads_Baseline(benchmark::State& state) { decodeWithTool(state, cores()); }
// How the decode scales with the thread cap (no baseline: read against BM_DecSingleThread).
void BM_DecScaling(benchmark::State& state) { decodeWithMisc(state, int(state.range(0))); }
// Each Arg is a separate run whose value reaches decodeWithMisc as the thread cap through
// state.range(0).
BENCHMARK(BM_DecScaling)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(15)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecSingleThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecSingleThread_Baseline)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_DecAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecAllThreads_Baseline)->Unit(benchmark::kMillisecond)->UseManualTime();

// 9 000 sprites and 1 000 RGBA textures of 64 KiB in one stored file-system bundle.
const tc::SharedBytes& bundle() {
    static const tc::SharedBytes b = [] {
        fx::SerializedLayout s = fx::sampleFile(17, false, "2017.4.3f1");
        const auto sprite = fx::spriteData(false);
        fx::TextureDesc t;
        t.width = 128;
        t.height = 128;
        t.format = 4;
        // 128 x 128 x 4 = 65,536 bytes, which must agree with the width, height and format above.
        t.data.assign(128 * 128 * 4, 0x7F);
        for (int i = 0; i < 10000; ++i) {
            // i = 0, 10, ... 9990 become textures, 1,000 in all; i + 1 gives every object its own
            // number, starting from 1.
            if (i % 10 == 0) fx::addTexture(s, i + 1, t);
            else fx::addObject(s, i + 1, 213, sprite);
        }
        fx::FileSystemOptions o;
        o.table = fx::Packing::Stored;
        o.blocks = fx::Packing::Stored;
        return tc::shareBytes(fx::buildFileSystemBundle({{"CAB-bench", fx::buildSerializedFile(s)}}, o));
    }();
    return b;
}

void BM_BundleWalk(benchmark::State& state) {
    const tc::SharedBytes& bytes = bundle();
    size_t objects = 0;
    for (auto _ : state) {
        // The bundle and its files are opened anew in every iteration, so parsing is part of the
        // measured time.
        const tc::US::BF bf(bytes);
        for (const auto& f : bf.MemoryAssetsFileList) {
            tc::US::AF file(f.fileName, tc::US::EndianBinaryReader(f.memStream, tc::US::EndianType::BigEndian));
            for (const auto& o : file.preloadTable) {
                if (o.Type2 == tc::kClassTexture) {
                    const tc::US::T2D t(o);
                    benchmark::DoNotOptimize(t.d->data());
                } else {
                    tc::Dictionary d;
                    tc::Describe::collect(o, d);
                    benchmark::DoNotOptimize(d.size());
                }
                ++objects;
            }
        }
    }
    // Average per iteration, 10,000 when the walk reaches every object in the bundle.
    state.counters["objects"] = double(objects) / double(state.iterations());
    // Counts the whole bundle per pass, as the baseline does, so the two byte rates compare
    // directly.
    state.SetBytesProcessed(int64_t(bytes->size()) * int64_t(state.iterations()));
}

void BM_BundleWalk_Baseline(benchmark::State& state) {
    const tc::SharedBytes& bytes = bundle();
    // Sized and zero-filled before the loop, so the baseline times the copy and not the first
    // touch of its pages.
    std::vector<uint8_t> copy(bytes->size());
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes->data(), bytes->size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(int64_t(bytes->size()) * int64_t(state.iterations()));
}
BENCHMARK(BM_BundleWalk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BundleWalk_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
