// An in-memory stream: a shared, immutable byte buffer seen through a window, with a position.
// Views into one buffer share it, so listing the files of a bundle copies nothing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace moon::transcode {

using SharedBytes = std::shared_ptr<const std::vector<uint8_t>>;

struct MemoryStream {
    SharedBytes buffer;
    size_t begin = 0;
    size_t length = 0;
    int64_t position = 0;

    MemoryStream() = default;
    explicit MemoryStream(SharedBytes bytes) : buffer(std::move(bytes)), length(buffer ? buffer->size() : 0) {}
    MemoryStream(SharedBytes bytes, size_t from, size_t count)
        : buffer(std::move(bytes)), begin(from), length(count) {}

    std::span<const uint8_t> data() const {
        return buffer ? std::span<const uint8_t>(buffer->data() + begin, length) : std::span<const uint8_t>();
    }
    // A stream over a window of this one, at position 0. The window must lie inside.
    MemoryStream slice(size_t from, size_t count) const { return MemoryStream(buffer, begin + from, count); }
};

// Bytes of a shared buffer handed out in place: the view keeps the buffer alive.
class SharedSpan {
public:
    SharedSpan() = default;
    SharedSpan(SharedBytes owner, std::span<const uint8_t> bytes) : owner_(std::move(owner)), bytes_(bytes) {}

    const uint8_t* data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    auto begin() const { return bytes_.begin(); }
    auto end() const { return bytes_.end(); }
    uint8_t operator[](size_t i) const { return bytes_[i]; }
    operator std::span<const uint8_t>() const { return bytes_; }  // NOLINT: a view, like the span

    friend bool operator==(const SharedSpan& a, const std::vector<uint8_t>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    SharedBytes owner_;
    std::span<const uint8_t> bytes_;
};

inline SharedBytes shareBytes(std::vector<uint8_t> bytes) {
    return std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

}  // namespace moon::transcode
