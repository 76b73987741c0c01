// WebDownload against `curl -o` on the same loopback nginx and the same file, in 1024-byte
// chunks (/0) and one write per client block (/1); the counter max_rss_mib is the process's
// memory high-water mark after the run, so a 16 MiB and a 256 MiB file side by side show
// whether memory grows with the file.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "engine/log.h"
#include "engine/object.h"
#include "engine/player_loop.h"
#include "engine/time.h"
#include "resources/nginx_fixture.h"
#include "resources/web_download.h"

namespace {

namespace fs = std::filesystem;
using moon::resources::WebDownload;

moon::testing::NginxFixture& nginx() {
    static moon::testing::NginxFixture n({.locations = "location /files/ { alias @ROOT@/; }"});
    return n;
}

// A served file of mib MiB, written once.
std::string servedFile(int64_t mib) {
    const auto name = "f" + std::to_string(mib) + ".bin";
    const auto path = nginx().root() / name;
    if (!fs::exists(path)) {
        std::mt19937_64 gen{uint64_t(mib)};
        std::vector<uint64_t> block(1 << 17);  // 1 MiB
        std::ofstream out(path, std::ios::binary);
        for (int64_t i = 0; i < mib; ++i) {
            for (auto& w : block) w = gen();
            out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size() * 8));
        }
    }
    return "/files/" + name;
}

double maxRssMib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void BM_WebDownload(benchmark::State& state) {
    const int64_t mib = state.range(0);
    const auto url = nginx().url(servedFile(mib));
    const auto out = (nginx().dir() / "out-webdownload.bin").string();
    moon::engine::Log::setConsole(false);
    moon::engine::PlayerLoop::reset(std::make_shared<moon::engine::VirtualClock>());
    WebDownload::reset();
    WebDownload::settings().writePerBlock = state.range(1) != 0;
    auto* go = moon::engine::GameObject::Create("bench");
    auto* dl = go->AddComponent<WebDownload>();
    for (auto _ : state) {
        bool done = false;
        int32_t size = 0;
        dl->Download(url, out, [&](std::optional<std::string> e, int32_t s) { done = true; size = e ? -1 : s; }, nullptr,
                     false);
        while (!done) {
            moon::engine::PlayerLoop::runFrame();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        if (size != int32_t(mib << 20)) state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (mib << 20));
    state.counters["max_rss_mib"] = maxRssMib();
    moon::engine::PlayerLoop::shutdown();
    WebDownload::reset();
    fs::remove(out);
}

void BM_WebDownload_Baseline(benchmark::State& state) {
    const int64_t mib = state.range(0);
    const auto url = nginx().url(servedFile(mib));
    const auto out = (nginx().dir() / "out-curl.bin").string();
    for (auto _ : state)
        if (moon::testing::runProgram({"curl", "-s", "-f", "-o", out, url}) != 0) state.SkipWithError("curl failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * (mib << 20));
    fs::remove(out);
}

// Small file first: the high-water mark only rises, so the 256 MiB row shows any growth.
BENCHMARK(BM_WebDownload)->ArgsProduct({{16, 256}, {0, 1}})->Iterations(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WebDownload_Baseline)
    ->ArgsProduct({{16, 256}, {0, 1}})
    ->Iterations(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
