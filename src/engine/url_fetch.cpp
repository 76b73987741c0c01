// URL fetch. Local reads (file://, plain absolute paths, jar:file://) complete inside
// start(); http(s) transfers go to a small pool of engine worker threads running libcurl.
#include "engine/url_fetch.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/asset_bundle.h"
#include "engine/package_reader.h"
#include "engine/profiler.h"

namespace moon::engine {
namespace {

using SharedPtr = std::shared_ptr<UrlFetch::Shared>;

// Counting starts with the first reset: a client that never asks keeps no entry per URL and
// pays no look-up per fetch (every script require is one).
struct FetchCounts {
    std::atomic<bool> on{false};
    std::mutex lock;
    std::unordered_map<std::string, int64_t> byUrl;
};
FetchCounts& fetchCounts() {
    static auto* c = new FetchCounts;  // fetches may start on any thread until the process ends
    return *c;
}

void finish(UrlFetch::Shared& s, std::string error) {
    s.error = std::move(error);
    s.done.store(true, std::memory_order_release);
}

// Plain POSIX calls: a script require reads several files this way, and a stream object costs
// more than the read itself for small files. `bytes` keeps its capacity from earlier reads.
bool readLocal(const char* path, std::vector<uint8_t>& bytes, std::string& error) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        bytes.clear();
        error = std::string("Cannot read file ") + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && S_ISREG(st.st_mode) && st.st_size > 0) {
        // The size known up front: one read in the common case; a file that shrank meanwhile fails.
        bytes.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (ok && got < bytes.size()) {
            ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) got += size_t(n);
        }
    } else if (ok) {
        // No size to trust (empty files, devices, /proc): read to the end.
        bytes.clear();
        uint8_t chunk[16384];
        for (;;) {
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
    }
    ::close(fd);
    if (!ok) {
        bytes.clear();
        error = std::string("Cannot read file ") + path;
        return false;
    }
    return true;
}

bool isNetwork(const std::string& u) { return u.starts_with("http://") || u.starts_with("https://"); }

// Every URL but http(s) is answered on the calling thread: the bytes, or none and the error.
void fetchAtOnce(const std::string& u, std::vector<uint8_t>& bytes, std::string& error) {
    std::string_view package, entry;
    if (u.starts_with("file://")) {
        readLocal(u.c_str() + 7, bytes, error);
    } else if (!u.empty() && u[0] == '/') {
        readLocal(u.c_str(), bytes, error);  // the streaming directory of a desktop build is a plain path
    } else if (u.starts_with("jar:")) {
        if (!splitJarUrl(std::string_view(u), package, entry)) {
            bytes.clear();
            error = "Malformed URL: " + u;
        } else {
            PackageReader::readInto(package, entry, bytes, error);
        }
    } else {
        bytes.clear();
        error = "Malformed URL: " + u;
    }
}

void countFetch(const std::string& url) {
    auto& counts = fetchCounts();
    if (!counts.on.load(std::memory_order_relaxed)) return;
    std::lock_guard g(counts.lock);
    ++counts.byUrl[url];
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
    auto* s = static_cast<UrlFetch::Shared*>(user);
    s->bytes.insert(s->bytes.end(), data, data + size * n);
    return size * n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* s = static_cast<UrlFetch::Shared*>(user);
    return s->cancelled.load(std::memory_order_relaxed) ? 1 : 0;
}

void runHttp(const SharedPtr& s, const std::string& url, UrlFetch::Options opt) {
    CURL* c = curl_easy_init();
    if (!c) {
        finish(*s, "Cannot start HTTP transfer");
        return;
    }
    char err[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, err);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, s.get());
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, s.get());
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(opt.timeoutSeconds * 1000));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(opt.connectTimeoutSeconds * 1000));
    CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(c);
    if (rc != CURLE_OK) {
        s->bytes.clear();
        finish(*s, s->cancelled.load() ? std::string("Request aborted") : std::string(*err ? err : curl_easy_strerror(rc)));
    } else if (status >= 400) {
        finish(*s, "HTTP/1.1 " + std::to_string(status));
    } else {
        finish(*s, {});
    }
}

