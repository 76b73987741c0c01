// WebDownload from scripts through the real registry: attached with AddComponent, Download
// with script functions (or nil) as callbacks, (nil, size) and (text, -1) delivered by the tick.
#include "resources/bind/web_download_bind.h"
#include "resources/web_download_fixture.h"
#include "engine/bind/engine_bind.h"
#include "vellum/vellum_fixture.h"

namespace moon::resources::test {
namespace {

// Drives the downloader from script code against the shared nginx. SetUp() registers the bindings
// and publishes the server addresses and a scratch directory as the globals URL, SLOW and DIR; the
// case then calls Download with script functions or nil. The callbacks store their arguments in
// script globals, and framesUntil() pumps frames until a condition over those globals holds. The
// download state is static, so it is reset before and after the test.
class WebDownloadScriptTest : public VellumTest {
protected:
    void SetUp() override {
        nginx();
        VellumTest::SetUp();
        WebDownload::reset();
        state->Register([](vellum::Registry& r) {
            bindWebDownload(r);
            engine::bindEngine(r);
        });
        startLayer();
        // mkdtemp replaces the X characters in place, so it needs a writable array and not a
        // string literal.
        char tmpl[] = "/tmp/moon-download-script-XXXXXX";
        work = mkdtemp(tmpl);
        run("URL = '" + nginx().url("/files/") + "' SLOW = '" + nginx().url("/slow/") + "' DIR = '" + work.string() + "'");
    }
    void TearDown() override {
        moon::engine::PlayerLoop::shutdown();
        WebDownload::reset();
        VellumTest::TearDown();
        fs::remove_all(work);
    }
    // The condition is evaluated before each frame, so one that already holds costs no frame. The
    // limit is real time, not engine time.
    bool framesUntil(const std::string& condition) {
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!eval<bool>(condition)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            frame();
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    fs::path work;
};

TEST_F(WebDownloadScriptTest, CallbacksReceiveTheResultAndProgress) {
    // The second Download comes while the first still holds the slot, so busy becomes false and
    // the error line checked below is logged.
    run(R"(
        local go = Engine.GameObject.New('downloader')
        dl = go:AddComponent(WebDownload)
        same = go:GetComponent(WebDownload) == dl
        progressed = false
        -- From the rate-limited location, so the transfer spans frames that see it running.
        started = dl:Download(SLOW .. 'data.bin', DIR .. '/data.bin',
            function(err, size) done = { err = err, size = size } end,
            function(loaded, total) progressed = true end, false)
        busy = dl:Download(URL .. 'data.bin', DIR .. '/other.bin', nil, nil, false)
    )");
    EXPECT_TRUE(eval<bool>("same and started and not busy"));
    EXPECT_TRUE(logged("[WebDownload loading ERROR:] WebDownload loading"));
    ASSERT_TRUE(framesUntil("done ~= nil"));
    EXPECT_TRUE(eval<bool>("done.err == nil and progressed"));
    EXPECT_EQ(eval<int>("done.size"), int(Served::kDataSize));
    EXPECT_EQ(readBytes(work / "data.bin"), served().data);

    // done is cleared first; otherwise the wait below would end at once on the previous job's
    // result.
    run(R"(
        done = nil
        dl:Download(URL .. 'missing.bin', DIR .. '/missing.bin', function(err, size) done = { err = err, size = size } end, nil, false)
    )");
    ASSERT_TRUE(framesUntil("done ~= nil"));
    EXPECT_EQ(eval<std::string>("done.err"), "The remote server returned an error: (404) Not Found.");
    EXPECT_EQ(eval<int>("done.size"), -1);

    // Nil callbacks are accepted; the result is consumed by the tick all the same.
    EXPECT_TRUE(eval<bool>("dl:Download(URL .. 'empty.bin', DIR .. '/empty.bin', nil, nil, true)"));
    // No callback sets a script global here, so the loop watches the shared state until it is back
    // at 0, the value it has once a result is consumed.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (WebDownload::state().state.read() != 0 && std::chrono::steady_clock::now() < deadline) frame();
    EXPECT_EQ(WebDownload::state().state.read(), 0);
    EXPECT_TRUE(fs::exists(work / "empty.bin"));
}

}  // namespace
}  // namespace moon::resources::test
