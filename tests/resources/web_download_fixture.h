// Shared set-up for the downloader tests: one nginx for the whole program with the locations
// the cases need, files written into its root, a fresh engine world and downloader class per
// test, a log capture and a helper that runs one download to its delivered result.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/log.h"
#include "engine/object.h"
#include "engine/player_loop.h"
#include "engine/time.h"
#include "resources/nginx_fixture.h"
#include "resources/web_download.h"

namespace moon::resources::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> out(n);
    for (auto& b : out) b = uint8_t(gen());
    return out;
}

inline std::vector<uint8_t> readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const fs::path& p, std::span<const uint8_t> data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// Files in the nginx root.
struct Served {
    static constexpr size_t kDataSize = 300000;
    static constexpr size_t kSlowSize = 160000;  // about 0.6 s at the slow location's rate
    std::vector<uint8_t> data;                   // data.bin, random
    std::vector<uint8_t> text;                   // text.txt, compressible
    std::vector<uint8_t> slow;                   // slow.bin
    size_t gzippedSize = 0;                      // text.txt.gz, made by the gzip tool
    size_t deflatedSize = 0;                     // text.txt.zz, zlib format
};

moon::testing::NginxFixture& nginx();
const Served& served();

class WebDownloadTest : public ::testing::Test {
protected:
    struct Outcome {
        bool delivered = false;
        std::optional<std::string> error;
        int32_t size = 0;
        std::vector<std::pair<int32_t, int32_t>> progress;
    };

    void SetUp() override;
    void TearDown() override;

    // Starts a download on dl and runs frames until its result is delivered (bounded).
    Outcome run(const std::string& url, const fs::path& path, bool resume, WebDownload* on = nullptr,
                std::chrono::milliseconds limit = 20s);
    // Runs frames until done() or the limit; false on time-out.
    template <typename F>
    bool frameUntil(F done, std::chrono::milliseconds limit = 20s) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            frame();
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    void frame() {
        clock->advance(1.0 / 60);
        engine::PlayerLoop::runFrame();
    }
    // Log lines of the given kind seen since SetUp.
    std::vector<std::string> logLines(engine::LogKind kind);

    std::shared_ptr<engine::VirtualClock> clock;
    engine::GameObject* go = nullptr;
    WebDownload* dl = nullptr;
    fs::path work;  // a fresh local directory for saved files

private:
    std::mutex logLock_;
    std::vector<std::pair<engine::LogKind, std::string>> log_;
    int listener_ = 0;
};

}  // namespace moon::resources::test
