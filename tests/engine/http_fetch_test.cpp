// URL fetch against a real nginx on loopback: bodies, HTTP errors, an untrusted certificate,
// and a main thread that polls the done flag while it blocks.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/url_fetch.h"
#include "resources/nginx_fixture.h"  // tests/resources: shared HTTP peer

using moon::engine::UrlFetch;
using moon::testing::NginxFixture;

TEST(HttpFetchTest, BodiesErrorsAndCertificates) {
    NginxFixture::Options options;
    options.locations = "location /files/ { alias @ROOT@/; }";
    options.tls = true;
    NginxFixture nginx(options);
    std::string body(100000, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = char(i * 31 % 251);
    std::ofstream(nginx.root() / "a.bin", std::ios::binary) << body;

    auto ok = UrlFetch::start(nginx.url("/files/a.bin"));
    while (!ok->isDone()) {
    }  // the boot waits exactly like this
    EXPECT_EQ(ok->error(), "");
    EXPECT_EQ(std::string(ok->bytes().begin(), ok->bytes().end()), body);

    auto missing = UrlFetch::start(nginx.url("/files/none.bin"));
    ASSERT_TRUE(missing->waitDone(10));
    EXPECT_NE(missing->error().find("404"), std::string::npos) << missing->error();

    // The test CA is not one the platform trusts: the fetch fails, verification stays on.
    auto tls = UrlFetch::start(nginx.tlsUrl("/files/a.bin"));
    ASSERT_TRUE(tls->waitDone(10));
    EXPECT_FALSE(tls->error().empty());
    EXPECT_TRUE(tls->bytes().empty());
}
