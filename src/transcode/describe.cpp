// Type-tree driven decoding of object data into dictionaries.
#include "transcode/describe.h"

#include <cstring>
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

// How many entries a dictionary is made ready for, at most: the size its member's dictionary
// reached in the previous object of the type (objects of one type mostly have the same shape).
constexpr size_t kMaxHint = 4096;

void remember(uint16_t& hint, const Dictionary& d) { hint = static_cast<uint16_t>(std::min(d.size(), kMaxHint)); }

class Decoder {
public:
    // `freshRoot`: the root dictionary started empty, so a member outside array elements whose
    // name no other member has cannot find its key already there.
    Decoder(EndianBinaryReader& r, std::vector<ClassMember>& members, bool freshRoot)
        : r_(r), m_(members), freshRoot_(freshRoot) {}

    // Decodes members [begin, end) into `root`.
    //
    // `current` is the dictionary the next member goes into unless its level drops. It is held
    // by its entry in `root` or in a dictionary below it, and only a set into the dictionary that
    // holds it can drop it; every such set is followed by `current` moving to that dictionary
    // (or to the new one the set stored), so it is never used once dropped.
    void decode(size_t begin, size_t end, Dictionary& root, int depth) {
        Dictionary* current = &root;
        ClassMember* owner = nullptr;  // the structure member whose dictionary `current` is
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
            if (target != current && owner) {
                remember(owner->entryHint, *current);
                owner = nullptr;
            }
            switch (kind) {
                case Kind::String:
                    store(*target, m, depth, r_.ReadAlignedString(r_.ReadInt32()));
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
                    dict->reserve(m.entryHint);
                    Dictionary* next = dict.get();
                    store(*target, m, depth, std::move(dict));
                    // An owner left here means target is its dictionary: complete with this entry.
                    if (owner) remember(owner->entryHint, *current);
                    current = next;
                    owner = &m;
                    ++i;
                    continue;
                }
                case Kind::I8: store(*target, m, depth, r_.ReadSByte()); ++i; break;
                case Kind::U8: store(*target, m, depth, r_.ReadByte()); ++i; break;
                case Kind::I16: store(*target, m, depth, r_.ReadInt16()); ++i; break;
                case Kind::U16: store(*target, m, depth, r_.ReadUInt16()); ++i; break;
                case Kind::I32: store(*target, m, depth, r_.ReadInt32()); ++i; break;
                case Kind::U32: store(*target, m, depth, r_.ReadUInt32()); ++i; break;
                case Kind::I64: store(*target, m, depth, r_.ReadInt64()); ++i; break;
                case Kind::U64: store(*target, m, depth, r_.ReadUInt64()); ++i; break;
                case Kind::F32: store(*target, m, depth, r_.ReadSingle()); ++i; break;
                case Kind::F64: store(*target, m, depth, r_.ReadDouble()); ++i; break;
                case Kind::Bool: store(*target, m, depth, r_.ReadBoolean()); ++i; break;
            }
            if (alignAfter && kind != Kind::Array) r_.AlignStream(4);
            current = target;
        }
        if (owner) remember(owner->entryHint, *current);
    }

private:
    // Returns the index after the array's element members.
    size_t decodeArray(size_t at, size_t end, Dictionary& target, int depth) {
        if (depth >= kMaxArrayDepth) throw std::runtime_error("type tree nests arrays too deeply");
        ClassMember& array = m_[at];
        const int32_t level = array.Level;
        const bool align = (array.Flag & kAlignAfter) != 0 || (at > 0 && (m_[at - 1].Flag & kAlignAfter) != 0);
        auto made = std::make_shared<Dictionary>();
        made->reserve(array.entryHint);
        // Held by its entry in `target`, which the elements (decoded into it alone) cannot replace.
        Dictionary& dict = *made;
        store(target, array, depth, std::move(made));
        const int32_t count = r_.ReadInt32();
        const size_t first = std::min(at + 2, end);
        size_t last = first;
        while (last < end && m_[last].Level > level) ++last;
        for (int32_t e = 0; e < count; ++e) {
            const int64_t before = r_.Position();
            decode(first, last, dict, depth + 1);
            // An element that reads nothing would read nothing again with the same outcome.
            if (r_.Position() == before) break;
        }
        remember(array.entryHint, dict);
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

    // Members outside array elements are decoded at most once per object.
    template <typename T>
    void store(Dictionary& target, const ClassMember& m, int depth, T&& value) {
        if (depth == 0 && freshRoot_ && m.uniqueName) target.add(m.Name, std::forward<T>(value));
        else target.put(m.Name, std::forward<T>(value));
    }

    EndianBinaryReader& r_;
    std::vector<ClassMember>& m_;
    bool freshRoot_;
};

void markUniqueNames(US::ClassStruct& type) {
    std::unordered_map<std::string_view, int> uses;
    for (const ClassMember& m : type.members) ++uses[m.Name];
    for (ClassMember& m : type.members) m.uniqueName = uses[m.Name] == 1;
    type.namesMarked = true;
}

}  // namespace

namespace {

bool sameKey(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a.empty() || (a[0] == b[0] && std::memcmp(a.data(), b.data(), a.size()) == 0));
}

}  // namespace

DictValue* Dictionary::slot(const std::string& key) {
    if (!index_) {
        for (auto& e : entries)
            if (sameKey(e.first, key)) return &e.second;
        return nullptr;
    }
    const auto it = index_->find(key);
    return it == index_->end() ? nullptr : &entries[it->second].second;
}

void Dictionary::indexLast() {
    if (!index_) {
        index_ = std::make_unique<std::unordered_map<std::string, size_t>>();
        for (size_t i = 0; i < entries.size(); ++i) index_->emplace(entries[i].first, i);
    } else {
        index_->emplace(entries.back().first, entries.size() - 1);
    }
}

const DictValue* Dictionary::find(std::string_view key) const {
    const auto at = indexOf(key);
    return at ? &entries[*at].second : nullptr;
}

std::optional<size_t> Dictionary::indexOf(std::string_view key) const {
    if (!index_) {
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].first == key) return i;
        return std::nullopt;
    }
    const auto it = index_->find(std::string(key));
    if (it == index_->end()) return std::nullopt;
    return it->second;
}

void Describe::collect(const US::APD& asset, Dictionary& dic) {
    US::AF& file = *asset.sourceFile;
    file.a_Stream.Position(asset.Offset);
    const auto it = file.ClassStructures.find(asset.Type1);
    if (it == file.ClassStructures.end()) return;
    US::ClassStruct& type = it->second;
    if (!type.namesMarked) markUniqueNames(type);
    const bool fresh = dic.size() == 0;
    if (fresh) dic.reserve(type.entryHint);
    Decoder(file.a_Stream, type.members, fresh).decode(0, type.members.size(), dic, 0);
    remember(type.entryHint, dic);
}

}  // namespace moon::transcode
