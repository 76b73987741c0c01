// USINIT: wires the transcode runner to the five operations it needs: the byte form of
// FileUtils.create, both forms of LzmaHelper.StreamDecompress and the native decoders dec and
// dech of the library "misc". The operations are made on the first init and handed to
// Misc::init again by every later one.
#pragma once

#include <string_view>

#include "engine/object.h"
#include "transcode/astc_texture.h"
#include "transcode/misc_job.h"

namespace moon::transcode {

class USINIT : public engine::Behaviour {
public:
    static constexpr std::string_view MISC_DLL = "misc";

    struct Operations {
        CreateFileFn create;
        US::StreamDecompressFn decompress;
        US::StreamDecompressSizeFn decompressSize;
        DecodeFn dec;
        DecodeFn dech;
    };

    // Main thread, while no transcode runs.
    static void init();

    // The operations made by the first init (none before it), and how often they were made.
    static const Operations* operations();
    static int builds();
    // Forgets the operations, for tests.
    static void reset();

    // The native entry points in the DEC form: a none array passes a null address.
    static void dec(ByteArray a, int32_t b, int32_t c, ByteArray d, int32_t e, int32_t f);
    static void dech(ByteArray a, int32_t b, int32_t c, ByteArray d, int32_t e, int32_t f);
    // The native entry point that `op` calls when it is one of the two above, else none: a job
    // can then hand it the block data in place instead of copying it into an array.
    static AstcDecodeFn nativeEntryPoint(const DecodeFn& op);
};

}  // namespace moon::transcode
