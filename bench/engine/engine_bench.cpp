// Blocking file:// fetch against a plain read() of the same file, and the loop's per-frame
// cost with 1000 components.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/object.h"
#include "engine/player_loop.h"
#include "engine/url_fetch.h"

using namespace moon::engine;

namespace {
// Writes a file of the given size and returns its path. The stream is closed, and so flushed, when
// the function returns, before a caller opens the file. The size is in the name, so a fetch and
// its baseline read the same file.
std::string fixture(size_t size) {
    std::string path = "/tmp/moon-bench-fetch-" + std::to_string(size);
    std::ofstream out(path, std::ios::binary);
    std::string data(size, 'x');
    out << data;
    return path;
}

void BM_FileFetch(benchmark::State& state) {
    std::string path = fixture(size_t(state.range(0)));
    for (auto _ : state) {
        auto f = UrlFetch::start("file://" + path);
        // Polls without sleeping, so no wake-up delay is added to the fetch time.
        while (!f->isDone()) {
        }
        benchmark::DoNotOptimize(f->bytes().data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_FileFetch)->Arg(1024)->Arg(4 << 20);

void BM_FileFetch_Baseline(benchmark::State& state) {
    std::string path = fixture(size_t(state.range(0)));
    for (auto _ : state) {
        int fd = open(path.c_str(), O_RDONLY);
        off_t size = lseek(fd, 0, SEEK_END);
        // Measuring the size left the offset at the end; without this rewind the first read would
        // return 0 bytes and the loop below would not advance.
        lseek(fd, 0, SEEK_SET);
        std::vector<uint8_t> buf(static_cast<size_t>(size));
        // read() may return less than asked for, so each pass continues at the offset reached so
        // far.
        for (size_t got = 0; got < buf.size();) got += size_t(read(fd, buf.data() + got, buf.size() - got));
        close(fd);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_FileFetch_Baseline)->Arg(1024)->Arg(4 << 20);

struct Ticker : Component {
    int n = 0;
    void Update() override { ++n; }
    void LateUpdate() override { ++n; }
    void FixedUpdate() override { ++n; }
};

void BM_FrameWith1000Components(benchmark::State& state) {
    auto clock = std::make_shared<VirtualClock>();
    PlayerLoop::reset(clock);
    for (int i = 0; i < 1000; ++i) GameObject::Create("t" + std::to_string(i))->AddComponent<Ticker>();
    for (auto _ : state) {
        // Simulated time moves by the same step whatever a frame really takes, so the frames don't
        // depend on the machine's speed.
        clock->advance(1.0 / 60);
        PlayerLoop::runFrame();
    }
    PlayerLoop::shutdown();
}
BENCHMARK(BM_FrameWith1000Components);
}  // namespace

BENCHMARK_MAIN();
