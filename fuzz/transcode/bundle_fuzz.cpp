// Fuzz target: a bundle container opened from raw bytes, then each file parsed.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "support/lzma_ops.h"
#include "transcode/assets_file.h"
#include "transcode/bundle_file.h"

using namespace moon::transcode;

// Opens the input as a bundle and parses each file in its list as a big-endian assets file. An
// exception counts as a refusal, so a run fails on crashes and sanitizer reports alone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        fixtures::installLzmaOps();
        // Set once per process, before the first bundle opens: 64 << 20 is 67,108,864 bytes.
        US::BF::classwide().maxExpandedBytes = 64 << 20;
        return true;
    }();
    (void)ready;
    try {
        const US::BF bundle(std::vector<uint8_t>(data, data + size));
        for (const auto& f : bundle.MemoryAssetsFileList)
            US::AF(f.fileName, US::EndianBinaryReader(f.memStream, US::EndianType::BigEndian));
    } catch (const std::exception&) {
    }
    return 0;
}
