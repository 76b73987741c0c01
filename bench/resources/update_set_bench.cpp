// Committing an update set of 2 000 files / 64 MiB (verification, the syncs of every file and
// folder, the journal and the moves) against copying the same files with `cp -r` on the same
// file system (the baseline; it syncs nothing). Staging is outside the timed part of both.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>
#include <string>

#include "resources/file_digest.h"
#include "resources/update_set.h"
#include "resources/update_trash.h"

namespace fs = std::filesystem;
using moon::resources::UpdateSet;

namespace {

constexpr int kFiles = 2000;
constexpr size_t kFileBytes = (64u << 20) / kFiles;

// The benchmark folder sits in the build tree, on the disk the project lives on.
fs::path workDir() { return fs::path(MOON_BINARY_DIR) / "bench-update-set"; }

struct Payload {
    std::vector<std::string> paths, contents;
    std::string manifest;
};

const Payload& payload() {
    static const Payload p = [] {
        Payload out;
        std::mt19937_64 rng(7);
        for (int i = 0; i < kFiles; ++i) {
            std::string path = "src/Lua/dir" + std::to_string(i % 40) + "/file" + std::to_string(i) + ".lua";
            std::string content(kFileBytes, '\0');
            for (auto& c : content) c = char(rng());
            out.manifest += moon::resources::digestBytes({reinterpret_cast<const uint8_t*>(content.data()), content.size()},
                                                         moon::resources::DigestKind::Sha256) +
                            " " + std::to_string(content.size()) + " " + path + "\n";
            out.paths.push_back(std::move(path));
            out.contents.push_back(std::move(content));
        }
        return out;
    }();
    return p;
}

void UpdateSetCommit(benchmark::State& state) {
    const Payload& p = payload();
    for (auto _ : state) {
        state.PauseTiming();
        moon::resources::waitForTrash();  // the last round's dropped folders are gone first
        fs::remove_all(workDir());
        fs::path data = workDir() / "data";
        fs::create_directories(data);
        UpdateSet set("bench", data.string());
        for (int i = 0; i < kFiles; ++i)
            set.stage(p.paths[i], {reinterpret_cast<const uint8_t*>(p.contents[i].data()), p.contents[i].size()});
        if (state.range(0)) ::sync();
        state.ResumeTiming();
        set.commit(p.manifest);
    }
    moon::resources::waitForTrash();
    fs::remove_all(workDir());
}

void UpdateSetCommit_Baseline(benchmark::State& state) {
    const Payload& p = payload();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(workDir());
        fs::path from = workDir() / "staged";
        for (int i = 0; i < kFiles; ++i) {
            fs::create_directories((from / p.paths[i]).parent_path());
            std::ofstream(from / p.paths[i], std::ios::binary) << p.contents[i];
        }
        std::string cmd = "cp -r '" + from.string() + "' '" + (workDir() / "copy").string() + "'";
        state.ResumeTiming();
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("cp -r failed");
    }
    fs::remove_all(workDir());
}

}  // namespace

BENCHMARK(UpdateSetCommit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(UpdateSetCommit_Baseline)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_MAIN();
