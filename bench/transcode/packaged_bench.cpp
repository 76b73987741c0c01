// Packaged reads and the transcode runner, each beside what it is measured against:
//   BM_LoadZipFile       1000 pooled reads of 4 KiB entries of a zip-made package, against the
//                        engine's package reader on the same entries (allocations per read as a
//                        counter, after warm-up)
//   BM_ReadFile          the runner's file read of 64 MiB, against read() into a kept buffer
//   BM_MiscJob           a 2048x2048 ASTC 6x6 in-memory transcode job, against its parts alone:
//                        the bundle parse and one dec call into a kept buffer
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "boot/alloc_count.h"
#include "engine/application.h"
#include "engine/package_reader.h"
#include "platform/misc/misc_library.h"
#include "resources/android_zip.h"
#include "support/astc_tool.h"
#include "support/bundle_writer.h"
#include "support/sample_objects.h"
#include "transcode/assets_file.h"
#include "transcode/bundle_file.h"
#include "transcode/misc_job.h"
#include "transcode/texture2d.h"
#include "transcode/usinit.h"

namespace {

namespace fs = std::filesystem;
namespace fx = moon::transcode::fixtures;
namespace tc = moon::transcode;
using moon::resources::AndroidZip;

constexpr int kEntries = 16;
constexpr int kReads = 1000;

const fs::path& workDir() {
    static const fs::path d = [] {
        auto p = fs::temp_directory_path() / ("moon_packaged_bench_" + std::to_string(::getpid()));
        fs::create_directories(p);
        return p;
    }();
    return d;
}

const fs::path& package() {
    static const fs::path pkg = [] {
        const fs::path src = workDir() / "pkg";
        fs::create_directories(src / "assets");
        std::vector<char> body(4096);
        for (int i = 0; i < kEntries; ++i) {
            for (size_t k = 0; k < body.size(); ++k) body[k] = char('a' + (k * 7 + size_t(i)) % 26);
            std::ofstream(src / "assets" / ("e" + std::to_string(i) + ".txt"), std::ios::binary).write(body.data(), 4096);
        }
        const fs::path out = workDir() / "app.apk";
        const std::string cmd = "cd '" + src.string() + "' && zip -q -r '" + out.string() + "' assets";
        if (std::system(cmd.c_str()) != 0) std::abort();
        moon::engine::Application::setPersistentDataPath((workDir() / "persistent").string());
        moon::engine::Application::setStreamingPackage(out.string());
        return out;
    }();
    return pkg;
}

std::vector<std::string> names() {
    std::vector<std::string> n;
    for (int i = 0; i < kEntries; ++i) n.push_back("e" + std::to_string(i) + ".txt");
    return n;
}

void BM_LoadZipFile(benchmark::State& state) {
    package();
    const auto n = names();
    for (const auto& name : n) AndroidZip::loadZipFile(name, false);  // warm-up: pools and index
    long allocs = 0;
    for (auto _ : state) {
        const long before = moon::bench::allocations();
        for (int i = 0; i < kReads; ++i) benchmark::DoNotOptimize(AndroidZip::loadZipFile(n[size_t(i) % n.size()], false));
        allocs += moon::bench::allocations() - before;
    }
    state.counters["allocs/read"] = double(allocs) / double(state.iterations() * kReads);
}

void BM_LoadZipFile_Baseline(benchmark::State& state) {
    const std::string pkg = package().string();
    const auto n = names();
    std::string error;
    for (const auto& name : n) moon::engine::PackageReader::read(pkg, "assets/" + name, error);
    std::vector<std::string> entries;
    for (const auto& name : n) entries.push_back("assets/" + name);
    for (auto _ : state)
        for (int i = 0; i < kReads; ++i)
            benchmark::DoNotOptimize(moon::engine::PackageReader::read(pkg, entries[size_t(i) % entries.size()], error));
}

const fs::path& bigFile() {
    static const fs::path p = [] {
        const fs::path f = workDir() / "big.bin";
        std::vector<char> chunk(1 << 20, 'x');
        std::ofstream out(f, std::ios::binary);
        for (int i = 0; i < 64; ++i) out.write(chunk.data(), std::streamsize(chunk.size()));
        return f;
    }();
    return p;
}

void BM_ReadFile(benchmark::State& state) {
    tc::MiscJob job;
    job.state = 4;
    job.path = bigFile().string();
    tc::MiscBuffer work;
    tc::runFileRead(job, work);  // the buffer, kept from here on
    for (auto _ : state) benchmark::DoNotOptimize(tc::runFileRead(job, work));
    state.SetBytesProcessed(int64_t(state.iterations()) * (64 << 20));
}

void BM_ReadFile_Baseline(benchmark::State& state) {
    std::vector<uint8_t> buffer(64 << 20);
    const std::string path = bigFile().string();
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_RDONLY);
        size_t got = 0;
        while (got < buffer.size()) {
            ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
            if (n <= 0) break;
            got += size_t(n);
        }
        ::close(fd);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (64 << 20));
}

