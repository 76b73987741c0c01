// URL fetch: file://, jar:file://PKG!/path (inside an application package) and http(s)://.
// Network fetches run on engine worker threads; local ones finish inside start(). The done
// flag may be polled from the main thread while it blocks. Dropping the last reference to a
// fetch cancels it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/object.h"

namespace moon::engine {

class AssetBundle;

class UrlFetch {
public:
    struct Options {
        double timeoutSeconds = 30;  // whole transfer; a hung server cannot block for ever
        double connectTimeoutSeconds = 10;
    };

    static std::shared_ptr<UrlFetch> start(std::string url);
    static std::shared_ptr<UrlFetch> start(std::string url, Options options);
    // What start() does for every URL it answers at once (all but http(s)), without a fetch
    // object: the bytes into `bytes`, whose capacity is reused, or `bytes` empty and the failure
    // in `error`. Counted like a started fetch. False, touching nothing, for http(s) URLs, which
    // need start(). A read of an indexed package or a file allocates nothing once `bytes` is
    // large enough.
    static bool fetchLocalInto(const std::string& url, std::vector<uint8_t>& bytes, std::string& error);
    ~UrlFetch();

    const std::string& url() const { return url_; }
    // Acquire read: once true, error(), bytes() and text() are final.
    bool isDone() const;
    // Empty while running and on success; otherwise the failure's description.
    const std::string& error() const;
    const std::vector<uint8_t>& bytes() const;
    // Moves the bytes out (none while running); bytes() is empty afterwards.
    std::vector<uint8_t> takeBytes();
    std::string text() const;  // bytes as UTF-8, a leading byte-order mark removed
    // Blocks the calling thread until done or the limit passes; true when done.
    bool waitDone(double seconds) const;
    // How many fetches of exactly this URL were started since the last reset (tests count
    // fetches per resource with it); nothing is counted before the first reset.
    static int64_t fetchCount(const std::string& url);
    static void resetFetchCounts();

    // The fetched bytes as an asset bundle, loaded on the first ask and the same bundle after.
    // Asked before the fetch is done, it waits for it (within the fetch's time-out). None when
    // the fetch failed or ran out of time, the bytes are not a bundle, or it was unloaded.
    AssetBundle* assetBundle();

    // Result state shared with the worker that fills it.
    struct Shared {
        std::atomic<bool> done{false};
        std::atomic<bool> cancelled{false};
        std::string error;
        std::vector<uint8_t> bytes;
    };

private:
    UrlFetch() = default;
    std::string url_;
    Options options_;
    std::shared_ptr<Shared> shared_;
    bool bundleTried_ = false;
    ObjectRef<AssetBundle> bundle_;
};

}  // namespace moon::engine
