// URL fetch over real files, a package made by the zip tool, and loopback sockets.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "engine/package_reader.h"
#include "engine/url_fetch.h"

using namespace moon::engine;
namespace fs = std::filesystem;

namespace {

fs::path makeTempDir() {
    char tmpl[] = "/tmp/moon-fetch-XXXXXX";
    return fs::path(mkdtemp(tmpl));
}

void writeFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A loopback listener that accepts connections and never answers.
struct SilentServer {
    int fd = -1;
    int port = 0;
    SilentServer() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd, 4);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~SilentServer() { close(fd); }
};

// A loopback port with nothing listening.
int closedPort() {
    SilentServer s;
    return s.port;  // closed when s goes
}

}  // namespace

class FetchTest : public ::testing::Test {
protected:
    void SetUp() override { dir = makeTempDir(); }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(FetchTest, LocalFilesByUrlAndByPlainPath) {
    writeFile(dir / "a.txt", "\xEF\xBB\xBFhello");
    for (std::string url : {"file://" + (dir / "a.txt").string(), "file:///" + (dir / "a.txt").string(),
                            (dir / "a.txt").string()}) {
        auto f = UrlFetch::start(url);
        ASSERT_TRUE(f->waitDone(5)) << url;
        EXPECT_EQ(f->error(), "") << url;
        EXPECT_EQ(f->bytes().size(), 8u);
        EXPECT_EQ(f->text(), "hello");  // byte-order mark dropped from the text form only
    }
    writeFile(dir / "empty", "");
    auto e = UrlFetch::start("file://" + (dir / "empty").string());
    EXPECT_TRUE(e->isDone());
    EXPECT_EQ(e->error(), "");
    EXPECT_TRUE(e->bytes().empty());
}

TEST_F(FetchTest, LocalReadsWithoutATrustedSizeAndFailures) {
    // /proc files report no size but have content: read to their end.
    auto proc = UrlFetch::start("/proc/self/status");
    ASSERT_TRUE(proc->isDone());
    EXPECT_EQ(proc->error(), "");
    EXPECT_NE(proc->text().find("Pid:"), std::string::npos);
    struct Case {
        std::string url;
        std::string error;  // the text's start
    };
    const std::string missing = (dir / "missing").string();
    for (const Case& c : {Case{"file://" + missing, "Cannot read file " + missing + ": No such file or directory"},
                          Case{dir.string(), "Cannot read file " + dir.string()},  // a folder opens, its read fails
                          Case{"/proc/self/mem", "Cannot read file /proc/self/mem"}}) {
        auto f = UrlFetch::start(c.url);
        ASSERT_TRUE(f->isDone()) << c.url;
        EXPECT_EQ(f->error().rfind(c.error, 0), 0u) << c.url << ": " << f->error();
        EXPECT_TRUE(f->bytes().empty()) << c.url;
    }
    // The bytes can be taken once, without a copy.
    writeFile(dir / "b.bin", std::string(100000, 'q'));
    auto b = UrlFetch::start((dir / "b.bin").string());
    std::vector<uint8_t> taken = b->takeBytes();
    EXPECT_EQ(taken.size(), 100000u);
    EXPECT_TRUE(b->bytes().empty());
    EXPECT_EQ(b->error(), "");
}

TEST_F(FetchTest, PackageEntriesReadFromAZipMadeByTheZipTool) {
    writeFile(dir / "pkg/assets/versionnumber", "1.2.3");
    std::string big(300000, 'x');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char('a' + (i * 7) % 26);
    writeFile(dir / "pkg/assets/src/Lua/Main.lua", big);
    std::string cmd = "cd " + (dir / "pkg").string() + " && zip -qr ../app.pkg assets && zip -q0 ../app.pkg -j " +
                      (dir / "pkg/assets/versionnumber").string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string pkg = (dir / "app.pkg").string();
    PackageReader::forget();

    auto v = UrlFetch::start("jar:file://" + pkg + "!/assets/versionnumber");
    ASSERT_TRUE(v->isDone());
    EXPECT_EQ(v->error(), "");
    EXPECT_EQ(v->text(), "1.2.3");
    auto m = UrlFetch::start("jar:file://" + pkg + "!/assets/src/Lua/Main.lua");  // deflated
    EXPECT_EQ(m->text(), big);
    auto stored = UrlFetch::start("jar:file://" + pkg + "!/versionnumber");  // stored (-0)
    EXPECT_EQ(stored->text(), "1.2.3");

    struct Bad {
        std::string url;
        std::string errorPart;
    };
    for (const Bad& b : {Bad{"jar:file://" + pkg + "!/assets/missing.lua", "not found"},
                         Bad{"jar:file://" + (dir / "nope.pkg").string() + "!/assets/x", "Cannot open"},
                         Bad{"jar:file://" + (dir / "pkg/assets/versionnumber").string() + "!/x", "Not a package"},
                         Bad{"jar:nothing", "Malformed"}, Bad{"gopher://x", "Malformed"}, Bad{"", "Malformed"}}) {
        auto f = UrlFetch::start(b.url);
        ASSERT_TRUE(f->isDone()) << b.url;
        EXPECT_NE(f->error().find(b.errorPart), std::string::npos) << b.url << " -> " << f->error();
        EXPECT_TRUE(f->bytes().empty());
    }
    EXPECT_TRUE(PackageReader::exists(pkg, "assets/versionnumber"));
    EXPECT_TRUE(PackageReader::exists(pkg, "/assets/versionnumber"));
}

// Reads into one kept vector answer exactly what a fresh read does, whatever the vector held
// before: a deflated entry longer than the reader's input chunk, then a shorter one, then a
// failure, which leaves it empty; the same for the fetch form, which counts like start().
TEST_F(FetchTest, ReadsIntoAKeptVectorMatchFreshReads) {
    std::string large(400000, ' ');
    uint32_t seed = 7;
    for (char& c : large) {
        seed = seed * 1103515245u + 12345u;
        c = char('a' + (seed >> 16) % 16);  // compresses to about half: several input chunks
    }
    writeFile(dir / "pkg/assets/large.txt", large);
    writeFile(dir / "pkg/assets/small.txt", "small");
    writeFile(dir / "plain.txt", "plain");
    ASSERT_EQ(std::system(("cd " + (dir / "pkg").string() + " && zip -qr ../app.pkg assets").c_str()), 0);
    const std::string pkg = (dir / "app.pkg").string();
    PackageReader::forget();

    std::vector<uint8_t> kept;
    std::string error;
    ASSERT_TRUE(PackageReader::readInto(pkg, "assets/large.txt", kept, error)) << error;
    EXPECT_EQ(std::string(kept.begin(), kept.end()), large);
    ASSERT_TRUE(PackageReader::readInto(pkg, "/assets/small.txt", kept, error)) << error;
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "small");
    EXPECT_FALSE(PackageReader::readInto(pkg, "assets/none.txt", kept, error));
    EXPECT_TRUE(kept.empty());
    EXPECT_EQ(error, "File not found in package: assets/none.txt");

