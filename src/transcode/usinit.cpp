// USINIT: the five operations, made once.
#include "transcode/usinit.h"

#include <optional>

#include "platform/misc/misc_library.h"
#include "resources/file_utils.h"
#include "resources/lzma_helper.h"
#include "transcode/misc.h"

namespace moon::transcode {
namespace {

// Keeps a single set of operations in a function-local static, built by the first init and handed
// to Misc::init by each call, until reset drops it. The decoders are stored as plain function
// pointers, which is what lets nativeEntryPoint recognise them later and give a job the native
// address.
struct Shared {
    std::optional<USINIT::Operations> ops;
    int builds = 0;
};
Shared& shared() {
    static Shared s;
    return s;
}

// A null content is passed on as an empty span rather than dereferenced.
void createFile(std::string filePath, ByteArray content) {
    resources::FileUtils::create(filePath, content ? std::span<const uint8_t>(*content) : std::span<const uint8_t>());
}
std::vector<uint8_t> streamDecompress(std::span<const uint8_t> in) { return resources::LzmaHelper::StreamDecompress(in); }
std::vector<uint8_t> streamDecompressSize(std::span<const uint8_t> in, int64_t outSize) {
    return resources::LzmaHelper::StreamDecompress(in, outSize);
}

}  // namespace

void USINIT::dec(ByteArray a, int32_t b, int32_t c, ByteArray d, int32_t e, int32_t f) {
    platform::MiscLibrary::dec(a ? a->data() : nullptr, b, c, d ? d->data() : nullptr, e, f);
}

void USINIT::dech(ByteArray a, int32_t b, int32_t c, ByteArray d, int32_t e, int32_t f) {
    platform::MiscLibrary::dech(a ? a->data() : nullptr, b, c, d ? d->data() : nullptr, e, f);
}

// target returns a pointer only when op holds exactly this function pointer type; an empty op or a
// lambda gives null, and decodeTexture then copies the block data into an array.
AstcDecodeFn USINIT::nativeEntryPoint(const DecodeFn& op) {
    using ArrayForm = void (*)(ByteArray, int32_t, int32_t, ByteArray, int32_t, int32_t);
    const ArrayForm* form = op.target<ArrayForm>();
    if (!form) return nullptr;
    if (*form == &USINIT::dec) return &platform::MiscLibrary::dec;
    if (*form == &USINIT::dech) return &platform::MiscLibrary::dech;
    return nullptr;
}

void USINIT::init() {
    auto& s = shared();
    if (!s.ops) {
        s.ops = Operations{&createFile, &streamDecompress, &streamDecompressSize, &USINIT::dec, &USINIT::dech};
        ++s.builds;
    }
    const Operations& o = *s.ops;
    Misc::init(o.create, o.decompress, o.decompressSize, o.dec, o.dech);
}

// The pointer leads into the shared state, so it must not be kept across reset.
const USINIT::Operations* USINIT::operations() { return shared().ops ? &*shared().ops : nullptr; }
int USINIT::builds() { return shared().builds; }
void USINIT::reset() { shared() = Shared{}; }

}  // namespace moon::transcode
