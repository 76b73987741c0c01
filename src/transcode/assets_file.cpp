// Parsing of the engine's serialized files, generations 6 to 9 and 14 to 17.
#include "transcode/assets_file.h"

#include <stdexcept>

#include "transcode/engine_constants.h"
#include "engine/utf8_text.h"

namespace moon::transcode::US {
namespace {

// Reads one serialized file into type trees and an object table. The AF constructor runs parse,
// which reads the header, then the types through readOldTypes or readNewType, then the objects
// through readObjects, and sets valid last. These steps share a_Stream, so each must leave it
// exactly where the next section starts, and fileGen selects the layout at each step. From
// generation 16 on, objects name their type by its position in classIDs, so the types have to be
// read first.
constexpr int64_t kNodeRecordBytes = 24;

// Thrown only while parsing and caught by AF's constructor, so callers see valid == false instead.
class ParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

bool acceptedGeneration(int32_t gen) { return (gen >= 6 && gen <= 9) || (gen >= 14 && gen <= 17); }

void skipAlignedStringList(EndianBinaryReader& r) {
    const int32_t count = r.ReadInt32();
    for (int32_t i = 0; i < count; ++i) r.ReadAlignedString(r.ReadInt32());
}

}  // namespace

// buildTypeParts tests for these same characters directly and does not read this table, so a
// change to one needs the same change in the other.
const std::array<std::string_view, 11> AF::buildTypeSplit = {".", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};

const std::map<int32_t, std::string>& AF::commonStrings() {
    static const std::map<int32_t, std::string> table = [] {
        std::map<int32_t, std::string> t;
        const std::string_view block = commonStringBlock();
        size_t at = 0;
        // The key is the offset at which a string starts: a block holding "AB" and "C", each with
        // its terminator, gives keys 0 and 3. The last string needs its terminator too, for the
        // scan to reach the end.
        while (at < block.size()) {
            const size_t end = block.find('\0', at);
            t.emplace(static_cast<int32_t>(at), std::string(block.substr(at, end - at)));
            at = end + 1;
        }
        return t;
    }();
    return table;
}

std::vector<int32_t> AF::versionNumbers(std::string_view text, bool joinYear) {
    std::vector<int32_t> numbers;
    for (char c : text)
        if (c >= '0' && c <= '9') numbers.push_back(c - '0');
    // "2017.4.1f1" gives the digits 2, 0, 1, 7, 4, 1, 1 and leaves here as 2017, 4, 1, 1. Without
    // the join, the major number at index 0 would be 2.
    if (joinYear && numbers.size() >= 4 && numbers[0] == 2 && numbers[1] == 0 && numbers[2] == 1 && numbers[3] == 7) {
        numbers.erase(numbers.begin() + 1, numbers.begin() + 4);
        numbers[0] = 2017;
    }
    return numbers;
}

std::vector<std::string> AF::buildTypeParts(std::string_view text) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        // Digits separate parts just as dots do, so "2017.4.1f1" yields the single part "f".
        if (c == '.' || (c >= '0' && c <= '9')) {
            if (!part.empty()) parts.push_back(std::move(part));
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(std::move(part));
    return parts;
}

AF::AF(std::string name, EndianBinaryReader reader) : fullName(std::move(name)), a_Stream(std::move(reader)) {
    try {
        parse();
    } catch (...) {
        // Unreadable files are skipped by their users, so the cause is not kept.
        valid = false;
    }
}

// The result points into preloadTable, so adding to that vector invalidates it. The index holds
// positions, not pointers, because the table grows while it is being built.
const APD* AF::findObject(int64_t pathId) const {
    const auto it = objectIndex_.find(pathId);
    return it == objectIndex_.end() ? nullptr : &preloadTable[it->second];
}

void AF::parse() {
    EndianBinaryReader& r = a_Stream;
    const int64_t tableSize = r.ReadInt32();
    const int64_t fileSize = r.ReadInt32();
    fileGen = r.ReadInt32();
    const int64_t dataOffset = r.ReadInt32();
    if (!acceptedGeneration(fileGen)) return;

    // Up to generation 8 the metadata is the last tableSize bytes before fileSize: sizes of 200
    // and 1000 put it at 800. Later generations have it right after the header.
    if (fileGen <= 8) {
        r.Position(fileSize - tableSize);
        r.Skip(1);
        if (fileGen >= 7) m_Version = r.ReadStringToNull();
        if (fileGen == 8) platform = r.ReadInt32();
    } else {
        r.Skip(4);
        m_Version = r.ReadStringToNull();
        platform = r.ReadInt32();
        if (fileGen >= 14) baseDefinitions = r.ReadBoolean();
    }
    // A platform above 255 is taken as read in the wrong byte order. Generations 6 and 7 read no
    // platform, so the default 100663296 (0x06000000) gets here, becomes 6 and switches the reader
    // to little-endian for everything that follows.
    if (static_cast<uint32_t>(platform) > 255) {
        platform = static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(platform)));
        r.endian = EndianType::LittleEndian;
    }

    if (fileGen < 14) {
        readOldTypes();
    } else {
        const int32_t types = r.ReadInt32();
        for (int32_t i = 0; i < types; ++i) readNewType();
    }
    if (fileGen >= 7 && fileGen <= 13) r.Skip(4);

    readObjects(dataOffset);
    // Must follow readObjects: in a generation-6 file, m_Version is replaced by the text found in
    // a build settings object.
    version = versionNumbers(m_Version, true);
    buildType = buildTypeParts(m_Version);

    if (fileGen >= 14) {
        const int32_t count = r.ReadInt32();
        for (int32_t i = 0; i < count; ++i) {
            r.Skip(4);
            r.AlignStream(4);
            r.Skip(8);
        }
    }
    // Nothing is kept from this list, but valid is set only after it, so an exception here still
    // leaves the file invalid.
    const int32_t externals = r.ReadInt32();
    for (int32_t i = 0; i < externals; ++i) {
        r.ReadStringToNull();
        r.Skip(20);
        r.ReadStringToNull();
    }
    valid = true;
}

