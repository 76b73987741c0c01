// Body decoding: identity, gzip and zlib bodies fed in pieces of every size come out whole,
// in pieces no longer than the buffer; corrupt and cut streams fail; header values parse.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <random>
#include <vector>

#include <zlib.h>

#include "resources/download_body.h"

namespace moon::resources {
namespace {

// Round-trips bodies through BodyDecoder: sample() builds the plain bytes, compressed() encodes
// them with zlib, and decode() feeds them back in steps of a chosen size while its sink collects
// the output and notes the largest piece. The cases vary encoding and step, append bytes after the
// stream, damage it or shorten it, and expect either the identical bytes or a DownloadError. Two
// table cases check the header parsers on their own, including values they must refuse. The
// generator's seed is fixed, so runs see the same data.
std::vector<uint8_t> sample() {
    std::mt19937 gen(3);
    std::vector<uint8_t> out;
    // Half text (compresses well), half noise (does not), so output runs past many buffers.
    for (int i = 0; out.size() < 40000; ++i)
        for (char ch : "row " + std::to_string(i) + "\n") out.push_back(uint8_t(ch));
    for (int i = 0; i < 40000; ++i) out.push_back(uint8_t(gen()));
    return out;
}

std::vector<uint8_t> compressed(const std::vector<uint8_t>& data, BodyEncoding e) {
    if (e == BodyEncoding::Identity) return data;
    z_stream z{};
    // The window argument selects the wrapper: 16 + MAX_WBITS makes zlib write a gzip header and
    // trailer, plain MAX_WBITS a zlib one.
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, e == BodyEncoding::Gzip ? 16 + MAX_WBITS : MAX_WBITS, 8,
                           Z_DEFAULT_STRATEGY),
              Z_OK);
    // deflateBound is the worst case for this stream, so the single Z_FINISH call can reach
    // Z_STREAM_END without running out of room; total_out then trims the slack.
    std::vector<uint8_t> out(deflateBound(&z, uLong(data.size())));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct Decoded {
    std::vector<uint8_t> bytes;
    size_t largestPiece = 0;
};

Decoded decode(BodyEncoding e, const std::vector<uint8_t>& body, size_t step) {
    std::array<uint8_t, 1024> buffer{};
    Decoded d;
    BodyDecoder dec(e, buffer, [&](std::span<const uint8_t> piece) {
        d.largestPiece = std::max(d.largestPiece, piece.size());
        d.bytes.insert(d.bytes.end(), piece.begin(), piece.end());
    });
    // The last feed is clipped: a body of 10 bytes with step 7 goes in as 7 and 3. An empty body
    // skips the loop and goes straight to finish().
    for (size_t at = 0; at < body.size(); at += step)
        dec.feed(std::span(body).subspan(at, std::min(step, body.size() - at)));
    // A cut stream is a valid prefix, so its missing end can only show once the decoder is told
    // that no more input follows.
    dec.finish();
    return d;
}

TEST(DownloadBody, EveryEncodingAndFeedSizeGivesTheWholeBodyInBufferSizedPieces) {
    const auto data = sample();
    for (auto e : {BodyEncoding::Identity, BodyEncoding::Gzip, BodyEncoding::Zlib}) {
        const auto body = compressed(data, e);
        // Step 1 splits each wrapper field across feeds, 1023 and 1024 lie at the edge of the
        // buffer size, and body.size() hands over everything at once.
        for (size_t step : {size_t(1), size_t(7), size_t(1023), size_t(1024), size_t(16384), body.size()}) {
            SCOPED_TRACE(testing::Message() << int(e) << " step " << step);
            auto d = decode(e, body, step);
            EXPECT_EQ(d.bytes, data);
            // A piece is what one read returns: at most the buffer, the whole buffer when the
            // input allows it.
            EXPECT_LE(d.largestPiece, 1024u);
            if (step >= 1024) {
                EXPECT_EQ(d.largestPiece, 1024u);
            }
        }
    }
}

TEST(DownloadBody, BytesAfterTheCompressedStreamAreNotPartOfTheFile) {
    const auto data = sample();
    auto body = compressed(data, BodyEncoding::Gzip);
    body.insert(body.end(), {0, 0, 0, 'x', 'y'});
    EXPECT_EQ(decode(BodyEncoding::Gzip, body, 4096).bytes, data);
}

TEST(DownloadBody, CorruptOrCutStreamsFail) {
    const auto data = sample();
    for (auto e : {BodyEncoding::Gzip, BodyEncoding::Zlib}) {
        SCOPED_TRACE(int(e));
        auto body = compressed(data, e);
        auto bad = body;
        bad[0] ^= 0xFF;  // wrapper header
        EXPECT_THROW(decode(e, bad, 512), DownloadError);
        auto cut = body;
        cut.resize(body.size() / 2);
        EXPECT_THROW(decode(e, cut, 512), DownloadError);
        // Plain bytes labelled as compressed.
        EXPECT_THROW(decode(e, data, 512), DownloadError);
    }
    EXPECT_NO_THROW(decode(BodyEncoding::Identity, {}, 1));
}

TEST(DownloadBody, ContentEncodingChoosesTheDecoder) {
    struct Case {
        const char* value;
        BodyEncoding e;
    } cases[] = {{"gzip", BodyEncoding::Gzip},         {"GZip", BodyEncoding::Gzip},
                 {" gzip, identity", BodyEncoding::Gzip}, {"deflate", BodyEncoding::Zlib},
                 {"x-gzip", BodyEncoding::Identity},  {"br", BodyEncoding::Identity},
                 {"", BodyEncoding::Identity},        {"identity", BodyEncoding::Identity}};
    // Letter case, a leading blank and a further list entry do not matter; x-gzip and br count as
    // Identity, so such bodies would pass through undecoded.
    for (const auto& c : cases) EXPECT_EQ(bodyEncodingOf(c.value), c.e) << c.value;
}

TEST(DownloadBody, ContentRangeStart) {
    struct Case {
        const char* value;
        std::optional<int64_t> start;
    } cases[] = {{"bytes 100-199/200", 100},     {"bytes 0-9/*", 0},     {"BYTES  5-9/10", 5},
                 {"bytes */200", std::nullopt},  {"bytes -5-9/10", std::nullopt},
                 {"items 1-2/3", std::nullopt},  {"", std::nullopt},     {"bytes 12", std::nullopt},
                 {"bytes 99999999999999999999-1/2", std::nullopt}};
    // An unknown total and a doubled blank still give a start. No value comes from an unsatisfied
    // range, a negative start, another unit, a missing dash or a number beyond int64_t.
    for (const auto& c : cases) EXPECT_EQ(contentRangeStart(c.value), c.start) << c.value;
}

}  // namespace
}  // namespace moon::resources
