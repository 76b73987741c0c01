// LZMA-alone coding over liblzma's raw LZMA1 coder (LZMA_FILTER_LZMA1EXT: the length travels
// outside the stream and no end marker is written).
#include "resources/lzma_codec.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include <fmt/format.h>
#include <lzma.h>

namespace moon::resources {
namespace {

// Encodes and decodes raw LZMA1 streams through liblzma, writing the 13-byte container header on
// encode and leaving its parsing to the callers on decode. Each decode first passes outputBound,
// which settles the largest permitted output from the declared length, the stream size and the
// caller's limit; startDecoder then uses that bound to cap the window. lzmaDecode fills one buffer
// when the length is known and otherwise collects the pieces lzmaDecodeTo produces. Library status
// codes become exceptions in fail, and a Coder releases the library's memory when it goes out of
// scope.
constexpr size_t kChunkBytes = size_t{1} << 20;
// Room for the range coder's start-up, where probabilities have not yet adapted.
constexpr uint64_t kExpansionSlack = 64 * 1024;

// LZMA_STREAM_INIT lets lzma_end run even if no coder was ever set up. Copying is barred because
// two copies would free the same internal state.
struct Coder {
    lzma_stream s = LZMA_STREAM_INIT;
    Coder() = default;
    Coder(const Coder&) = delete;
    Coder& operator=(const Coder&) = delete;
    ~Coder() { lzma_end(&s); }
};

// Running out of memory is raised as std::bad_alloc, so a handler for LzmaError alone does not see
// it.
[[noreturn]] void fail(lzma_ret r) {
    switch (r) {
        case LZMA_MEM_ERROR: throw std::bad_alloc();
        case LZMA_DATA_ERROR: throw LzmaError("LZMA data is corrupt");
        case LZMA_BUF_ERROR: throw LzmaError("LZMA data is truncated");
        case LZMA_OPTIONS_ERROR: throw LzmaError("LZMA properties are invalid");
        default: throw LzmaError(fmt::format("LZMA coder failed with code {}", int(r)));
    }
}

uint64_t expansionBound(size_t streamBytes) {
    // Saturates instead of wrapping round. Below that point, 100 stream bytes give 100 * 8192 +
    // 65536 = 884736.
    if (streamBytes > (UINT64_MAX - kExpansionSlack) / kLzmaMaxExpansion) return UINT64_MAX;
    return uint64_t(streamBytes) * kLzmaMaxExpansion + kExpansionSlack;
}

// The most output this call may produce, refusing a declared length beyond it.
uint64_t outputBound(std::span<const uint8_t> stream, uint64_t length, uint64_t maxOutput) {
    uint64_t possible = expansionBound(stream.size());
    // With no declared length the tighter of the two bounds applies and is enforced while
    // decoding.
    if (length == kLzmaUnknownLength) return std::min(possible, maxOutput);
    if (length > maxOutput)
        throw LzmaError(fmt::format("LZMA declared length {} exceeds the limit of {} bytes", length, maxOutput));
    if (length > possible)
        throw LzmaError(fmt::format("LZMA declared length {} is more than {} bytes of data can expand to", length,
                                    stream.size()));
    return length;
}

void startDecoder(Coder& c, const LzmaProps& props, uint64_t length, uint64_t bound) {
    lzma_filter f{LZMA_FILTER_LZMA1EXT, nullptr};
    if (lzma_properties_decode(&f, nullptr, props.data(), props.size()) != LZMA_OK)
        throw LzmaError("LZMA properties are invalid");
    // The library allocated the options with malloc, as no allocator was passed; copying them
    // allows the block to be freed at once and the fields below to be changed.
    lzma_options_lzma opt = *static_cast<lzma_options_lzma*>(f.options);
    std::free(f.options);
    // A window larger than the whole output is never reached, so a forged dictionary size
    // costs no memory.
    uint64_t window = std::max<uint64_t>(bound, LZMA_DICT_SIZE_MIN);
    // The cast loses nothing, since window is below the 32-bit dict_size here. With a 64 MiB claim
    // and a bound of 100000 bytes, dict_size becomes 100000.
    if (opt.dict_size > window) opt.dict_size = uint32_t(window);
    opt.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    lzma_set_ext_size(opt, length);
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_ret r = lzma_raw_decoder(&c.s, filters); r != LZMA_OK) fail(r);
}

}  // namespace

uint64_t lzmaLengthField(int64_t field) {
    if (field == -1) return kLzmaUnknownLength;
    if (field < 0) throw LzmaError(fmt::format("LZMA declared length {} is invalid", field));
    return uint64_t(field);
}

