// A loopback TCP relay in front of a test server (nginx) that can cut answers part-way: while
// armed, a connection whose answer passes afterBytes gets exactly afterBytes of it and is then
// reset. It also keeps what each client sent, so tests can read request lines and headers.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace moon::testing {

class CutRelay {
public:
    explicit CutRelay(int targetPort);
    ~CutRelay();
    CutRelay(const CutRelay&) = delete;
    CutRelay& operator=(const CutRelay&) = delete;

    int port() const { return port_; }
    // http://127.0.0.1:port + path.
    std::string url(std::string_view path) const;
    // The next `connections` answers longer than afterBytes are cut there.
    void armCut(int connections, size_t afterBytes);
    int cutsDone() const;
    // What clients sent, one text per connection, in order of arrival.
    std::vector<std::string> requests() const;

private:
    void loop();

    int listener_ = -1;
    int port_ = 0;
    int target_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    int cutsLeft_ = 0;
    size_t cutAfter_ = 0;
    int cutsDone_ = 0;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace moon::testing
