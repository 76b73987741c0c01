// LoadAsset against a loopback HTTP server that answers each request from a script of
// statuses: the retry budget, the asset found at the third attempt, and a spent loader.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "engine/asset_bundle.h"
#include "resources/load_asset.h"

namespace {

using moon::resources::LoadAsset;

// The smallest data the engine takes for a bundle: its file-system container signature.
const std::string kBundle = std::string("\x55\x6E\x69\x74\x79\x46\x53\x00", 8) + "fixture";

// Answers requests in turn: 404 for the first `failures`, then the bundle (or 404 for ever).
class ScriptedServer {
public:
    // Binds to port 0, so the system picks a free port and getsockname reads it back for url().
    // The socket is listening before the constructor returns, so a client may connect at once: its
    // connection queues until the thread accepts it.
    ScriptedServer(int failures, bool everSucceeds) : failures_(failures), succeeds_(everSucceeds) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(fd_, 16), 0);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // The thread must be joined before the socket is closed, or serve could poll a descriptor that
    // is gone or already reused.
    ~ScriptedServer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/bundle.ab"; }
    int requests() const { return requests_.load(); }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 20 ms limit lets the loop look at stop_ again when no client comes, which bounds
            // how long the destructor waits.
            if (::poll(&p, 1, 20) <= 0) continue;
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            answer(c);
            ::close(c);
        }
    }
    // Reads until the blank line that ends the headers, then counts and replies. A client that
    // hangs up first is not counted, so requests() means requests answered. The 100 rounds of at
    // most 50 ms keep a silent client from blocking the thread for more than about 5 seconds.
    void answer(int c) {
        std::string request;
        char buf[1024];
        for (int i = 0; i < 100 && request.find("\r\n\r\n") == std::string::npos; ++i) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) return;
            request.append(buf, size_t(n));
        }
        int n = ++requests_;
        // n starts at 1, so with failures_ at 2 requests 1 and 2 get 404 and request 3 gets the
        // bundle.
        bool ok = succeeds_ && n > failures_;
        std::string body = ok ? kBundle : "not here";
        // Closing after the reply makes the next attempt open a new connection, which suits a
        // server that answers one request per accept.
        std::string head = std::string(ok ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
                           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
        std::string all = head + body;
        ::send(c, all.data(), all.size(), MSG_NOSIGNAL);
    }
    int fd_ = -1;
    int port_ = 0;
    int failures_;
    bool succeeds_;
    // Written by the serving thread and read by the test, hence atomic.
    std::atomic<int> requests_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(LoadAsset, AssetAtTheThirdAttempt) {
    ScriptedServer server(2, true);
    LoadAsset loader(server.url());
    moon::engine::BundleAsset* asset = loader.StarLoad();
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(std::string(asset->bytes().begin(), asset->bytes().end()), kBundle);
    EXPECT_EQ(server.requests(), 3);
    // The counter holds attempts left: it starts at 6 and three were used, so 3 remain.
    EXPECT_EQ(loader.m_iCountRetry, 3);
    EXPECT_EQ(loader.m_www, nullptr);  // released; the bundle stays loaded
}

// The budget is not refilled: once the counter is 0, another StarLoad still tries once, taking the
// server from 6 requests to 7.
TEST(LoadAsset, NeverABundleMakesSixAttemptsThenASpentLoaderOne) {
    ScriptedServer server(0, false);
    LoadAsset loader(server.url());
    EXPECT_EQ(loader.StarLoad(), nullptr);
    EXPECT_EQ(server.requests(), 6);
    EXPECT_EQ(loader.m_iCountRetry, 0);
    EXPECT_EQ(loader.StarLoad(), nullptr);
    EXPECT_EQ(server.requests(), 7);
}

// LoadWWW is a single attempt, taking the counter from 6 to 5. Unlike StarLoad it leaves m_www
// set, so the caller has to release it with DeInit.
TEST(LoadAsset, OneAttemptWaitsForTheFetchAndKeepsIt) {
    ScriptedServer server(0, true);
    LoadAsset loader(server.url());
    auto got = loader.LoadWWW();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_NE(got[0], nullptr);
    EXPECT_NE(loader.m_www, nullptr);
    EXPECT_EQ(loader.m_iCountRetry, 5);
    loader.DeInit();
    EXPECT_EQ(loader.m_www, nullptr);
}

TEST(LoadAsset, LocalAndMalformedPaths) {
    struct Case {
        std::string path;
        bool found;
    } cases[] = {{"", false}, {"no-scheme", false}, {"file:///nonexistent/bundle.ab", false}};
    for (auto& c : cases) {
        LoadAsset loader(c.path);
        EXPECT_EQ(loader.StarLoad() != nullptr, c.found) << c.path;
        // Paths that can never load still use up the whole budget, and the result is null, not an
        // exception.
        EXPECT_EQ(loader.m_iCountRetry, 0) << c.path;
    }
}

}  // namespace
