// Download body decoding: the response's content-encoding picks identity, gzip or zlib, and
// the decoded bytes leave in pieces no longer than the output buffer, so a 1024-byte buffer
// gives the 1024-byte chunks the downloader writes and flushes one by one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace moon::resources {

// A failure of a download job; what() is the text scripts receive.
class DownloadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class BodyEncoding { Identity, Gzip, Zlib };

// "gzip..." reads as gzip (RFC 1952), "deflate..." as zlib (RFC 1950), anything else as is.
BodyEncoding bodyEncodingOf(std::string_view contentEncoding);

// First byte position of a Content-Range value ("bytes 100-199/200"); none when the value is
// not a satisfied byte range.
std::optional<int64_t> contentRangeStart(std::string_view value);

// Header text helpers: ASCII case-insensitive prefix test (prefix given in lower case), and the
// value without surrounding blanks and line ends.
bool startsWithNoCase(std::string_view text, std::string_view prefix);
std::string_view trimmed(std::string_view s);

class BodyDecoder {
public:
    using Sink = std::function<void(std::span<const uint8_t>)>;

    // out is where decoded pieces are built; sink receives each piece, at most out.size()
    // bytes (plain bodies are cut from the input directly). out must outlive the decoder.
    BodyDecoder(BodyEncoding encoding, std::span<uint8_t> out, Sink sink);
    ~BodyDecoder();
    BodyDecoder(const BodyDecoder&) = delete;
    BodyDecoder& operator=(const BodyDecoder&) = delete;

    // Raises DownloadError on data the decoder cannot read; whatever was decoded before the
    // fault has reached the sink.
    void feed(std::span<const uint8_t> data);
    // Raises DownloadError when a compressed body ended before its stream did.
    void finish();

private:
    struct Inflater;
    BodyEncoding encoding_;
    std::span<uint8_t> out_;
    Sink sink_;
    std::unique_ptr<Inflater> inflater_;
};

}  // namespace moon::resources
