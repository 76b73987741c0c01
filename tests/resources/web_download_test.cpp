// WebDownload against a real nginx on loopback: request headers, resume by range and its
// server answers, encodings, lengths, the busy slot, the worker's life, and bad input.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "resources/nginx_cut_relay.h"
#include "resources/web_download_fixture.h"

namespace moon::resources::test {
namespace {

using engine::LogKind;

// Request heads (request line, then header lines) in the order they were sent.
std::vector<std::vector<std::string>> requestHeads(const std::vector<std::string>& connections) {
    std::vector<std::vector<std::string>> heads;
    for (const auto& bytes : connections) {
        size_t at = 0;
        // One connection may carry several requests, each head ending in an empty line; at then
        // skips the 4 bytes of that terminator. This works because HEAD and GET have no body.
        // Bytes after the last terminator are an incomplete head and are left out.
        for (size_t end; (end = bytes.find("\r\n\r\n", at)) != std::string::npos; at = end + 4) {
            std::vector<std::string> lines;
            std::istringstream in(bytes.substr(at, end - at));
            // getline splits at the newline and leaves the carriage return. The last line has
            // none, as the terminator was cut off; find then gives npos and substr keeps the whole
            // line.
            for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.find('\r')));
            heads.push_back(lines);
        }
    }
    return heads;
}

std::vector<std::string> headerNames(const std::vector<std::string>& head) {
    std::vector<std::string> names;
    // Starts at 1 because entry 0 is the request line.
    for (size_t i = 1; i < head.size(); ++i) names.push_back(head[i].substr(0, head[i].find(':')));
    return names;
}

size_t countStarting(const std::vector<std::string>& lines, std::string_view prefix) {
    // rfind from position 0 can match only at the very start, which makes it a prefix test.
    return size_t(std::count_if(lines.begin(), lines.end(), [&](auto& l) { return l.rfind(prefix, 0) == 0; }));
}

// The relay stands between client and server and keeps the raw request bytes, so the test can
// compare the exact header order, which the access log does not show. The directories sub/dir do
// not exist beforehand, so the download has to create them.
TEST_F(WebDownloadTest, FetchesTheFileWithTheFixedHeadersAfterABareProbe) {
    moon::testing::CutRelay relay(nginx().port());
    auto r = run(relay.url("/files/data.bin"), work / "sub" / "dir" / "data.bin", false);
    EXPECT_EQ(r.error, std::nullopt);
    EXPECT_EQ(r.size, int32_t(Served::kDataSize));
    EXPECT_EQ(readBytes(work / "sub" / "dir" / "data.bin"), served().data);
    EXPECT_EQ(WebDownload::state().state.read(), 0);
    EXPECT_EQ(WebDownload::state().result.error, std::nullopt);

    auto heads = requestHeads(relay.requests());
    // An ASSERT, because the lines below index both heads and must not run with fewer.
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(heads[0][0], "HEAD /files/data.bin HTTP/1.1");
    EXPECT_EQ(headerNames(heads[0]), std::vector<std::string>{"Host"});
    EXPECT_EQ(heads[1][0], "GET /files/data.bin HTTP/1.1");
    EXPECT_EQ(headerNames(heads[1]), (std::vector<std::string>{"Host", "User-Agent", "Accept", "Accept-Language",
                                                                "Accept-Encoding", "Accept-Charset"}));
    EXPECT_EQ(heads[1][2], "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64; rv:5.0) Gecko/20100101 Firefox/5.0");
    EXPECT_EQ(heads[1][3], "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    EXPECT_EQ(heads[1][4], "Accept-Language: en-us,en;q=0.5");
    EXPECT_EQ(heads[1][5], "Accept-Encoding: gzip");
    EXPECT_EQ(heads[1][6], "Accept-Charset: ISO-8859-1,utf-8;q=0.7,*;q=0.7");
}

// The local file holds the first 123457 of 300000 bytes, so the GET asks for bytes=123457- and the
// server sends the remaining 176543 with status 206. The reported size is that of the whole file,
// not of the part transferred.
TEST_F(WebDownloadTest, ResumeAsksForTheRestAndAppendsIt) {
    const auto path = work / "data.bin";
    writeBytes(path, std::span(served().data).first(123457));
    moon::testing::CutRelay relay(nginx().port());
    auto r = run(relay.url("/files/data.bin"), path, true);
    EXPECT_EQ(r.error, std::nullopt);
    EXPECT_EQ(r.size, int32_t(Served::kDataSize));
    EXPECT_EQ(readBytes(path), served().data);
    auto heads = requestHeads(relay.requests());
    ASSERT_EQ(heads.size(), 2u);
    // Index 2 is the second header line: with a resume, Range stands where User-Agent stands in a
    // plain download.
    EXPECT_EQ(heads[1][2], "Range: bytes=123457-");
    // nginx logs a request after it has finished the response, which can be later than the
    // client's result, so the test waits for both lines instead of reading the log once.
    auto log = nginx().waitForAccessLog(2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], "GET /files/data.bin HTTP/1.1 \"bytes=123457-\" 206 " +
                          std::to_string(Served::kDataSize - 123457));
}

