// LZMA containers from outside: LzmaHelper's whole-container and sized forms and LZMA's buffer
// form must give bytes or an LzmaError, never a crash or an allocation the input cannot justify.
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "resources/lzma.h"
#include "resources/lzma_helper.h"

using namespace moon::resources;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> in(data, size);
    try {
        LzmaHelper::Decompress(in);
    } catch (const LzmaError&) {
    }
    // The sized form: the first 8 bytes choose the length, the rest is properties and stream.
    if (size >= 8) {
        int64_t outSize = 0;
        std::memcpy(&outSize, data, sizeof outSize);
        try {
            LzmaHelper::StreamDecompress(in.subspan(8), outSize);
        } catch (const LzmaError&) {
        }
    }
    try {
        auto bytes = std::make_shared<std::vector<uint8_t>>(in.begin(), in.end());
        LZMA::DecompressBytes(bytes);
    } catch (const LzmaError&) {
    }
    return 0;
}