    struct Case {
        std::string url;
        std::string bytes;
    };
    UrlFetch::resetFetchCounts();
    for (const Case& c : {Case{"jar:file://" + pkg + "!/assets/large.txt", large},
                          Case{"file://" + (dir / "plain.txt").string(), "plain"},
                          Case{"jar:file://" + pkg + "!/assets/small.txt", "small"},
                          Case{(dir / "missing").string(), ""}, Case{"jar:nothing", ""}}) {
        auto fresh = UrlFetch::start(c.url);
        ASSERT_TRUE(UrlFetch::fetchLocalInto(c.url, kept, error)) << c.url;
        EXPECT_EQ(std::string(kept.begin(), kept.end()), c.bytes) << c.url;
        EXPECT_EQ(error, fresh->error()) << c.url;
        EXPECT_EQ(UrlFetch::fetchCount(c.url), 2) << c.url;
    }
    // Network URLs need a fetch object; the kept vector is left alone.
    kept.assign(3, 1);
    EXPECT_FALSE(UrlFetch::fetchLocalInto("http://127.0.0.1:1/x", kept, error));
    EXPECT_EQ(kept.size(), 3u);
    EXPECT_EQ(UrlFetch::fetchCount("http://127.0.0.1:1/x"), 0);
}

// A deflated entry whose stream is broken (its first block claims the reserved type) fails with
// the entry's name, for the kept-vector read and the fetch alike; the next entry read on the
// same thread is whole (nothing the broken one left unread is fed to it).
TEST_F(FetchTest, DamagedDeflateStreamFailsAndTheNextReadIsWhole) {
    writeFile(dir / "pkg/assets/a.txt", std::string(5000, 'a'));
    writeFile(dir / "pkg/assets/b.txt", std::string(3000, 'b') + std::string(3000, 'c'));
    ASSERT_EQ(std::system(("cd " + (dir / "pkg").string() + " && zip -q ../app.pkg assets/a.txt assets/b.txt").c_str()), 0);
    const fs::path pkg = dir / "app.pkg";
    {
        std::fstream f(pkg, std::ios::in | std::ios::out | std::ios::binary);
        char local[30];
        f.read(local, sizeof local);
        ASSERT_EQ(std::string(local, 4), "PK\x03\x04");
        ASSERT_EQ(local[8], 8);  // deflated
        const int name = uint8_t(local[26]) | uint8_t(local[27]) << 8, extra = uint8_t(local[28]) | uint8_t(local[29]) << 8;
        f.seekp(30 + name + extra);
        f.put(char(0xFF));
    }
    PackageReader::forget();
    std::vector<uint8_t> kept(10, 1);
    std::string error;
    EXPECT_FALSE(PackageReader::readInto(pkg.string(), "assets/a.txt", kept, error));
    EXPECT_TRUE(kept.empty());
    EXPECT_EQ(error, "Damaged package entry: assets/a.txt");
    ASSERT_TRUE(PackageReader::readInto(pkg.string(), "assets/b.txt", kept, error)) << error;
    EXPECT_EQ(std::string(kept.begin(), kept.end()), std::string(3000, 'b') + std::string(3000, 'c'));
    auto f = UrlFetch::start("jar:file://" + pkg.string() + "!/assets/a.txt");
    EXPECT_EQ(f->error(), "Damaged package entry: /assets/a.txt");
    EXPECT_TRUE(f->bytes().empty());

    // A directory that claims 4 GiB for b.txt's few compressed bytes: damage, refused before a
    // buffer of that size is made.
    {
        std::fstream z(pkg, std::ios::in | std::ios::out | std::ios::binary);
        const std::string all((std::istreambuf_iterator<char>(z)), std::istreambuf_iterator<char>());
        const size_t central = all.find("PK\x01\x02", all.find("PK\x01\x02") + 4);  // b.txt's record
        ASSERT_NE(central, std::string::npos);
        z.seekp(std::streamoff(central + 24));
        z.write("\xff\xff\xff\xff", 4);
    }
    PackageReader::forget();
    EXPECT_FALSE(PackageReader::readInto(pkg.string(), "assets/b.txt", kept, error));
    EXPECT_EQ(error, "Damaged package entry: assets/b.txt");
}

