// Type-tree driven decoding of object data into dictionaries.
#include "transcode/describe.h"

#include <stdexcept>

namespace moon::transcode {
namespace {

using US::ClassMember;
using US::EndianBinaryReader;

constexpr int32_t kAlignAfter = 0x4000;
// Arrays nest only a few levels in real type trees; deeper trees are forged.
constexpr int kMaxArrayDepth = 64;

enum class Kind { I8, U8, I16, U16, I32, U32, I64, U64, F32, F64, Bool, String, Array, TypelessData, Structure };

Kind kindOf(const std::string& type) {
    static const std::unordered_map<std::string_view, Kind> kinds = {
        {"SInt8", Kind::I8},
        {"UInt8", Kind::U8},
        {"short", Kind::I16},
        {"SInt16", Kind::I16},
        {"UInt16", Kind::U16},
        {"unsigned short", Kind::U16},
        {"int", Kind::I32},
        {"SInt32", Kind::I32},
        {"UInt32", Kind::U32},
        {"unsigned int", Kind::U32},
        {"Type*", Kind::U32},
        {"long long", Kind::I64},
        {"SInt64", Kind::I64},
        {"UInt64", Kind::U64},
        {"unsigned long long", Kind::U64},
        {"float", Kind::F32},
        {"double", Kind::F64},
        {"bool", Kind::Bool},
        {"string", Kind::String},
        {"Array", Kind::Array},
        {"TypelessData", Kind::TypelessData},
    };
    const auto it = kinds.find(type);
    return it == kinds.end() ? Kind::Structure : it->second;
}

DictValue readNumber(EndianBinaryReader& r, Kind k) {
    switch (k) {
        case Kind::I8: return r.ReadSByte();
        case Kind::U8: return r.ReadByte();
        case Kind::I16: return r.ReadInt16();
        case Kind::U16: return r.ReadUInt16();
        case Kind::I32: return r.ReadInt32();
        case Kind::U32: return r.ReadUInt32();
        case Kind::I64: return r.ReadInt64();
        case Kind::U64: return r.ReadUInt64();
        case Kind::F32: return r.ReadSingle();
        case Kind::F64: return r.ReadDouble();
        default: return r.ReadBoolean();
    }
}

class Decoder {
public:
    Decoder(EndianBinaryReader& r, std::vector<ClassMember>& members) : r_(r), m_(members) {}

    // Decodes members [begin, end) into `root`.
    void decode(size_t begin, size_t end, Dictionary& root, int depth) {
        Dictionary* current = &root;
        DictionaryPtr currentHold;  // keeps `current` alive if its key in the parent is replaced
        int32_t previousLevel = -1;
        size_t i = begin;
        while (i < end) {
            ClassMember& m = m_[i];
            Dictionary* target = m.Level < previousLevel ? &root : current;
            previousLevel = m.Level;
            if (m.alignBefore) r_.AlignStream(4);
            const bool alignAfter = (m.Flag & kAlignAfter) != 0;
            if (m.kind < 0) m.kind = static_cast<int8_t>(kindOf(m.Type));
            const Kind kind = static_cast<Kind>(m.kind);
            switch (kind) {
                case Kind::String:
                    target->set(m.Name, r_.ReadAlignedString(r_.ReadInt32()));
                    i += 4;
                    break;
                case Kind::TypelessData:
                    r_.Skip(r_.ReadInt32());
                    i += 3;
                    break;
                case Kind::Array:
                    i = decodeArray(i, end, *target, depth);
                    break;
                case Kind::Structure: {
                    if (alignAfter) markNextSibling(i);
                    auto dict = std::make_shared<Dictionary>();
                    target->set(m.Name, dict);
                    current = dict.get();
                    currentHold = std::move(dict);
                    ++i;
                    continue;
                }
                default:
                    target->set(m.Name, readNumber(r_, kind));
                    ++i;
                    break;
            }
            if (alignAfter && kind != Kind::Array) r_.AlignStream(4);
            current = target;
        }
    }

private:
    // Returns the index after the array's element members.
    size_t decodeArray(size_t at, size_t end, Dictionary& target, int depth) {
        if (depth >= kMaxArrayDepth) throw std::runtime_error("type tree nests arrays too deeply");
        const ClassMember& array = m_[at];
        const int32_t level = array.Level;
        const bool align = (array.Flag & kAlignAfter) != 0 || (at > 0 && (m_[at - 1].Flag & kAlignAfter) != 0);
        auto dict = std::make_shared<Dictionary>();
        target.set(array.Name, dict);
        const int32_t count = r_.ReadInt32();
        const size_t first = std::min(at + 2, end);
        size_t last = first;
        while (last < end && m_[last].Level > level) ++last;
        for (int32_t e = 0; e < count; ++e) {
            const int64_t before = r_.Position();
            decode(first, last, *dict, depth + 1);
            // An element that reads nothing would read nothing again with the same outcome.
            if (r_.Position() == before) break;
        }
        if (align) r_.AlignStream(4);
        return std::max(last, at + 1);
    }

    void markNextSibling(size_t at) {
        for (size_t j = at + 1; j < m_.size(); ++j) {
            if (m_[j].Level <= m_[at].Level) {
                m_[j].alignBefore = true;
                return;
            }
        }
    }

    EndianBinaryReader& r_;
    std::vector<ClassMember>& m_;
};

}  // namespace

// Small dictionaries (most of them) are searched in order; larger ones get a hash index so a
// forged type tree with thousands of names stays linear.
constexpr size_t kIndexFrom = 16;

void Dictionary::set(const std::string& key, DictValue value) {
    for (size_t i = 0; index_.empty() && i < entries.size(); ++i) {
        if (entries[i].first == key) {
            entries[i].second = std::move(value);
            return;
        }
    }
    if (!index_.empty()) {
        const auto it = index_.find(key);
        if (it != index_.end()) {
            entries[it->second].second = std::move(value);
            return;
        }
    }
    entries.emplace_back(key, std::move(value));
    if (entries.size() == kIndexFrom)
        for (size_t i = 0; i < entries.size(); ++i) index_.emplace(entries[i].first, i);
    else if (entries.size() > kIndexFrom)
        index_.emplace(key, entries.size() - 1);
}

const DictValue* Dictionary::find(std::string_view key) const {
    const auto at = indexOf(key);
    return at ? &entries[*at].second : nullptr;
}

std::optional<size_t> Dictionary::indexOf(std::string_view key) const {
    if (index_.empty()) {
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].first == key) return i;
        return std::nullopt;
    }
    const auto it = index_.find(std::string(key));
    if (it == index_.end()) return std::nullopt;
    return it->second;
}

void Describe::collect(const US::APD& asset, Dictionary& dic) {
    US::AF& file = *asset.sourceFile;
    file.a_Stream.Position(asset.Offset);
    const auto it = file.ClassStructures.find(asset.Type1);
    if (it == file.ClassStructures.end()) return;
    std::vector<ClassMember>& members = it->second.members;
    Decoder(file.a_Stream, members).decode(0, members.size(), dic, 0);
}

}  // namespace moon::transcode