std::vector<uint8_t> lzmaEncodeAlone(std::span<const uint8_t> input, const LzmaEncoderSettings& settings) {
    std::vector<uint8_t> out;
    out.reserve(kLzmaHeaderBytes + input.size() / 4 + 4096);
    out.push_back(uint8_t((settings.pb * 5 + settings.lp) * 9 + settings.lc));
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(settings.dictionarySize >> (8 * i)));
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(uint64_t(input.size()) >> (8 * i)));

    lzma_options_lzma opt{};
    if (lzma_lzma_preset(&opt, 6)) throw LzmaError("LZMA preset unavailable");
    // The header keeps the declared size; a smaller input is encoded with a window that just
    // covers it, which any decoder with the declared window reads alike.
    opt.dict_size = uint32_t(std::clamp<uint64_t>(input.size(), LZMA_DICT_SIZE_MIN, settings.dictionarySize));
    opt.lc = settings.lc;
    opt.lp = settings.lp;
    opt.pb = settings.pb;
    opt.nice_len = settings.fastBytes;
    opt.mode = settings.mode == LzmaMode::Fast ? LZMA_MODE_FAST : LZMA_MODE_NORMAL;
    opt.mf = LZMA_MF_BT4;
    opt.depth = 0;
    opt.ext_flags = 0;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};

    Coder c;
    if (lzma_ret r = lzma_raw_encoder(&c.s, filters); r != LZMA_OK) fail(r);
    c.s.next_in = input.data();
    c.s.avail_in = input.size();
    for (;;) {
        // A full buffer would leave the coder no room, so capacity doubles first; the bytes
        // already in out are carried along.
        if (out.size() == out.capacity()) out.reserve(out.capacity() * 2);
        size_t used = out.size();
        out.resize(out.capacity());
        c.s.next_out = out.data() + used;
        c.s.avail_out = out.size() - used;
        lzma_ret r = lzma_code(&c.s, LZMA_FINISH);
        // Drops the unused tail so that the size counts real bytes: with a capacity of 4109, 13
        // header bytes and 3796 bytes left over, 313 remain.
        out.resize(out.size() - c.s.avail_out);
        if (r == LZMA_STREAM_END) break;
        if (r != LZMA_OK) fail(r);
    }
    return out;
}

std::vector<uint8_t> lzmaDecode(const LzmaProps& props, std::span<const uint8_t> stream, uint64_t length,
                                uint64_t maxOutput) {
    std::vector<uint8_t> out;
    if (length == kLzmaUnknownLength) {
        lzmaDecodeTo(props, stream, length, maxOutput, [&](std::span<const uint8_t> piece) {
            out.insert(out.end(), piece.begin(), piece.end());
        });
        return out;
    }
    uint64_t bound = outputBound(stream, length, maxOutput);
    if (length == 0) return out;
    out.resize(size_t(length));
    Coder c;
    startDecoder(c, props, length, bound);
    c.s.next_in = stream.data();
    c.s.avail_in = stream.size();
    c.s.next_out = out.data();
    c.s.avail_out = out.size();
    for (;;) {
        lzma_ret r = lzma_code(&c.s, LZMA_FINISH);
        if (r == LZMA_STREAM_END) break;
        if (r != LZMA_OK) fail(r);
    }
    // An end reported with room left means fewer bytes than declared.
    if (c.s.avail_out != 0) fail(LZMA_BUF_ERROR);
    return out;
}

void lzmaDecodeTo(const LzmaProps& props, std::span<const uint8_t> stream, uint64_t length, uint64_t maxOutput,
                  const LzmaSink& sink) {
    uint64_t bound = outputBound(stream, length, maxOutput);
    if (length == 0) return;
    Coder c;
    startDecoder(c, props, length, bound);
    std::vector<uint8_t> chunk(size_t(std::min<uint64_t>(bound, kChunkBytes)));
    c.s.next_in = stream.data();
    c.s.avail_in = stream.size();
    uint64_t total = 0;
    for (;;) {
        c.s.next_out = chunk.data();
        c.s.avail_out = chunk.size();
        lzma_ret r = lzma_code(&c.s, LZMA_FINISH);
        size_t produced = chunk.size() - c.s.avail_out;
        total += produced;
        // Tested before the sink is called, so a piece that crosses the bound is not handed on.
        if (total > bound) throw LzmaError(fmt::format("LZMA data expands beyond the limit of {} bytes", bound));
        if (produced) sink(std::span<const uint8_t>(chunk.data(), produced));
        if (r == LZMA_STREAM_END) break;
        // The status is examined after the piece is delivered: on corrupt data the sink may
        // already have received what was decoded before the error.
        if (r != LZMA_OK) fail(r);
    }
    if (length != kLzmaUnknownLength && total != length) fail(LZMA_BUF_ERROR);
}

}  // namespace moon::resources