// Each case resumes a partial local file whose first bytes are wrong, so a body appended to it
// instead of written from 0 shows in the comparison.
TEST_F(WebDownloadTest, AnswersOtherThanTheRequestedRangeRewriteTheFile) {
    struct Case {
        const char* location;
        size_t local;
        bool retried;
    } cases[] = {
        {"/norange/data.bin", 1000, false},                   // 200 with the whole body
        {"/shifted/data.bin", 1000, false},                   // 206 from byte 0, not from 1000
        {"/files/data.bin", Served::kDataSize + 10, true},   // 416, then the retry without range
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        const auto path = work / "data.bin";
        // In the third case the local file has 300010 bytes against 300000 on the server. The
        // requested range starts past the end, and the rewrite must also get rid of the 10 surplus
        // bytes.
        std::vector<uint8_t> local(c.local, 0xEE);
        writeBytes(path, local);
        // The captured log spans the whole test, so only the lines added after this count belong
        // to the current case.
        auto before = logLines(LogKind::Info).size();
        auto r = run(nginx().url(c.location), path, true);
        EXPECT_EQ(r.error, std::nullopt);
        EXPECT_EQ(r.size, int32_t(Served::kDataSize));
        EXPECT_EQ(readBytes(path), served().data);
        auto info = logLines(LogKind::Info);
        info.erase(info.begin(), info.begin() + long(before));
        EXPECT_EQ(countStarting(info, "[WebDownload] Error retry error:"), c.retried ? 1u : 0u);
        if (c.retried) {
            ASSERT_FALSE(info.empty());
            EXPECT_EQ(info[0], "[WebDownload] Error retry error:The remote server returned an error: (416) "
                               "Requested Range Not Satisfiable.");
        }
    }
}

// The HEAD answer alone settles both cases: the local length equals the remote one, or the remote
// length is 0. The single log line, a HEAD, shows that no GET followed.
TEST_F(WebDownloadTest, NoTransferWhenTheLocalFileIsCompleteOrTheRemoteOneEmpty) {
    writeBytes(work / "data.bin", served().data);
    writeBytes(work / "empty.bin", std::vector<uint8_t>(50, 1));  // truncated: no resume
    struct Case {
        const char* location;
        const char* file;
        bool resume;
        int32_t size;
    } cases[] = {{"/files/data.bin", "data.bin", true, int32_t(Served::kDataSize)},
                 {"/files/empty.bin", "empty.bin", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        nginx().clearAccessLog();
        auto r = run(nginx().url(c.location), work / c.file, c.resume);
        EXPECT_EQ(r.error, std::nullopt);
        EXPECT_EQ(r.size, c.size);
        // For empty.bin this means shrinking from 50 bytes to 0 although no body arrives.
        EXPECT_EQ(fs::file_size(work / c.file), uintmax_t(c.size));
        auto log = nginx().waitForAccessLog(1);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].rfind("HEAD ", 0), 0u) << log[0];
    }
    // The complete file must keep its content; a size check alone would not notice overwritten
    // bytes.
    EXPECT_EQ(readBytes(work / "data.bin"), served().data);
}

TEST_F(WebDownloadTest, NoLengthMeansNoSizeCheckAndTotalMinusOne) {
    // SSI output carries no length; nginx's on-the-fly gzip is chunked too, but its HEAD
    // answer announces the plain length, which the decoded body then matches.
    auto r = run(nginx().url("/chunked/text.txt"), work / "text.txt", false);
    EXPECT_EQ(r.error, std::nullopt);
    EXPECT_EQ(r.size, int32_t(served().text.size()));
    EXPECT_EQ(readBytes(work / "text.txt"), served().text);
    EXPECT_EQ(WebDownload::state().progress.totalSize.load(), -1);

    auto g = run(nginx().url("/gzip/text.txt"), work / "gz.txt", false);
    EXPECT_EQ(g.error, std::nullopt);
    EXPECT_EQ(g.size, int32_t(served().text.size()));
    EXPECT_EQ(readBytes(work / "gz.txt"), served().text);
    // Two downloads with a HEAD and a GET each make four lines. Entry 3 is the GET of the gzip
    // location, and its last field is the number of body bytes sent.
    auto log = nginx().waitForAccessLog(4);
    ASSERT_EQ(log.size(), 4u);
    // The compressed body is smaller than the text: the bytes really came encoded.
    EXPECT_LT(std::stoul(log[3].substr(log[3].rfind(' ') + 1)), served().text.size() / 2) << log[3];
}

