// Fuzz target: a serialized file and its type trees, then every object decoded through them
// and every texture object read.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "transcode/assets_file.h"
#include "transcode/describe.h"
#include "transcode/engine_constants.h"
#include "transcode/texture2d.h"

using namespace moon::transcode;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    US::AF file("CAB-fuzz", US::EndianBinaryReader(MemoryStream(shareBytes({data, data + size})), US::EndianType::BigEndian));
    if (!file.valid) return 0;
    for (const US::APD& o : file.preloadTable) {
        try {
            Dictionary dic;
            Describe::collect(o, dic);
        } catch (const std::exception&) {
        }
        if (o.Type2 != kClassTexture) continue;
        try {
            const US::T2D t(o);
        } catch (const std::exception&) {
        }
    }
    return 0;
}
