// The downloader tests' nginx (started on first use, stopped at exit), its files and the
// per-test engine set-up.
#include "resources/web_download_fixture.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

#include <zlib.h>

#include "engine/scene.h"

namespace moon::resources::test {
namespace {

// Serves known files from a local nginx and gives each downloader test a clean start. The first
// call to peer() builds a static Peer, which starts the server and writes the files; later calls
// reuse it. SetUp() resets the player loop, the scenes and WebDownload, captures the log and
// creates the component in dl. run() then starts a download and pumps frames until the result
// callback has filled an Outcome. In the map below an absent Range header stays empty, and nginx
// does not forward an empty header, while a present one becomes bytes=0-.
const char* kHttp = R"(
  map $http_range $moon_shifted_range { "" ""; default "bytes=0-"; }
)";

// Plain files with ranges; gzip by nginx (chunked, no length); SSI, which drops the length
// (chunked); range-ignoring; a proxy that answers any range from byte 0 with 206; bodies
// stored compressed and labelled as such; a rate-limited location; a redirect; an error.
const char* kLocations = R"(
    location /files/ { alias @ROOT@/; }
    location /gzip/ { alias @ROOT@/; gzip on; gzip_types *; gzip_min_length 0; }
    location /chunked/ { alias @ROOT@/; ssi on; ssi_types *; }
    location /norange/ { alias @ROOT@/; max_ranges 0; }
    location /shifted/ { proxy_pass http://127.0.0.1:@PORT@/files/; proxy_set_header Range $moon_shifted_range; }
    location /gzipped/ { alias @ROOT@/; add_header Content-Encoding gzip; }
    location /deflated/ { alias @ROOT@/; add_header Content-Encoding deflate; }
    location /slow/ { alias @ROOT@/; limit_rate 256k; }
    location /slow-chunked/ { alias @ROOT@/; limit_rate 256k; ssi on; ssi_types *; }
    location /moved/ { rewrite ^/moved/(.*)$ /files/$1 redirect; }
    location = /status/500 { return 500; }
)";

struct Peer {
    std::unique_ptr<moon::testing::NginxFixture> nginx;
    Served files;

    Peer() {
        nginx = std::make_unique<moon::testing::NginxFixture>(
            moon::testing::NginxFixture::Options{.locations = kLocations, .http = kHttp, .tls = true});
        const auto& root = nginx->root();
        files.data = randomBytes(Served::kDataSize, 7);
        writeBytes(root / "data.bin", files.data);
        files.slow = randomBytes(Served::kSlowSize, 11);
        writeBytes(root / "slow.bin", files.slow);
        writeBytes(root / "empty.bin", {});
        std::string text;
        for (int i = 0; text.size() < 200000; ++i) text += "line " + std::to_string(i) + " of the served text\n";
        files.text.assign(text.begin(), text.end());
        writeBytes(root / "text.txt", files.text);
        // The -k option keeps text.txt, which other locations still serve; the tool writes
        // text.txt.gz beside it.
        if (moon::testing::runProgram({"gzip", "-k", "-9", (root / "text.txt").string()}) != 0)
            throw std::runtime_error("gzip failed");
        files.gzippedSize = fs::file_size(root / "text.txt.gz");
        std::vector<uint8_t> zz(compressBound(uLong(files.text.size())));
        // zn goes in as the capacity of zz and comes back as the number of bytes written, to which
        // zz is then cut.
        uLongf zn = uLongf(zz.size());
        if (compress2(zz.data(), &zn, files.text.data(), uLong(files.text.size()), 9) != Z_OK)
            throw std::runtime_error("compress2 failed");
        zz.resize(zn);
        writeBytes(root / "text.txt.zz", zz);
        files.deflatedSize = zz.size();
        // Sparse: announces 2 GiB without taking the disk space.
        std::ofstream(root / "huge.bin").close();
        // 1 << 31 is 2147483648, one more than an int32_t can hold, the type in which results
        // report their size. The cast keeps the shift out of int.
        fs::resize_file(root / "huge.bin", uintmax_t(1) << 31);
    }
};

Peer& peer() {
    // Initialised once, on the first call; if the constructor throws, the next call tries again.
    static Peer p;
    return p;
}

}  // namespace

moon::testing::NginxFixture& nginx() { return *peer().nginx; }
const Served& served() { return peer().files; }

void WebDownloadTest::SetUp() {
    nginx();  // started before the clock, so the first test does not time its start
    engine::PlayerLoop::shutdown();
    engine::SceneManager::clearScenes();
    // Engine time moves only when a test advances this clock, which frame() does by 1/60 s, so it
    // does not follow the real duration of a transfer.
    clock = std::make_shared<engine::VirtualClock>();
    engine::PlayerLoop::reset(clock);
    WebDownload::reset();
    WebDownload::settings().caFile = nginx().caFile().string();
    // logLock_ guards log_ here and in logLines(), so a line may arrive from another thread while
    // a test reads. The text is copied because a string_view does not own its characters.
    listener_ = engine::Log::addListener([this](std::string_view text, std::string_view, engine::LogKind kind) {
        std::lock_guard g(logLock_);
        log_.emplace_back(kind, std::string(text));
    });
    engine::Log::setConsole(false);
    go = engine::GameObject::Create("downloader");
    dl = go->AddComponent<WebDownload>();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Suite and test name give each test its own directory; remove_all drops whatever an earlier
    // run left there.
    work = nginx().dir() / "saved" / (std::string(info->test_suite_name()) + "." + info->name());
    fs::remove_all(work);
    fs::create_directories(work);
    // Cleared at the end of the set-up so that a test's line counts begin with its own first
    // request.
    nginx().clearAccessLog();
}

void WebDownloadTest::TearDown() {
    engine::PlayerLoop::shutdown();
    WebDownload::reset();
    // The listener captures this, so it must be gone before the fixture object is destroyed.
    engine::Log::removeListener(listener_);
    engine::Log::setConsole(true);
}

WebDownloadTest::Outcome WebDownloadTest::run(const std::string& url, const fs::path& path, bool resume,
                                              WebDownload* on, std::chrono::milliseconds limit) {
    // Both callbacks hold the Outcome by shared_ptr: if the wait times out and run() returns, a
    // late callback still writes into live memory.
    auto out = std::make_shared<Outcome>();
    WebDownload* target = on ? on : dl;
    bool started = target->Download(
        url, path.string(),
        [out](std::optional<std::string> error, int32_t size) {
            out->delivered = true;
            out->error = std::move(error);
            out->size = size;
        },
        [out](int32_t loaded, int32_t total) { out->progress.emplace_back(loaded, total); }, resume);
    EXPECT_TRUE(started) << url;
    EXPECT_TRUE(frameUntil([&] { return out->delivered; }, limit)) << "no result for " << url;
    return *out;
}

std::vector<std::string> WebDownloadTest::logLines(engine::LogKind kind) {
    std::lock_guard g(logLock_);
    std::vector<std::string> lines;
    for (auto& [k, text] : log_)
        if (k == kind) lines.push_back(text);
    return lines;
}

}  // namespace moon::resources::test