TEST_F(WebDownloadTest, ProgressReportsLoadedAndTotalUntilTheEnd) {
    auto r = run(nginx().url("/slow/slow.bin"), work / "slow.bin", false);
    EXPECT_EQ(r.error, std::nullopt);
    EXPECT_EQ(readBytes(work / "slow.bin"), served().slow);
    ASSERT_FALSE(r.progress.empty());
    int32_t last = 0;
    bool midway = false;
    for (auto [loaded, total] : r.progress) {
        // Entries with another total are skipped, since the first frames may run before this job
        // has published its own; from then on loaded must not go back.
        if (total == int32_t(Served::kSlowSize)) {
            EXPECT_GE(loaded, last);
            last = loaded;
            // One report strictly between 0 and the total proves that progress was visible during
            // the transfer and not just at its end.
            midway = midway || (loaded > 0 && loaded < total);
        }
    }
    EXPECT_TRUE(midway);

    auto c = run(nginx().url("/slow-chunked/slow.bin"), work / "slow-chunked.bin", false);
    EXPECT_EQ(c.error, std::nullopt);
    // Progress values are advisory: the first frames may still show the previous job's total.
    ASSERT_FALSE(c.progress.empty());
    EXPECT_EQ(c.progress.back().second, -1);
}

// The HEAD answer announces the length of the stored, compressed file, while the file on disk has
// the decoded length. The two differ, so the job fails with both numbers in its text, even though
// the decoded bytes are right.
TEST_F(WebDownloadTest, EncodedBodiesAreDecodedAndCheckedAgainstTheProbedLength) {
    struct Case {
        const char* location;
        size_t probed;
    } cases[] = {{"/gzipped/text.txt.gz", served().gzippedSize}, {"/deflated/text.txt.zz", served().deflatedSize}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        // Both cases write the same out.txt without resume, so the second one replaces the first
        // one's content.
        auto r = run(nginx().url(c.location), work / "out.txt", false);
        EXPECT_EQ(r.error, "total size error: fileSize:" + std::to_string(served().text.size()) +
                               " totalSize:" + std::to_string(c.probed));
        EXPECT_EQ(r.size, -1);
        EXPECT_EQ(readBytes(work / "out.txt"), served().text);  // the file stays as written
    }
}

// The server answers with a temporary redirect to the same name under /files/, so the saved bytes
// must be those of the target and not the redirect page.
TEST_F(WebDownloadTest, ARedirectIsFollowed) {
    auto r = run(nginx().url("/moved/data.bin"), work / "data.bin", false);
    EXPECT_EQ(r.error, std::nullopt);
    EXPECT_EQ(readBytes(work / "data.bin"), served().data);
}

// Runs the same cut and resume in both write modes, each with its own relay and its own file, so
// the second pass does not start from the first one's bytes.
TEST_F(WebDownloadTest, ADroppedTransferFailsAndTheNextResumedJobCompletesTheFile) {
    for (bool perBlock : {true, false}) {
        SCOPED_TRACE(perBlock ? "one write per block" : "1024-byte chunks");
        WebDownload::settings().writePerBlock = perBlock;
        moon::testing::CutRelay relay(nginx().port());
        relay.armCut(1, 100000);
        const auto path = work / (perBlock ? "block.bin" : "chunk.bin");
        // The log still holds the lines of the previous pass, so retries are compared with this
        // count instead of with zero.
        const auto retriesBefore = countStarting(logLines(LogKind::Info), "[WebDownload] Error retry error:");
        auto first = run(relay.url("/files/data.bin"), path, true);
        ASSERT_TRUE(first.error.has_value());
        EXPECT_EQ(first.size, -1);
        EXPECT_EQ(relay.cutsDone(), 1);
        auto partial = readBytes(path);
        ASSERT_GT(partial.size(), 0u);
        ASSERT_LT(partial.size(), Served::kDataSize);
        // What was written must be an exact prefix of the remote file. A resume asks only for the
        // bytes from the local size onwards and appends them, so a wrong byte in the prefix would
        // stay in the file.
        EXPECT_TRUE(std::equal(partial.begin(), partial.end(), served().data.begin()));
        // Dropped mid-body: failed at once, never retried.
        EXPECT_EQ(countStarting(logLines(LogKind::Info), "[WebDownload] Error retry error:"), retriesBefore);

        auto second = run(relay.url("/files/data.bin"), path, true);
        EXPECT_EQ(second.error, std::nullopt);
        EXPECT_EQ(second.size, int32_t(Served::kDataSize));
        EXPECT_EQ(readBytes(path), served().data);
        auto heads = requestHeads(relay.requests());
        // Two jobs with a HEAD and a GET each send at least four heads, and the last is the
        // resumed GET. If the cut left 90000 bytes, its header reads bytes=90000-.
        ASSERT_GE(heads.size(), 4u);
        EXPECT_EQ(heads.back()[2], "Range: bytes=" + std::to_string(partial.size()) + "-");
    }
}