void AF::readOldTypes() {
    EndianBinaryReader& r = a_Stream;
    const int32_t types = r.ReadInt32();
    for (int32_t i = 0; i < types; ++i) {
        ClassStruct cs;
        cs.ID = r.ReadInt32();
        r.ReadStringToNull();
        r.ReadStringToNull();
        r.Skip(20);
        readOldNodes(cs.members);
        const int32_t key = cs.ID;
        // A repeated key fails the whole file here, whereas readNewType lets the later type
        // replace the earlier one.
        if (!ClassStructures.emplace(key, std::move(cs)).second) throw ParseError("repeated type key");
    }
}

// The old layout nests each node's children after it; walked with an explicit stack of
// children still to read, so a forged depth cannot exhaust the call stack.
void AF::readOldNodes(std::vector<ClassMember>& members) {
    EndianBinaryReader& r = a_Stream;
    std::vector<int32_t> pending{r.ReadInt32()};
    while (!pending.empty()) {
        if (pending.back() <= 0) {
            pending.pop_back();
            continue;
        }
        --pending.back();
        ClassMember m;
        // The stack depth gives the level. With two children under the root, the first having one
        // child itself, the stack holds 1, 2 and again 1 counts as the nodes are read, giving
        // levels 0, 1, 0.
        m.Level = static_cast<int32_t>(pending.size()) - 1;
        m.Type = r.ReadStringToNull();
        m.Name = r.ReadStringToNull();
        m.Size = r.ReadInt32();
        r.Skip(12);
        m.Flag = r.ReadInt32();
        const int32_t children = r.ReadInt32();
        members.push_back(std::move(m));
        pending.push_back(children);
    }
}

void AF::readNewType() {
    EndianBinaryReader& r = a_Stream;
    const int32_t classId = r.ReadInt32();
    int32_t key = classId;
    if (fileGen >= 16) {
        r.Skip(1);
        const int32_t scriptIndex = r.ReadInt16();
        // Script types get negative keys, 0 becoming -1 and 3 becoming -4, which keeps them apart
        // from class IDs of 0 and above. classIDs keeps the real class ID beside the key.
        if (scriptIndex >= 0) key = -1 - scriptIndex;
        classIDs.emplace_back(key, classId);
        const int64_t at = r.Position();
        // This is only a peek: the position is restored, so the 16 bytes skipped on a zero include
        // the zero itself.
        const int32_t next = r.ReadInt32();
        r.Position(at);
        if (next == 0) r.Skip(16);
    }
    if (key < 0) r.Skip(16);
    r.Skip(16);
    if (!baseDefinitions) return;

    const int64_t nodes = r.ReadInt32();
    const int64_t stringBytes = r.ReadInt32();
    if (nodes < 0 || stringBytes < 0) throw ParseError("negative type-tree size");
    const int64_t nodesAt = r.Position();
    // Checked before the reserve below, so a forged count cannot demand more memory than the
    // file's size justifies. The product is 64-bit and cannot overflow for a 32-bit count.
    if (nodes * kNodeRecordBytes > r.Remaining()) throw EndOfDataError("type-tree nodes run past the end");
    r.Position(nodesAt + nodes * kNodeRecordBytes);
    // The string buffer lies behind the node records but is needed to name them, so it is fetched
    // first and the reader then returns to the nodes.
    const std::span<const uint8_t> strings = r.ReadSpan(stringBytes);
    r.Position(nodesAt);

    ClassStruct cs;
    cs.ID = key;
    cs.members.reserve(static_cast<size_t>(nodes));
    for (int64_t i = 0; i < nodes; ++i) {
        ClassMember m;
        r.ReadUInt16();
        // The stored level counts the root as 0; subtracting 1 puts its children at 0, as in the
        // old layout.
        m.Level = static_cast<int32_t>(r.ReadByte()) - 1;
        r.ReadByte();
        m.Type = readNodeName(strings);
        m.Name = readNodeName(strings);
        m.Size = r.ReadInt32();
        const int32_t index = r.ReadInt32();
        m.Flag = r.ReadInt32();
        // A node with index 0 is left out, yet its fields are read in full so that the next record
        // starts at the right byte.
        if (index != 0) cs.members.push_back(std::move(m));
    }
    r.Position(nodesAt + nodes * kNodeRecordBytes + stringBytes);
    ClassStructures.insert_or_assign(key, std::move(cs));
}

