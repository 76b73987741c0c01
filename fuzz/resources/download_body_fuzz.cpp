// Download body decoding fed in fuzzed piece sizes: the decoded bytes (or the failure) must not
// depend on how the body was cut, and no piece may exceed the output buffer. The Content-Range
// reader runs over a fuzzed header value beside it.
//
// Input: byte 0 = encoding (mod 3: identity, gzip, zlib); byte 1 = k piece sizes (mod 9), then
// k bytes of sizes (0 reads as 256); then 1 byte n and n bytes of Content-Range value; then
// the body.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "resources/download_body.h"

namespace {

using moon::resources::BodyDecoder;
using moon::resources::BodyEncoding;
using moon::resources::DownloadError;

void require(bool ok) {
    if (!ok) __builtin_trap();
}

struct Result {
    std::vector<uint8_t> bytes;
    bool failed = false;
};

Result decode(BodyEncoding e, const uint8_t* body, size_t n, const std::vector<size_t>& pieces) {
    std::vector<uint8_t> out(64);
    Result r;
    try {
        BodyDecoder dec(e, out, [&](std::span<const uint8_t> p) {
            require(p.size() <= out.size() && !p.empty());
            r.bytes.insert(r.bytes.end(), p.begin(), p.end());
            // A forged stream can inflate far; a download would stop on the size check.
            if (r.bytes.size() > (1u << 22)) throw DownloadError("large");
        });
        size_t at = 0, i = 0;
        while (at < n) {
            size_t step = pieces.empty() ? n : pieces[i++ % pieces.size()];
            if (step > n - at) step = n - at;
            dec.feed({body + at, step});
            at += step;
        }
        dec.finish();
    } catch (const DownloadError&) {
        r.failed = true;
    }
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const auto e = BodyEncoding(data[0] % 3);
    size_t k = data[1] % 9, p = 2;
    std::vector<size_t> pieces;
    for (; k > 0 && p < size; --k, ++p) pieces.push_back(data[p] ? data[p] : 256);
    if (p >= size) return 0;
    size_t n = data[p++];
    if (n > size - p) n = size - p;
    auto start = moon::resources::contentRangeStart({reinterpret_cast<const char*>(data + p), n});
    require(!start || *start >= 0);
    p += n;

    auto whole = decode(e, data + p, size - p, {});
    auto cut = decode(e, data + p, size - p, pieces);
    require(whole.failed == cut.failed);
    // The bytes before a failure may differ only in where the fault was noticed.
    if (!whole.failed) require(whole.bytes == cut.bytes);
    return 0;
}