// The slot belongs to the class and not to one component, so a second component is refused just
// like the one that started the job. Each refusal returns false and adds one error line; the
// running job still delivers its own result, and x.bin never appears.
TEST_F(WebDownloadTest, ABusySlotRefusesWithoutDisturbingTheJob) {
    auto out = std::make_shared<Outcome>();
    ASSERT_TRUE(dl->Download(nginx().url("/slow/slow.bin"), (work / "slow.bin").string(),
                             [out](std::optional<std::string> e, int32_t size) {
                                 out->delivered = true;
                                 out->error = e;
                                 out->size = size;
                             },
                             nullptr, false));
    auto* other = engine::GameObject::Create("other")->AddComponent<WebDownload>();
    EXPECT_FALSE(other->Download(nginx().url("/files/data.bin"), (work / "x.bin").string(), nullptr, nullptr, false));
    EXPECT_FALSE(dl->Download(nginx().url("/files/data.bin"), (work / "x.bin").string(), nullptr, nullptr, false));
    EXPECT_EQ(logLines(LogKind::Error),
              (std::vector<std::string>{"[WebDownload loading ERROR:] WebDownload loading",
                                        "[WebDownload loading ERROR:] WebDownload loading"}));

    // Finished but not yet delivered: still busy.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    // This loop sleeps and runs no frames on purpose: delivery happens in a frame, so the state
    // can go from 1 to 3 here but cannot be taken back to 0.
    while (WebDownload::state().state.read() == 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    ASSERT_EQ(WebDownload::state().state.read(), 3);
    EXPECT_FALSE(other->Download(nginx().url("/files/data.bin"), (work / "x.bin").string(), nullptr, nullptr, false));
    EXPECT_EQ(logLines(LogKind::Error).size(), 3u);

    // One frame is enough to deliver a result that is already waiting.
    frame();
    EXPECT_TRUE(out->delivered);
    EXPECT_EQ(out->error, std::nullopt);
    EXPECT_EQ(out->size, int32_t(Served::kSlowSize));
    EXPECT_EQ(readBytes(work / "slow.bin"), served().slow);
    EXPECT_FALSE(fs::exists(work / "x.bin"));
}

TEST_F(WebDownloadTest, DestroyingTheComponentLetsTheTransferFinishThenEndsTheWorker) {
    bool destroyedCalled = false;
    ASSERT_TRUE(dl->Download(nginx().url("/slow/slow.bin"), (work / "slow.bin").string(),
                             [&](std::optional<std::string>, int32_t) { destroyedCalled = true; }, nullptr, false));
    // Waiting for the first loaded bytes makes sure that the destruction meets a transfer in
    // progress and not a job still waiting to start.
    ASSERT_TRUE(frameUntil([] { return WebDownload::state().progress.loadedSize.load() > 0; }));
    engine::Object::Destroy(go);
    frame();
    // The thread value is 0 after this frame, yet the job goes on: the wait below still sees state
    // 3, and the file is complete.
    EXPECT_EQ(WebDownload::state().worker.thread.load(), 0u);

    // With no instance left the result stays pending.
    ASSERT_TRUE(frameUntil([] { return WebDownload::state().state.read() == 3; }));
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(WebDownload::state().state.read(), 3);
    EXPECT_EQ(readBytes(work / "slow.bin"), served().slow);

    // The first tick of another instance takes it (it has no callback to call).
    auto* keeper = engine::GameObject::Create("keeper")->AddComponent<WebDownload>();
    frame();
    EXPECT_EQ(WebDownload::state().state.read(), 0);
    // The result was consumed without a call to the destroyed component's callback; the new
    // instance only frees the slot.
    EXPECT_FALSE(destroyedCalled);

    // A later Download starts a new worker.
    auto r = run(nginx().url("/files/data.bin"), work / "data.bin", false, keeper);
    EXPECT_EQ(r.error, std::nullopt);
    // Nonzero again, so the stop that went with the old component does not keep a later job from
    // getting a worker.
    EXPECT_NE(WebDownload::state().worker.thread.load(), 0u);
}

// The quit call follows Download directly, so the request to stop and the job are pending
// together, and the job has to be carried out first. Unlike in the destruction case, the component
// still exists, so later frames can deliver the result to its callback.
TEST_F(WebDownloadTest, AJobHandedOverJustBeforeTheStopStillRuns) {
    auto out = std::make_shared<Outcome>();
    ASSERT_TRUE(dl->Download(nginx().url("/files/data.bin"), (work / "data.bin").string(),
                                 [out](std::optional<std::string> e, int32_t size) {
                                     out->delivered = true;
                                     out->error = e;
                                     out->size = size;
                                 },
                                 nullptr, false));
    dl->OnApplicationQuit();  // before the worker's first poll
    ASSERT_TRUE(frameUntil([&] { return out->delivered; }));
    EXPECT_EQ(out->error, std::nullopt);
    EXPECT_EQ(readBytes(work / "data.bin"), served().data);
}

TEST_F(WebDownloadTest, BadInputFailsTheJobWithItsText) {
    // A port that refuses: bound, never listening.
    int refused = moon::testing::NginxFixture::freePort();
    // A regular file that one case uses as a directory: the path plain-file/sub/a cannot be
    // created, and the failure must name the obstacle.
    writeBytes(work / "plain-file", std::vector<uint8_t>{1});
    struct Case {
        std::string url;
        fs::path path;
        std::string text;  // part of the failure text
    } cases[] = {
        {"not a url", work / "a", "URL using bad/illegal format or missing URL"},
        {"http://[::1", work / "a", "URL using bad/illegal format or missing URL"},
        {"ftp://127.0.0.1/x", work / "a", "Protocol \"ftp\" not supported"},
        {"file:///etc/hostname", work / "a", "Protocol \"file\" not supported"},
        {"http://no-such-host.invalid/x", work / "a", "no-such-host.invalid"},
        {"http://127.0.0.1:" + std::to_string(refused) + "/x", work / "a", "Couldn't connect to server"},
        {nginx().url("/files/missing.bin"), work / "a", "The remote server returned an error: (404) Not Found."},
        {nginx().url("/status/500"), work / "a",
         "The remote server returned an error: (500) Internal Server Error."},
        {nginx().url("/files/data.bin"), work / "plain-file" / "sub" / "a", "plain-file"},
        {nginx().url("/files/data.bin"), work, "cannot open '" + work.string() + "': Is a directory"},
        {nginx().url("/files/huge.bin"), work / "huge", "2147483648"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " -> " + c.path.string());
        // The limit is above the default of 20 s because a failing name lookup can take long,
        // depending on the resolver.
        auto r = run(c.url, c.path, false, nullptr, 60s);
        ASSERT_TRUE(r.error.has_value());
        EXPECT_FALSE(r.error->empty());
        EXPECT_NE(r.error->find(c.text), std::string::npos) << *r.error;
        EXPECT_EQ(r.size, -1);
        // Each failure must give the slot back, otherwise the Download of the next case would be
        // refused.
        EXPECT_EQ(WebDownload::state().state.read(), 0);
    }
    // The server announces 2147483648 bytes, one more than an int32_t holds. The job must fail on
    // that number without leaving a local file behind.
    EXPECT_FALSE(fs::exists(work / "huge"));
}

TEST_F(WebDownloadTest, AServerThatNeverAnswersFailsAfterTheStallLimit) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // sin_port is still 0 from the initialisation, so the system picks a free port. getsockname
    // reads it back in network byte order, hence the ntohs below.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(fd, 4), 0);  // connections complete in the backlog and then hear nothing
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    // One second keeps the stall limit well under the 20 s that run() waits, so the job's own
    // failure arrives before the test's time-out.
    WebDownload::settings().stallSeconds = 1;
    auto r = run("http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/x", work / "a", false);
    // Closed before the ASSERT, which returns from the test when it fails and would leave the
    // socket open.
    close(fd);
    ASSERT_TRUE(r.error.has_value());
    // The first letter is left out so that both Timeout and timeout match.
    EXPECT_NE(r.error->find("imeout"), std::string::npos) << *r.error;
}

}  // namespace
}  // namespace moon::resources::test
