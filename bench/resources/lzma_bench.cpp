// DecompressFileLZMA of a 64 MiB file against xz, and unzipFile of a 10 000-entry archive
// (every wait answered at once) against Info-ZIP's unzip.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "engine/log.h"
#include "engine/player_loop.h"
#include "engine/task.h"
#include "engine/time.h"
#include "resources/lzma.h"

using moon::resources::LZMA;
namespace engine = moon::engine;
namespace fs = std::filesystem;

namespace {

// Fixtures and outputs live here. Both packed fixtures are reused by later runs, so a change to
// how they are generated takes effect only once the old file is deleted.
const std::string kDir = "/tmp/moon-bench-lzma";

// Ends the whole benchmark process on a non-zero exit status, so a failed command is not timed as
// a good run.
void sh(const std::string& command) {
    if (std::system(command.c_str()) != 0) std::abort();
}

// 64 MiB of text with repetition and noise, packed by xz with the file writer's header.
const std::string& lzmaFixture() {
    static const std::string path = [] {
        std::string plain = kDir + "/plain.bin", packed = kDir + "/plain.lzma";
        fs::create_directories(kDir);
        if (!fs::exists(packed)) {
            std::ofstream out(plain, std::ios::binary);
            uint32_t x = 1;
            std::string line;
            for (size_t written = 0; written < (size_t{64} << 20); written += line.size()) {
                // The fixed seed and unsigned wraparound give the same text each time. The first
                // step makes x 1103527590; shifted right by 8 that is 4310654, and as x divides by
                // 3 the line reads "entry 4310654 data".
                x = x * 1103515245u + 12345u;
                line = "entry " + std::to_string(x >> 8) + (x % 3 ? " of the resource package\n" : " data\n");
                out << line;
            }
            // Closing flushes the stream before the resize. The last line may overshoot 64 MiB,
            // and the resize cuts the file to exactly the size that SetBytesProcessed counts.
            out.close();
            fs::resize_file(plain, size_t{64} << 20);
            sh("xz --format=lzma --lzma1=preset=6,dict=4MiB -c " + plain + " > " + packed);
        }
        return packed;
    }();
    return path;
}

const std::string& zipFixture() {
    static const std::string path = [] {
        std::string zip = kDir + "/many.zip";
        if (!fs::exists(zip)) {
            std::string src = kDir + "/many";
            for (int i = 0; i < 10000; ++i) {
                // A hundred files share a folder, which is made at its first file: i = 1234
                // becomes d12/f1234.txt with 1234 % 700 = 534 filler characters.
                std::string dir = src + "/d" + std::to_string(i / 100);
                if (i % 100 == 0) fs::create_directories(dir);
                std::ofstream(dir + "/f" + std::to_string(i) + ".txt")
                    << "file " << i << " " << std::string(size_t(i % 700), 'x');
            }
            sh("cd " + src + " && zip -q -r " + zip + " .");
        }
        return zip;
    }();
    return path;
}

void BM_DecompressFileLZMA(benchmark::State& state) {
    const std::string& in = lzmaFixture();
    engine::Log::setConsole(false);
    for (auto _ : state) LZMA::DecompressFileLZMA(in, kDir + "/out.bin");
    state.SetBytesProcessed(int64_t(state.iterations()) * (int64_t{64} << 20));
}
BENCHMARK(BM_DecompressFileLZMA)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_DecompressFileLZMA_Baseline(benchmark::State& state) {
    const std::string& in = lzmaFixture();
    for (auto _ : state) sh("xz --format=lzma -d -c " + in + " > " + kDir + "/out.bin");
    state.SetBytesProcessed(int64_t(state.iterations()) * (int64_t{64} << 20));
}
// Wall time is needed here because the work runs in a child process, whose CPU time is not counted
// as this process's.
BENCHMARK(BM_DecompressFileLZMA_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_UnzipFile(benchmark::State& state) {
    const std::string& zip = zipFixture();
    std::string save = kDir + "/save";
    engine::Log::setConsole(false);
    engine::PlayerLoop::reset(std::make_shared<engine::VirtualClock>());
    for (auto _ : state) {
        state.PauseTiming();
        // Removing the previous output stays untimed, and each round then unpacks into a folder
        // that does not exist.
        fs::remove_all(save);
        state.ResumeTiming();
        // Empty until the finish callback runs. The frame loop below drives the task until then,
        // which also keeps this variable, captured by reference, alive for the callback.
        std::optional<bool> result;
        engine::Scheduler::start(LZMA::unzipFile(
            zip, save, "", [&](bool r, const std::string&) { result = r; },
            [](const std::string&, int32_t, int32_t) {}));
        while (!result) engine::PlayerLoop::runFrame();
        if (!*result) std::abort();
    }
}
BENCHMARK(BM_UnzipFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_UnzipFile_Baseline(benchmark::State& state) {
    const std::string& zip = zipFixture();
    std::string save = kDir + "/save";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(save);
        state.ResumeTiming();
        // The -o flag keeps unzip from stopping to ask about overwriting.
        sh("unzip -o -q " + zip + " -d " + save);
    }
}
BENCHMARK(BM_UnzipFile_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
