// Download body decoding over zlib's inflate (gzip and zlib wrappers) and the Content-Range
// reading the resume check needs.
#include "resources/download_body.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <fmt/format.h>
#include <zlib.h>

namespace moon::resources {

// Turns a response body into decoded pieces for a sink. bodyEncodingOf reads the header, the
// BodyDecoder constructor prepares inflate if the body is compressed, feed takes each received
// block in order, and finish comes after the last one. The inflate state lives across feed calls,
// so a compressed stream may be split between blocks at any byte. A plain body has no inflater_,
// and feed and finish test that pointer to tell the two cases apart.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

namespace {

const char* encodingName(BodyEncoding e) { return e == BodyEncoding::Gzip ? "gzip" : "zlib"; }

}  // namespace

BodyEncoding bodyEncodingOf(std::string_view contentEncoding) {
    auto v = trimmed(contentEncoding);
    if (startsWithNoCase(v, "gzip")) return BodyEncoding::Gzip;
    if (startsWithNoCase(v, "deflate")) return BodyEncoding::Zlib;
    return BodyEncoding::Identity;
}

std::optional<int64_t> contentRangeStart(std::string_view value) {
    auto v = trimmed(value);
    if (!startsWithNoCase(v, "bytes")) return std::nullopt;
    v = trimmed(v.substr(5));
    int64_t first = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), first);
    if (ec != std::errc() || first < 0 || end == v.data() + v.size() || *end != '-') return std::nullopt;
    return first;
}

struct BodyDecoder::Inflater {
    z_stream z{};
    bool ended = false;
};

BodyDecoder::BodyDecoder(BodyEncoding encoding, std::span<uint8_t> out, Sink sink)
    : encoding_(encoding), out_(out), sink_(std::move(sink)) {
    if (encoding_ == BodyEncoding::Identity) return;
    inflater_ = std::make_unique<Inflater>();
    // 16 + window bits asks inflate for the gzip wrapper; plain window bits for zlib.
    int bits = encoding_ == BodyEncoding::Gzip ? 16 + MAX_WBITS : MAX_WBITS;
    // A constructor that throws never reaches the destructor, so the inflateEnd there pairs only
    // with a successful inflateInit2.
    if (inflateInit2(&inflater_->z, bits) != Z_OK) {
        inflater_.reset();
        throw DownloadError(fmt::format("cannot start the {} decoder", encodingName(encoding_)));
    }
}

BodyDecoder::~BodyDecoder() {
    if (inflater_) inflateEnd(&inflater_->z);
}

void BodyDecoder::feed(std::span<const uint8_t> data) {
    if (!inflater_) {
        // Plain bytes need no staging: the pieces are cut straight from the input.
        while (!data.empty()) {
            // 2500 plain bytes with a 1024-byte out_ leave as 1024, 1024 and 452. out_ must not be
            // empty, or n would be 0 and the loop would not advance.
            size_t n = std::min(data.size(), out_.size());
            sink_(data.first(n));
            data = data.subspan(n);
        }
        return;
    }
    auto& in = *inflater_;
    // Bytes after the end of the compressed stream are not part of the file.
    if (in.ended) return;
    in.z.next_in = const_cast<Bytef*>(data.data());
    in.z.avail_in = static_cast<uInt>(data.size());
    while (in.z.avail_in > 0 && !in.ended) {
        // Each pass writes from the start of out_ again, so the sink must use or copy its piece
        // before it returns.
        in.z.next_out = out_.data();
        in.z.avail_out = static_cast<uInt>(out_.size());
        int rc = inflate(&in.z, Z_NO_FLUSH);
        size_t produced = out_.size() - in.z.avail_out;
        // Delivered before rc is looked at, because the call that returns Z_STREAM_END can also
        // produce the last bytes.
        if (produced > 0) sink_(out_.first(produced));
        if (rc == Z_STREAM_END) {
            in.ended = true;
        } else if (rc != Z_OK) {
            throw DownloadError(fmt::format("the {} body cannot be decoded: {}", encodingName(encoding_),
                                            in.z.msg ? in.z.msg : zError(rc)));
        }
    }
}

void BodyDecoder::finish() {
    // A plain body carries no end mark, so there is nothing to check for it here. A compressed
    // body that was never fed counts as cut short.
    if (!inflater_ || inflater_->ended) return;
    throw DownloadError(fmt::format("the {} body ended before its compressed stream", encodingName(encoding_)));
}

}  // namespace moon::resources
