// The cutting relay: one thread, one poll loop over the listener and every open link.
#include "resources/nginx_cut_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace moon::testing {
namespace {

// Listens on a loopback port picked by the kernel, pairs each client with a new connection to the
// target port and copies bytes both ways. The constructor starts the loop thread once listening
// works; the destructor stops and joins it before closing the listener. The link list belongs to
// the loop thread alone, while the cut counters and request texts are shared with the tests under
// lock_. Arm a cut before the answer it is meant for starts to flow.
constexpr size_t kKeptRequestBytes = 64 * 1024;

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Repeats because send may take only part of the data. MSG_NOSIGNAL turns a vanished peer into an
// error return instead of a SIGPIPE that would end the test process. With n of 0 it sends nothing
// and succeeds.
bool sendAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

void resetClose(int fd) {
    linger l{1, 0};  // close with RST: the peer sees a broken connection, not an end of data
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(fd);
}

// index is the link's place in requests_, not in links. requests_ does not shrink, so it stays
// right when other links are erased. down counts the answer bytes over the whole connection,
// headers included.
struct Link {
    int client;
    int server;
    size_t index;
    size_t down = 0;
};

}  // namespace

CutRelay::CutRelay(int targetPort) : target_(targetPort) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto a = loopback(0);
    socklen_t len = sizeof a;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (listener_ >= 0) close(listener_);
        throw std::runtime_error("cut relay: cannot listen on loopback");
    }
    // bind was given port 0, and getsockname has filled in the port the kernel chose.
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { loop(); });
}

CutRelay::~CutRelay() {
    stop_.store(true);
    // The loop sees the flag after at most one 20 ms poll time-out once its current work is done.
    // The listener is closed only after the join because the loop still polls it.
    thread_.join();
    close(listener_);
}

std::string CutRelay::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

// Replaces any cuts still pending; cutsDone_ keeps counting across calls.
void CutRelay::armCut(int connections, size_t afterBytes) {
    std::lock_guard g(lock_);
    cutsLeft_ = connections;
    cutAfter_ = afterBytes;
}

int CutRelay::cutsDone() const {
    std::lock_guard g(lock_);
    return cutsDone_;
}

std::vector<std::string> CutRelay::requests() const {
    std::lock_guard g(lock_);
    return requests_;
}

void CutRelay::loop() {
    std::vector<Link> links;
    std::vector<char> buf(16 * 1024);
    // Erasing invalidates references into links, so callers must not touch their Link after this.
    auto drop = [&](size_t i, bool reset) {
        if (reset) resetClose(links[i].client);
        else close(links[i].client);
        close(links[i].server);
        links.erase(links.begin() + long(i));
    };
    while (!stop_.load()) {
        // Rebuilt each round: slot 0 is the listener, and link i has its client at 1 + 2i and its
        // server at 2 + 2i.
        std::vector<pollfd> fds{{listener_, POLLIN, 0}};
        for (auto& l : links) {
            fds.push_back({l.client, POLLIN, 0});
            fds.push_back({l.server, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), 20) <= 0) continue;
        // Links are served from the back so a dropped link does not shift the ones not yet seen.
        for (size_t i = links.size(); i-- > 0;) {
            auto& l = links[i];
            short up = fds[1 + 2 * i].revents, downEv = fds[2 + 2 * i].revents;
            if (up & (POLLIN | POLLHUP | POLLERR)) {
                ssize_t n = recv(l.client, buf.data(), buf.size(), 0);
                if (n <= 0 || !sendAll(l.server, buf.data(), size_t(n))) {
                    drop(i, false);
                    continue;
                }
                std::lock_guard g(lock_);
                auto& kept = requests_[l.index];
                // Appends only what still fits: with 65000 bytes kept and 1000 received, 536 are
                // added. The inner min keeps the unsigned subtraction from wrapping.
                kept.append(buf.data(), std::min(size_t(n), kKeptRequestBytes - std::min(kKeptRequestBytes, kept.size())));
            }
            if (downEv & (POLLIN | POLLHUP | POLLERR)) {
                ssize_t n = recv(l.server, buf.data(), buf.size(), 0);
                if (n <= 0) {
                    drop(i, false);
                    continue;
                }
                size_t pass = size_t(n);
                bool cut = false;
                {
                    std::lock_guard g(lock_);
                    if (cutsLeft_ > 0 && l.down + pass > cutAfter_) {
                        // With afterBytes 1000, 900 already passed and 300 received, 100 go
                        // through. An answer of exactly 1000 is not cut, and a link already past
                        // the mark when armed gets nothing more.
                        pass = cutAfter_ > l.down ? cutAfter_ - l.down : 0;
                        --cutsLeft_;
                        ++cutsDone_;
                        cut = true;
                    }
                }
                bool ok = sendAll(l.client, buf.data(), pass);
                l.down += pass;
                if (cut || !ok) drop(i, cut);
            }
        }
        // Accepting comes after the links are served, since a link added earlier would have no
        // slots in this round's fds.
        if (fds[0].revents & POLLIN) {
            int c = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            auto a = loopback(target_);
            if (s < 0 || connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                if (s >= 0) close(s);
                resetClose(c);
                continue;
            }
            std::lock_guard g(lock_);
            // The index is the size before the new text is added, so both steps belong under one
            // lock.
            links.push_back({c, s, requests_.size()});
            requests_.emplace_back();
        }
    }
    for (size_t i = links.size(); i-- > 0;) drop(i, false);
}

}  // namespace moon::testing
