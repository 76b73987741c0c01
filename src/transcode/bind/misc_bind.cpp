// Misc, USINIT and Misc.INFO as scripts see them. The operation types are distinct callback
// types (DEC and DECH refuse each other). An operation made from a script function cannot run
// on the worker: the binding layer refuses the call there, and the job fails with that text.
#include "transcode/bind/misc_bind.h"

#include <optional>
#include <span>
#include <string>

#include "transcode/misc.h"
#include "transcode/usinit.h"
#include "vellum/collections.h"
#include "vellum/registry.h"

namespace moon::vellum {

// Makes the transcode types and functions available to scripts. The two trait specializations give
// indexed access to DescriptionList and Dictionary, the tag structs pair each callback type with
// its signature, and the bind functions register classes and callbacks under their script names.
template <>
struct ListTraits<transcode::DescriptionList> {
    static size_t count(const transcode::DescriptionList& l) { return l.items.size(); }
    static const transcode::DictionaryPtr& at(const transcode::DescriptionList& l, size_t i) { return l.items[i]; }
};

template <>
struct DictionaryTraits<transcode::Dictionary> {
    using Key = std::string;
    // find returns a position that keyAt and valueAt accept, since all three refer to the same
    // entries. The accessors return references into the dictionary and do no range check here, so
    // an index must be below count.
    static size_t count(const transcode::Dictionary& d) { return d.entries.size(); }
    static const std::string& keyAt(const transcode::Dictionary& d, size_t i) { return d.entries[i].first; }
    static const transcode::DictValue& valueAt(const transcode::Dictionary& d, size_t i) { return d.entries[i].second; }
    static std::optional<size_t> find(const transcode::Dictionary& d, const std::string& key) { return d.indexOf(key); }
};

}  // namespace moon::vellum

namespace moon::transcode {
namespace {

struct CREATE_FILE {
    using Signature = void(std::string, vellum::ByteArray);
};
struct DEC {
    using Signature = void(vellum::ByteArray, int32_t, int32_t, vellum::ByteArray, int32_t, int32_t);
};
// The signature equals DEC's, so the separate struct is all that tells the two apart. Turning one
// into an alias of the other would make them interchangeable.
struct DECH {
    using Signature = void(vellum::ByteArray, int32_t, int32_t, vellum::ByteArray, int32_t, int32_t);
};
// The input is a borrowed view, while the result is returned by value and belongs to the caller.
struct STREAM_DECOMPRESS {
    using Signature = std::vector<uint8_t>(std::span<const uint8_t>);
};
struct STREAM_DECOMPRESS_SIZE {
    using Signature = std::vector<uint8_t>(std::span<const uint8_t>, int64_t);
};

}  // namespace

void bindUSINIT(vellum::Registry& r) { r.defineClass<USINIT>("USINIT").function("init", &USINIT::init); }

void bindMisc(vellum::Registry& r) {
    r.defineClass<Misc>("Misc")
        .function("init",
                  [](vellum::Callback<CREATE_FILE> create, vellum::Callback<STREAM_DECOMPRESS> decompress,
                     vellum::Callback<STREAM_DECOMPRESS_SIZE> decompressSize, vellum::Callback<DEC> dec,
                     vellum::Callback<DECH> dech) {
                      // The tags end here and the functions go on by position. DEC and DECH share
                      // a signature, so keep the order of those two in particular.
                      Misc::init(create.fn, decompress.fn, decompressSize.fn, dec.fn, dech.fn);
                  })
        .function("read", &Misc::read)
        .function("readBuffer", &Misc::readBuffer)
        .function("readFile", &Misc::readFile)
        .function("readFileIntPtr", &Misc::readFileIntPtr)
        .constant("MAX_BUFF_SIZE", Misc::MAX_BUFF_SIZE);
}

void bindMiscInfoAndCreators(vellum::Registry& r) {
    r.defineClass<MiscInfo>("Misc.INFO")
        .constructor("New")
        .variable("a", &MiscInfo::a)
        .variable("b", &MiscInfo::b)
        .variable("bytes", &MiscInfo::bytes)
        .variable("textureFormat", &MiscInfo::textureFormat)
        .variable("list", &MiscInfo::list)
        .variable("flag", &MiscInfo::flag);
    // Registers three of the five callback types that Misc.init takes; bindBundleCreators
    // registers the other two under US.BF. Scripts need both functions to have run to have all
    // five names.
    r.defineCallback<CREATE_FILE>("Misc.CREATE_FILE");
    r.defineCallback<DEC>("Misc.DEC");
    r.defineCallback<DECH>("Misc.DECH");
}

void bindBundleCreators(vellum::Registry& r) {
    r.defineCallback<STREAM_DECOMPRESS>("US.BF.STREAM_DECOMPRESS");
    r.defineCallback<STREAM_DECOMPRESS_SIZE>("US.BF.STREAM_DECOMPRESS_SIZE");
}

}  // namespace moon::transcode
