// liblzma-backed LZMA expansion that never trusts a declared size for allocation.
#include "support/lzma_ops.h"

#include <lzma.h>

#include <stdexcept>
#include <string>

#include "transcode/bundle_file.h"

namespace moon::transcode::fixtures {
namespace {

// Expands and produces LZMA data through liblzma's alone form, whose 13-byte header is 5 property
// bytes and an 8-byte size. Both decompressors end in decodeAlone, the sized one after building
// the size field its input lacks. The compressors go the other way: encodeAlone writes a whole
// stream, then the size field is filled in or cut out. Failures of the codec and of the size
// checks are raised as std::runtime_error.
constexpr uint64_t kMemLimit = 64u << 20;
constexpr uint64_t kUnknown = ~uint64_t{0};

// Decodes a 13-byte-header stream; the output grows as data is produced, up to `cap`.
std::vector<uint8_t> decodeAlone(std::span<const uint8_t> in, uint64_t declared, uint64_t cap) {
    lzma_stream s = LZMA_STREAM_INIT;
    // The limit bounds the decoder's own memory, mainly the dictionary named in the header, not
    // the output. The header is parsed inside lzma_code, so an oversized dictionary is reported
    // there.
    if (lzma_alone_decoder(&s, kMemLimit) != LZMA_OK) throw std::runtime_error("lzma: decoder init failed");
    // The declared size only picks the first buffer: 10 MiB declared still starts at 1 MiB, and
    // unknown starts at 64 KiB.
    std::vector<uint8_t> out(static_cast<size_t>(std::min<uint64_t>(declared == kUnknown ? 65536 : declared, 1u << 20)));
    s.next_in = in.data();
    s.avail_in = in.size();
    size_t produced = 0;
    lzma_ret ret = LZMA_OK;
    while (true) {
        // At the cap the decoder still runs with no room, so it can finish or report BUF_ERROR.
        if (produced == out.size() && out.size() < cap) {
            out.resize(static_cast<size_t>(std::min<uint64_t>(cap, std::max<size_t>(out.size() * 2, 4096))));
        }
        s.next_out = out.data() + produced;
        s.avail_out = out.size() - produced;
        // LZMA_FINISH says no more input will come, so a truncated stream ends in LZMA_BUF_ERROR
        // once progress stops instead of looping.
        ret = lzma_code(&s, LZMA_FINISH);
        produced = out.size() - s.avail_out;
        if (ret != LZMA_OK) break;
    }
    lzma_end(&s);
    if (ret != LZMA_STREAM_END) throw std::runtime_error("lzma: corrupt or truncated data (" + std::to_string(ret) + ")");
    if (declared != kUnknown && produced != declared) throw std::runtime_error("lzma: size differs from the header");
    out.resize(produced);
    return out;
}

uint64_t cap() { return static_cast<uint64_t>(US::BF::classwide().maxExpandedBytes); }

std::vector<uint8_t> encodeAlone(std::span<const uint8_t> in) {
    lzma_options_lzma opt;
    lzma_lzma_preset(&opt, 1);
    opt.dict_size = 1u << 20;
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&s, &opt) != LZMA_OK) throw std::runtime_error("lzma: encoder init failed");
    // One lzma_code call must finish the stream, so input that does not compress needs room too:
    // 100 bytes get 1174.
    std::vector<uint8_t> out(in.size() + in.size() / 2 + 1024);
    s.next_in = in.data();
    s.avail_in = in.size();
    s.next_out = out.data();
    s.avail_out = out.size();
    const lzma_ret ret = lzma_code(&s, LZMA_FINISH);
    out.resize(out.size() - s.avail_out);
    lzma_end(&s);
    if (ret != LZMA_STREAM_END) throw std::runtime_error("lzma: encoding failed");
    return out;
}

}  // namespace

std::vector<uint8_t> lzmaStreamDecompress(std::span<const uint8_t> in) {
    if (in.size() < 13) throw std::runtime_error("lzma: header too short");
    uint64_t declared = 0;
    for (int i = 12; i >= 5; --i) declared = (declared << 8) | in[static_cast<size_t>(i)];
    if (declared != kUnknown && declared > cap()) throw std::runtime_error("lzma: declared size beyond the limit");
    return decodeAlone(in, declared, cap());
}

std::vector<uint8_t> lzmaStreamDecompressSize(std::span<const uint8_t> in, int64_t outSize) {
    if (in.size() < 5 || outSize < 0 || static_cast<uint64_t>(outSize) > cap())
        throw std::runtime_error("lzma: bad sized stream");
    std::vector<uint8_t> framed(in.begin(), in.begin() + 5);
    // Low byte first: 300 becomes 2C 01 and six zero bytes.
    for (int i = 0; i < 8; ++i) framed.push_back(static_cast<uint8_t>(static_cast<uint64_t>(outSize) >> (8 * i)));
    framed.insert(framed.end(), in.begin() + 5, in.end());
    // Passing the size as the cap too keeps the buffer from growing past outSize.
    return decodeAlone(framed, static_cast<uint64_t>(outSize), static_cast<uint64_t>(outSize));
}

void installLzmaOps() {
    US::BF::classwide().StreamDecompress = lzmaStreamDecompress;
    US::BF::classwide().StreamDecompressSize = lzmaStreamDecompressSize;
}

std::vector<uint8_t> lzmaCompressWithSize(std::span<const uint8_t> in) {
    std::vector<uint8_t> out = encodeAlone(in);
    // The alone encoder writes the size as unknown; the real length replaces it here.
    for (int i = 0; i < 8; ++i) out[5 + static_cast<size_t>(i)] = static_cast<uint8_t>(uint64_t{in.size()} >> (8 * i));
    return out;
}

std::vector<uint8_t> lzmaCompressBare(std::span<const uint8_t> in) {
    std::vector<uint8_t> out = encodeAlone(in);
    // Without bytes 5 to 12 the length is lost, so whoever expands this must supply it.
    out.erase(out.begin() + 5, out.begin() + 13);
    return out;
}

}  // namespace moon::transcode::fixtures
