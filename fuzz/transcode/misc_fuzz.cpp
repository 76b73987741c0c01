// Fuzz target: the runner's transcode step on an in-memory bundle, with flag and num chosen by
// the input and stub decoders that fail loudly when a call would read or write past an array.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

#include "support/lzma_ops.h"
#include "transcode/astc_texture.h"
#include "transcode/misc_job.h"

using namespace moon::transcode;

namespace {

template <int BytesPerPixel>
void stubDecoder(ByteArray a, int32_t b, int32_t c, ByteArray d, int32_t e, int32_t f) {
    if (!a || !d || b <= 0 || c <= 0 || e != f) std::abort();
    if (e != 4 && e != 5 && e != 6 && e != 8 && e != 10 && e != 12) std::abort();
    if (static_cast<int64_t>(a->size()) < astcDataBytes(b, c, e)) std::abort();
    const int64_t pixels = int64_t{b} * c * BytesPerPixel;
    if (static_cast<int64_t>(d->size()) < pixels) std::abort();
    // Touch both ends, so a wrong size shows under the sanitizer too.
    (*d)[0] = (*a)[0];
    (*d)[size_t(pixels) - 1] = (*a)[a->size() - 1];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    MiscJob job;
    job.state = 15;
    job._flag = in.ConsumeBool();
    job._num = in.ConsumeIntegralInRange<int32_t>(-1, 2);
    job.ops.dec = &stubDecoder<4>;
    job.ops.dech = &stubDecoder<2>;
    job.ops.bundle.StreamDecompress = &fixtures::lzmaStreamDecompress;
    job.ops.bundle.StreamDecompressSize = &fixtures::lzmaStreamDecompressSize;
    job.ops.bundle.maxExpandedBytes = int64_t{64} << 20;
    job.fileBuffer = std::make_shared<const std::vector<uint8_t>>(in.ConsumeRemainingBytes<uint8_t>());
    static MiscBuffer work;  // kept across runs, as the worker keeps it across jobs
    try {
        MiscResult r = runTranscode(job, work);
        if (!r.error && !r.bytes) std::abort();  // success always carries data
    } catch (const std::exception&) {
    }
    return 0;
}