std::string AF::readNodeName(std::span<const uint8_t> localStrings) {
    const uint16_t offset = a_Stream.ReadUInt16();
    const uint16_t marker = a_Stream.ReadUInt16();
    // A nonzero marker selects the common table, where an unknown offset such as 7 becomes the
    // text "7". Otherwise the offset is into this type's own buffer; one equal to the buffer's
    // size gives an empty name.
    if (marker != 0) {
        const auto& common = commonStrings();
        const auto it = common.find(offset);
        return it != common.end() ? it->second : std::to_string(offset);
    }
    if (offset > localStrings.size()) throw ParseError("type-tree name outside the string buffer");
    const auto rest = localStrings.subspan(offset);
    size_t n = 0;
    while (n < rest.size() && rest[n] != 0) ++n;
    return engine::decodeUtf8(rest.first(n));
}

void AF::readObjects(int64_t dataOffset) {
    EndianBinaryReader& r = a_Stream;
    const int32_t count = r.ReadInt32();
    for (int32_t i = 0; i < count; ++i) {
        if (fileGen >= 14) r.AlignStream(4);
        APD o;
        o.m_PathID = fileGen < 14 ? r.ReadInt32() : r.ReadInt64();
        o.Offset = static_cast<int64_t>(r.ReadUInt32()) + dataOffset;
        o.Size = r.ReadInt32();
        if (fileGen >= 16) {
            const int32_t index = r.ReadInt32();
            if (index < 0 || static_cast<size_t>(index) >= classIDs.size()) throw ParseError("bad type index");
            o.Type1 = classIDs[static_cast<size_t>(index)].first;
            o.Type2 = static_cast<uint16_t>(classIDs[static_cast<size_t>(index)].second);
        } else {
            o.Type1 = r.ReadInt32();
            o.Type2 = r.ReadUInt16();
            r.Skip(2);
            if (fileGen == 15) r.Skip(1);
        }
        o.sourceFile = this;
        // size() is the position that push_back gives the object just below, so the index entry
        // has to be made first.
        if (!objectIndex_.emplace(o.m_PathID, preloadTable.size()).second) throw ParseError("repeated path id");
        preloadTable.push_back(o);
        if (fileGen == 6 && o.Type2 == kClassBuildSettings) {
            const int64_t back = r.Position();
            readBuildSettingsVersion(o);
            r.Position(back);
        }
    }
}

// Build settings of a generation-6 file: the version numbers consulted are those of the file
// at this point of parsing, before its version text is known.
void AF::readBuildSettingsVersion(const APD& object) {
    EndianBinaryReader& r = a_Stream;
    r.Position(object.Offset);
    skipAlignedStringList(r);
    // In a generation-6 file version still holds its initial zeros here, so major is 0 and just
    // one string list and four bytes precede the version text.
    const int32_t major = versionAt(0);
    const int32_t minor = versionAt(1);
    if (major == 5) skipAlignedStringList(r);
    r.Skip(4);
    if (fileGen > 7) r.Skip(4);
    if (fileGen > 8) r.Skip(4);
    const bool alphaBuild = !buildType.empty() && buildType[0] == "a";
    if (major == 5 || (major == 4 && (minor > 2 || (minor == 2 && !alphaBuild)))) r.Skip(4);
    m_Version = r.ReadAlignedString(r.ReadInt32());
}

PPtr PPtrHelpers::ReadPPtr(AF& sourceFile) {
    EndianBinaryReader& r = sourceFile.a_Stream;
    PPtr p;
    // The file index is read only to reach the path id; m_FileID keeps its default of -1.
    r.ReadInt32();
    p.m_PathID = sourceFile.fileGen < 14 ? r.ReadInt32() : r.ReadInt64();
    return p;
}

}  // namespace moon::transcode::US
