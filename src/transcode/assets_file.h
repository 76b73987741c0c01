// US.AF: one parsed serialized file of the engine (header, type trees, object table), with
// the object descriptors, type-tree nodes and object references that go with it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "transcode/endian_binary_reader.h"

namespace moon::transcode::US {

class AF;

// One type-tree node; the root's children have Level 0.
struct ClassMember {
    int32_t Level = 0;
    std::string Type;
    std::string Name;
    int32_t Size = 0;
    int32_t Flag = 0;
    bool alignBefore = false;  // set while decoding objects: align to 4 before this node
    int8_t kind = -1;          // how the node decodes, worked out from Type on first use
    uint16_t entryHint = 0;    // entries its dictionary had in the last object decoded
    bool uniqueName = false;   // no other node of the tree has this Name (known once namesMarked)
};

struct ClassStruct {
    int32_t ID = 0;
    std::vector<ClassMember> members;  // tree order, the root excluded
    uint16_t entryHint = 0;            // entries the root dictionary had in the last object decoded
    bool namesMarked = false;          // uniqueName is set on every member
};

// One object descriptor.
struct APD {
    int64_t m_PathID = 0;
    int64_t Offset = 0;  // absolute position of the object's data in the file
    int32_t Size = 0;
    int32_t Type1 = 0;   // type key into ClassStructures
    uint16_t Type2 = 0;  // class ID
    AF* sourceFile = nullptr;
};

struct PPtr {
    int32_t m_FileID = -1;
    int64_t m_PathID = 0;
};

struct PPtrHelpers {
    // Reads a file index (dropped) and a path id, 32-bit below generation 14, else 64-bit.
    static PPtr ReadPPtr(AF& sourceFile);
};

class AF {
public:
    // Parses at once from a reader positioned at the file's start; never throws: a file that
    // cannot be parsed is left with valid == false.
    AF(std::string fullName, EndianBinaryReader reader);
    AF(const AF&) = delete;
    AF& operator=(const AF&) = delete;

    std::string fullName;
    EndianBinaryReader a_Stream;
    int32_t fileGen = 0;
    bool valid = false;
    std::string m_Version = "2.5.0f5";
    std::vector<int32_t> version{0, 0, 0, 0};
    std::vector<std::string> buildType;
    int32_t platform = 100663296;
    std::vector<APD> preloadTable;  // in file order; path ids are unique
    std::map<int32_t, ClassStruct> ClassStructures;
    bool baseDefinitions = false;
    std::vector<std::pair<int32_t, int32_t>> classIDs;  // (type key, class ID)

    const APD* findObject(int64_t pathId) const;
    // The version number at `index`, 0 when the version text has fewer digits.
    int32_t versionAt(size_t index) const { return index < version.size() ? version[index] : 0; }

    // Class-wide tables: common type-tree strings by offset, and the version separators.
    static const std::map<int32_t, std::string>& commonStrings();
    static const std::array<std::string_view, 11> buildTypeSplit;

    // Every decimal digit of `text` as one number; with `joinYear`, a leading 2, 0, 1, 7
    // becomes the single number 2017.
    static std::vector<int32_t> versionNumbers(std::string_view text, bool joinYear);
    // `text` split at "." and at every digit, empty parts dropped.
    static std::vector<std::string> buildTypeParts(std::string_view text);

private:
    void parse();
    void readOldTypes();
    void readOldNodes(std::vector<ClassMember>& members);
    void readNewType();
    std::string readNodeName(std::span<const uint8_t> localStrings);
    void readObjects(int64_t dataOffset);
    void readBuildSettingsVersion(const APD& object);

    std::unordered_map<int64_t, size_t> objectIndex_;
};

}  // namespace moon::transcode::US