// Engine worker threads for network fetches. Started on first use, joined at exit.
class FetchPool {
public:
    static FetchPool& get() {
        static FetchPool p;
        return p;
    }
    void submit(std::function<void()> job) {
        {
            std::lock_guard g(lock_);
            jobs_.push_back(std::move(job));
            if (threads_.size() < kThreads && idle_ == 0) threads_.emplace_back([this] { loop(); });
        }
        cv_.notify_one();
    }
    ~FetchPool() {
        {
            std::lock_guard g(lock_);
            stop_ = true;
        }
        cv_.notify_all();
        for (auto& t : threads_) t.join();
    }

private:
    static constexpr size_t kThreads = 4;
    FetchPool() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    void loop() {
        Profiler::nameThread("fetch worker");
        std::unique_lock g(lock_);
        for (;;) {
            ++idle_;
            cv_.wait(g, [&] { return stop_ || !jobs_.empty(); });
            --idle_;
            if (jobs_.empty()) return;  // stopping
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            g.unlock();
            {
                ProfileScope slice("url fetch");
                job();
            }
            g.lock();
        }
    }
    std::mutex lock_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    size_t idle_ = 0;
    bool stop_ = false;
};

}  // namespace

std::shared_ptr<UrlFetch> UrlFetch::start(std::string url) { return start(std::move(url), Options{}); }

std::shared_ptr<UrlFetch> UrlFetch::start(std::string url, Options options) {
    countFetch(url);
    auto f = std::shared_ptr<UrlFetch>(new UrlFetch());
    f->url_ = std::move(url);
    f->options_ = options;
    f->shared_ = std::make_shared<Shared>();
    const std::string& u = f->url_;
    if (isNetwork(u)) {
        SharedPtr s = f->shared_;
        std::string copy = u;
        FetchPool::get().submit([s, copy, options] { runHttp(s, copy, options); });
    } else {
        std::string error;
        fetchAtOnce(u, f->shared_->bytes, error);
        finish(*f->shared_, std::move(error));
    }
    return f;
}

bool UrlFetch::fetchLocalInto(const std::string& url, std::vector<uint8_t>& bytes, std::string& error) {
    if (isNetwork(url)) return false;
    countFetch(url);
    error.clear();
    fetchAtOnce(url, bytes, error);
    return true;
}

int64_t UrlFetch::fetchCount(const std::string& url) {
    auto& counts = fetchCounts();
    std::lock_guard g(counts.lock);
    auto it = counts.byUrl.find(url);
    return it == counts.byUrl.end() ? 0 : it->second;
}

void UrlFetch::resetFetchCounts() {
    auto& counts = fetchCounts();
    std::lock_guard g(counts.lock);
    counts.byUrl.clear();
    counts.on.store(true, std::memory_order_relaxed);
}

UrlFetch::~UrlFetch() {
    if (shared_) shared_->cancelled.store(true, std::memory_order_relaxed);
}

bool UrlFetch::isDone() const { return shared_->done.load(std::memory_order_acquire); }

const std::string& UrlFetch::error() const {
    static const std::string none;
    return isDone() ? shared_->error : none;
}

const std::vector<uint8_t>& UrlFetch::bytes() const {
    static const std::vector<uint8_t> none;
    return isDone() ? shared_->bytes : none;
}

std::vector<uint8_t> UrlFetch::takeBytes() {
    if (!isDone()) return {};
    return std::move(shared_->bytes);
}

std::string UrlFetch::text() const {
    const auto& b = bytes();
    size_t skip = (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) ? 3 : 0;
    return std::string(b.begin() + static_cast<std::ptrdiff_t>(skip), b.end());
}

AssetBundle* UrlFetch::assetBundle() {
    if (!bundleTried_) {
        // A fetch the worker never finishes stays untried, so a later ask may still get it.
        if (!waitDone(options_.timeoutSeconds)) return nullptr;
        bundleTried_ = true;
        if (error().empty()) bundle_ = AssetBundle::LoadFromMemory(bytes());
    }
    return bundle_.get();
}

bool UrlFetch::waitDone(double seconds) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!isDone()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

}  // namespace moon::engine
