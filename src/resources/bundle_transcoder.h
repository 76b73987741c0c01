// What the packaged-asset reader needs of a texture transcoder: start an in-memory transcode of
// bundle bytes it read, or report a failure through the transcoder's own completion, whose
// record it does not know.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace moon::resources {

class BundleTranscoder {
public:
    // A transcode completion handed through untouched; fail() calls it with (error, tag, none).
    class Completion {
    public:
        virtual ~Completion() = default;
        virtual void fail(const std::string& error, const std::string& tag) = 0;
    };

    virtual ~BundleTranscoder() = default;
    // Main thread. Starts a transcode of the first bytes of `buf` (the bundle's header gives
    // its size); none when accepted, else the transcoder's busy text. `buf` may be reused by
    // the caller as soon as this returns.
    virtual std::optional<std::string> transcodeBuffer(const std::shared_ptr<std::vector<uint8_t>>& buf,
                                                       const std::string& str2, const std::optional<std::string>& str3,
                                                       bool flag, int32_t num, std::shared_ptr<Completion> complete) = 0;
};

}  // namespace moon::resources
