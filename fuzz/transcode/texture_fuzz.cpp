// Fuzz target: a texture object of chosen version, size, format and data, read and, for the
// ASTC formats, decoded through "misc" the way a transcode job does.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <exception>

#include "platform/misc/misc_library.h"
#include "support/bundle_writer.h"
#include "support/sample_objects.h"
#include "transcode/astc_texture.h"
#include "transcode/texture2d.h"

using namespace moon::transcode;
namespace fx = fixtures;

// Builds a serialized file around one texture object from fuzzed choices, parses it back, and
// decodes the texture if its format has an ASTC block size. The order of the Consume calls is the
// input format: adding, removing or moving one changes what stored corpus inputs mean.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    static const char* kVersions[] = {"5.1.0f1", "5.3.4p1", "5.6.4p4", "2017.4.3f1", "2018.2.0f2", "3.4.0f5", "4.7.2f1"};
    static const int kGenerations[] = {9, 14, 15, 16, 17};
    const std::string version = kVersions[in.ConsumeIntegralInRange<size_t>(0, std::size(kVersions) - 1)];
    // The bound 4 is the last index of kGenerations and has to follow its length.
    fx::SerializedLayout layout = fx::sampleFile(kGenerations[in.ConsumeIntegralInRange<size_t>(0, 4)], in.ConsumeBool(), version);
    const bool minus2 = in.ConsumeBool();
    if (minus2) layout.platform = -2, layout.bigEndian = false;

    fx::TextureDesc t;
    t.width = in.ConsumeIntegralInRange<int32_t>(-2, 300);
    t.height = in.ConsumeIntegralInRange<int32_t>(-2, 300);
    // Half of the choices stay in 48 to 59, so that the decoder is reached often; the others take
    // any 32-bit value.
    t.format = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(48, 59) : in.ConsumeIntegral<int32_t>();
    const bool rgb565 = in.ConsumeBool();
    const size_t cut = in.ConsumeIntegralInRange<size_t>(0, 8);
    t.data = in.ConsumeRemainingBytes<uint8_t>();

    auto object = fx::textureData(t, fx::layoutFor(version, layout.generation, minus2), layout.bigEndian);
    // Drops up to 8 bytes from the object's end to give truncated objects. The min stops the
    // unsigned subtraction from wrapping: 5 bytes with a cut of 8 leaves 0.
    object.resize(object.size() - std::min(cut, object.size()));
    fx::addObject(layout, 1, 28, std::move(object));
    const auto bytes = fx::buildSerializedFile(layout);
    US::AF file("CAB-fuzz", US::EndianBinaryReader(MemoryStream(shareBytes(bytes)), US::EndianType::BigEndian));
    if (!file.valid || file.preloadTable.empty()) return 0;
    try {
        const US::T2D tex(file.preloadTable[0]);
        const int block = astcBlockSize(tex.tt);
        if (!tex.d || block == 0 || tex.a <= 0 || tex.b <= 0) return 0;
        const int bpp = rgb565 ? 2 : 4;
        // Both factors are positive after the check above, so no negative value becomes a huge
        // size_t. 300 by 300 at bpp 4 gives 360,000 bytes.
        std::vector<uint8_t> out(size_t(tex.a) * size_t(tex.b) * size_t(bpp));
        decodeAstc(rgb565 ? &moon::platform::MiscLibrary::dech : &moon::platform::MiscLibrary::dec, *tex.d, tex.a,
                   tex.b, block, out, bpp);
    } catch (const std::exception&) {
    }
    return 0;
}