TEST_F(FetchTest, UnreachableHostFailsWithText) {
    auto f = UrlFetch::start("http://127.0.0.1:" + std::to_string(closedPort()) + "/x");
    ASSERT_TRUE(f->waitDone(15));
    EXPECT_FALSE(f->error().empty());
    EXPECT_TRUE(f->bytes().empty());
}

TEST_F(FetchTest, SilentServerTimesOutAndReleaseCancels) {
    SilentServer server;
    UrlFetch::Options quick;
    quick.timeoutSeconds = 1;
    auto f = UrlFetch::start("http://127.0.0.1:" + std::to_string(server.port) + "/x", quick);
    ASSERT_TRUE(f->waitDone(10));
    EXPECT_FALSE(f->error().empty());

    // Dropping a running fetch closes its connection well before any time-out.
    auto g = UrlFetch::start("http://127.0.0.1:" + std::to_string(server.port) + "/y");
    pollfd p{server.fd, POLLIN, 0};
    int conn = -1;
    for (int i = 0; i < 100 && conn < 0; ++i) {
        if (poll(&p, 1, 100) > 0) conn = accept(server.fd, nullptr, nullptr);
    }
    ASSERT_GE(conn, 0);
    g.reset();
    auto t0 = std::chrono::steady_clock::now();
    char buf[512];
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(8)) {
        pollfd c{conn, POLLIN, 0};
        if (poll(&c, 1, 100) > 0 && read(conn, buf, sizeof buf) == 0) closed = true;
    }
    close(conn);
    EXPECT_TRUE(closed);
}
