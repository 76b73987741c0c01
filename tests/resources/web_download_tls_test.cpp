// WebDownload over HTTPS: HTTP/1.0 requests, a certificate trusted through the CA setting,
// and the certificates that must fail the job (unknown issuer, wrong host name).
#include "resources/web_download_fixture.h"

namespace moon::resources::test {
namespace {

// Runs download jobs against a local nginx over TLS and judges them by the job's result, the file
// left on disk and the server's access log. The first test starts from a partial file and expects
// only the missing tail to be fetched; the second expects certificate checking to end the job
// before a request is sent.
TEST_F(WebDownloadTest, HttpsSpeaksHttp10AndResumesWithTheTrustedTestCa) {
    const auto path = work / "data.bin";
    writeBytes(path, std::span(served().data).first(200000));
    auto r = run(nginx().tlsUrl("/files/data.bin"), path, true);
    EXPECT_EQ(r.error, std::nullopt);
    EXPECT_EQ(r.size, int32_t(Served::kDataSize));
    EXPECT_EQ(readBytes(path), served().data);
    auto log = nginx().waitForAccessLog(2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "HEAD /files/data.bin HTTP/1.0 \"-\" 200 0");
    // The 200000 bytes already on disk become the range start, leaving 100000 of 300000.
    EXPECT_EQ(log[1], "GET /files/data.bin HTTP/1.0 \"bytes=200000-\" 206 100000");
}

TEST_F(WebDownloadTest, UntrustedOrWrongHostCertificatesFailTheJob) {
    auto other = moon::testing::TestCa::make(work, "other-ca");
    struct Case {
        const char* what;
        std::string caFile;
        std::string host;
    } cases[] = {
        {"system roots only", "", "localhost"},
        {"another CA", other.cert.string(), "localhost"},
        {"name not on the certificate", nginx().caFile().string(), "127.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The setting outlives a job, so each case assigns it, even when empty.
        WebDownload::settings().caFile = c.caFile;
        auto r = run(nginx().tlsUrl("/files/data.bin", c.host), work / "data.bin", false);
        ASSERT_TRUE(r.error.has_value());
        EXPECT_EQ(r.size, -1);
        EXPECT_NE(r.error->find("certificate"), std::string::npos) << *r.error;
        EXPECT_FALSE(fs::exists(work / "data.bin"));
    }
    // Checked once after the loop, so a request from any case would show.
    EXPECT_TRUE(nginx().accessLog().empty());
}

}  // namespace
}  // namespace moon::resources::test