constexpr int kSide = 2048;

const tc::SharedBytes& astcBundle() {
    static const tc::SharedBytes b = [] {
        const auto image = fx::astcencCompress(fx::testPattern(kSide, kSide), kSide, kSide, 6, 6, workDir().string());
        fx::SerializedLayout s = fx::sampleFile(17, false, "2017.4.3f1");
        fx::TextureDesc t;
        t.format = 56;
        t.width = kSide;
        t.height = kSide;
        t.data = image.blocks;
        fx::addTexture(s, 1, t);
        fx::FileSystemOptions o;
        o.blocks = fx::Packing::Stored;
        o.table = fx::Packing::Stored;
        return tc::shareBytes(fx::buildFileSystemBundle({{"CAB-a", fx::buildSerializedFile(s)}}, o));
    }();
    return b;
}

// The job's parts alone: the bundle parse and one dec call into out.
void parseAndDecode(uint8_t* out) {
    tc::US::BF bundle(astcBundle());
    tc::US::AF file(bundle.MemoryAssetsFileList[0].fileName,
                    tc::US::EndianBinaryReader(bundle.MemoryAssetsFileList[0].memStream, tc::US::EndianType::BigEndian));
    const tc::US::T2D t(file.preloadTable[0]);
    moon::platform::MiscLibrary::dec(t.d->data(), t.a, t.b, out, 6, 6);
}

// Each of the three does one untimed job or decode first. Whichever runs first in the process
// would otherwise time the bundle's build (seconds of compression: a first repetition of one
// such iteration sets the iteration count of all the others) and the decoder's first threads
// and context; the job's first run would time its buffer's allocation as well, which the
// baseline makes before its loop.
void BM_MiscJob(benchmark::State& state) {
    tc::MiscJob job;
    job.state = 15;
    job._num = 4;
    job.fileBuffer = astcBundle();
    job.ops.dec = &tc::USINIT::dec;
    tc::MiscBuffer work;
    tc::runTranscode(job, work);  // the worker's decode buffer, kept from here on
    for (auto _ : state) {
        tc::MiscResult r = tc::runTranscode(job, work);
        if (r.error) state.SkipWithError(r.error->c_str());
        benchmark::DoNotOptimize(r.bytes);
    }
}

void BM_MiscJob_Baseline(benchmark::State& state) {
    std::vector<uint8_t> out(size_t(kSide) * kSide * 4);
    parseAndDecode(out.data());
    for (auto _ : state) {
        parseAndDecode(out.data());
        benchmark::DoNotOptimize(out.data());
    }
}

// The parts again with a fresh 16 MiB array per job, as the decode-buffer rule makes the runner
// take one for num 4 (num x 4 MiB above MAX_BUFF_SIZE): what the rule itself costs.
void BM_MiscJobPartsFreshBuffer(benchmark::State& state) {
    auto fresh = [] { return std::make_shared<std::vector<uint8_t>>(size_t(kSide) * kSide * 4); };
    parseAndDecode(fresh()->data());
    for (auto _ : state) {
        auto out = fresh();
        parseAndDecode(out->data());
        benchmark::DoNotOptimize(out->data());
    }
}

BENCHMARK(BM_LoadZipFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadZipFile_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadFile_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MiscJob)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MiscJob_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MiscJobPartsFreshBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(workDir(), ec);
    return 0;
}
