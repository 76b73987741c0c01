// US.AF: accepted and rejected generations, byte order, type trees, object tables, versions.
#include "transcode/assets_file.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/bundle_writer.h"
#include "support/sample_objects.h"
#include "transcode/engine_constants.h"

namespace moon::transcode {
namespace {

namespace fx = fixtures;
using US::AF;
using US::EndianType;

// The reader starts big-endian whatever order the file's body uses. The parser sets the body's
// order on the same stream, which is why the generation test can read the result from
// a_Stream.endian afterwards.
std::unique_ptr<AF> parse(const std::vector<uint8_t>& bytes, const std::string& name = "CAB-test") {
    return std::make_unique<AF>(name, US::EndianBinaryReader(MemoryStream(shareBytes(bytes)), EndianType::BigEndian));
}

// Adds objects to the sample layout in path id order: a four-byte texture as 1, a sprite as 2 and,
// for generation 6, build settings as 3. Tests that count or index objects rely on this:
// generation 17 gives two entries, generation 6 gives three.
fx::SerializedLayout fileWithObjects(int gen, bool big, const std::string& version) {
    fx::SerializedLayout s = fx::sampleFile(gen, big, version);
    fx::TextureDesc t;
    t.data = {1, 2, 3, 4};
    fx::addTexture(s, 1, t);
    fx::addObject(s, 2, 213, fx::spriteData(gen <= 7 ? false : big));
    // The generation 6 case passes an empty version text and still expects 3.5.7f6, so this object
    // is where that version comes from.
    if (gen == 6) fx::addObject(s, 3, 141, fx::buildSettingsData("3.5.7f6"));
    return s;
}

// The table is keyed by byte offset into the common string block. The numbers fit together:
// "Type*" starts at 1051, takes 5 characters and a zero byte, and so ends the block at 1057.
TEST(AssetsFile, CommonStringTableHoldsTheEngineTexts) {
    const auto& t = AF::commonStrings();
    EXPECT_EQ(t.size(), 101u);
    EXPECT_EQ(t.at(0), "AABB");
    EXPECT_EQ(t.at(1051), "Type*");
    EXPECT_EQ(commonStringBlock().size(), 1057u);
    EXPECT_EQ(AF::buildTypeSplit.size(), 11u);
}

TEST(AssetsFile, EveryAcceptedGenerationParses) {
    struct Case {
        int gen;
        bool big;
        std::string version;      // written into the file (generation 6: in its build settings)
        std::string expectVersion;
        int32_t platform;
        EndianType endian;
    };
    const Case cases[] = {
        {6, false, "", "3.5.7f6", 6, EndianType::LittleEndian},
        {7, false, "3.4.0f5", "3.4.0f5", 6, EndianType::LittleEndian},
        {8, false, "4.2.1f4", "4.2.1f4", 13, EndianType::LittleEndian},
        {8, true, "4.2.1f4", "4.2.1f4", 13, EndianType::BigEndian},
        {9, false, "4.7.2f1", "4.7.2f1", 13, EndianType::LittleEndian},
        {9, true, "4.7.2f1", "4.7.2f1", 13, EndianType::BigEndian},
        {14, false, "5.3.4p1", "5.3.4p1", 13, EndianType::LittleEndian},
        {15, false, "5.4.0f3", "5.4.0f3", 13, EndianType::LittleEndian},
        {16, false, "5.6.4p4", "5.6.4p4", 13, EndianType::LittleEndian},
        {17, false, "2017.4.3f1", "2017.4.3f1", 13, EndianType::LittleEndian},
        {17, true, "2017.4.3f1", "2017.4.3f1", 13, EndianType::BigEndian},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "generation " << c.gen << (c.big ? " big" : " little"));
        const fx::SerializedLayout layout = fileWithObjects(c.gen, c.big, c.version);
        const auto bytes = fx::buildSerializedFile(layout);
        const auto f = parse(bytes);
        ASSERT_TRUE(f->valid);
        EXPECT_EQ(f->fileGen, c.gen);
        EXPECT_EQ(f->m_Version, c.expectVersion);
        EXPECT_EQ(f->platform, c.platform);
        EXPECT_EQ(f->a_Stream.endian, c.endian);
        EXPECT_EQ(f->baseDefinitions, c.gen >= 14);
        ASSERT_EQ(f->preloadTable.size(), layout.objects.size());
        // Bytes 12 to 15 hold the data offset, high byte first even when the body is
        // little-endian. The first byte is widened before its shift because a set top bit would
        // not fit a signed int; the other shifts stay in range.
        const uint32_t dataOffset = uint32_t(bytes[12]) << 24 | bytes[13] << 16 | bytes[14] << 8 | bytes[15];
        int64_t expectOffset = dataOffset;
        for (size_t i = 0; i < layout.objects.size(); ++i) {
            const auto& o = f->preloadTable[i];
            // Objects start on 8-byte steps counted from the data offset, not from the start of
            // the file. If the previous object ended 13 bytes into the data, the next starts at
            // (13 + 7) / 8 * 8 = 16. For the first object the relative offset is 0 and stays 0.
            expectOffset = (expectOffset - dataOffset + 7) / 8 * 8 + dataOffset;
            EXPECT_EQ(o.m_PathID, layout.objects[i].pathId);
            EXPECT_EQ(o.Type2, layout.objects[i].classId);
            EXPECT_EQ(o.Type1, layout.objects[i].classId);
            EXPECT_EQ(o.Offset, expectOffset);
            EXPECT_EQ(o.Size, int32_t(layout.objects[i].data.size()));
            // The entry stores the address of its AF. parse returns a unique_ptr, so handing the
            // result around leaves that address unchanged.
            EXPECT_EQ(o.sourceFile, f.get());
            // Compares addresses, so findObject has to return the entry inside preloadTable and
            // not a copy of it.
            EXPECT_EQ(f->findObject(o.m_PathID), &o);
            expectOffset += o.Size;
        }
        ASSERT_EQ(f->ClassStructures.count(213), 1u);
        const auto& sprite = f->ClassStructures.at(213).members;
        // The root node is left out of members, hence one fewer than the nodes written. Levels are
        // counted from the root's children: m_Name is 0 and the size nested below it is 2.
        EXPECT_EQ(sprite.size(), fx::spriteType().nodes.size() - 1);
        EXPECT_EQ(sprite[0].Level, 0);
        EXPECT_EQ(sprite[0].Type, "string");
        EXPECT_EQ(sprite[0].Name, "m_Name");
        EXPECT_EQ(sprite[0].Flag, 0x4000);
        EXPECT_EQ(sprite[2].Level, 2);
        EXPECT_EQ(sprite[2].Name, "size");
    }
}

TEST(AssetsFile, OtherGenerationsAreNotValid) {
    for (int gen : {0, 5, 10, 11, 12, 13, 18, 22, -1}) {
        fx::SerializedLayout layout = fileWithObjects(9, false, "4.7.2f1");
        auto bytes = fx::buildSerializedFile(layout);
        // Overwrites the generation in a well-formed generation 9 file, high byte first. For -1
        // the four bytes become 0xFF and read back as -1. The number is still reported in fileGen
        // although the file is refused.
        bytes[8] = uint8_t(gen >> 24), bytes[9] = uint8_t(gen >> 16), bytes[10] = uint8_t(gen >> 8), bytes[11] = uint8_t(gen);
        const auto f = parse(bytes);
        EXPECT_FALSE(f->valid) << gen;
        EXPECT_EQ(f->fileGen, gen);
    }
}

TEST(AssetsFile, VersionNumbersAndBuildTypes) {
    struct Case {
        std::string text;
        std::vector<int32_t> numbers;
        std::vector<std::string> parts;
    };
    // With the flag set, a leading 2017 stays one number, while 2018 still falls apart into 2, 0,
    // 1, 8. The letter between the last two numbers goes to buildTypeParts, so "5.6.4p4" gives 5,
    // 6, 4, 4 and "p". Text without digits gives an empty number list.
    for (const Case& c : {Case{"5.6.4p4", {5, 6, 4, 4}, {"p"}}, Case{"2017.4.3f1", {2017, 4, 3, 1}, {"f"}},
                          Case{"2018.2.0f2", {2, 0, 1, 8, 2, 0, 2}, {"f"}}, Case{"4.2.0a5", {4, 2, 0, 5}, {"a"}},
                          Case{"2017", {2017}, {}}, Case{"x.y", {}, {"x", "y"}}}) {
        EXPECT_EQ(AF::versionNumbers(c.text, true), c.numbers) << c.text;
        EXPECT_EQ(AF::buildTypeParts(c.text), c.parts) << c.text;
    }
    // Without the flag even 2017 is split into its digits, giving seven numbers instead of four.
    EXPECT_EQ(AF::versionNumbers("2017.4.3f1", false), (std::vector<int32_t>{2, 0, 1, 7, 4, 3, 1}));

    const auto f = parse(fx::buildSerializedFile(fileWithObjects(17, false, "2017.4.3f1")));
    EXPECT_EQ(f->version, (std::vector<int32_t>{2017, 4, 3, 1}));
    EXPECT_EQ(f->buildType, (std::vector<std::string>{"f"}));
    // The version has four numbers; an index past them yields 0 instead of failing.
    EXPECT_EQ(f->versionAt(9), 0);
}

TEST(AssetsFile, ScriptTypesGetNegativeKeysFromGeneration16) {
    // Both forms of the type record must lead to the same keys and names, so the expectations
    // below do not depend on zeroLead.
    for (bool zeroLead : {false, true}) {
        fx::SerializedLayout s = fx::sampleFile(16, false, "5.6.4p4");
        fx::TypeDesc script = fx::spriteType();
        script.classId = 114;
        script.scriptIndex = 3;
        script.zeroLeadBlock = zeroLead;
        script.localNames = true;
        s.types.push_back(script);
        fx::ObjectDesc o;
        o.pathId = 9;
        // Index 2 is the script type just added, behind the sample file's types 28 and 213.
        o.typeIndex = 2;
        o.data = fx::spriteData(false);
        s.objects.push_back(o);
        const auto f = parse(fx::buildSerializedFile(s));
        ASSERT_TRUE(f->valid) << zeroLead;
        // Pairs of key and class id. A plain type uses its class id for both; a script type gets
        // -1 minus its script index, so index 3 becomes -4 while the class id stays 114. Objects
        // carry the same pair in Type1 and Type2.
        EXPECT_EQ(f->classIDs, (std::vector<std::pair<int32_t, int32_t>>{{28, 28}, {213, 213}, {-4, 114}}));
        EXPECT_EQ(f->preloadTable[0].Type1, -4);
        EXPECT_EQ(f->preloadTable[0].Type2, 114);
        ASSERT_EQ(f->ClassStructures.count(-4), 1u);
        EXPECT_EQ(f->ClassStructures.at(-4).members[5].Name, "x");  // from the local string buffer
    }
}

TEST(AssetsFile, WithoutTypeTreesTheTypeListStillReads) {
    fx::SerializedLayout s = fileWithObjects(17, false, "2017.4.3f1");
    s.typeTrees = false;
    const auto f = parse(fx::buildSerializedFile(s));
    ASSERT_TRUE(f->valid);
    EXPECT_TRUE(f->ClassStructures.empty());
    // Objects of this generation name their type by its position in this list, so the list has to
    // be read even when no trees follow its entries.
    EXPECT_EQ(f->classIDs.size(), 2u);
    EXPECT_EQ(f->preloadTable.size(), 2u);
}

TEST(AssetsFile, NodeNamesFromTheCommonTableOrItsOffset) {
    fx::SerializedLayout s = fx::sampleFile(17, false, "2017.4.3f1");
    auto bytes = fx::buildSerializedFile(s);
    const auto f = parse(bytes);
    ASSERT_TRUE(f->valid);
    EXPECT_EQ(f->ClassStructures.at(28).members[0].Type, "string");  // common table

    // Point the first node's type name at a common offset that names no text.
    const std::string needle = "string";
    const auto& common = AF::commonStrings();
    // The map runs from offset to text, so finding the offset of a given text takes a scan.
    uint16_t at = 0;
    for (const auto& [off, text] : common)
        if (text == needle) at = uint16_t(off);
    // Node records hold (offset, 0x8000) little-endian; find the second record's type name.
    size_t hits = 0;
    for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
        // The reference is a 32-bit little-endian value: the offset in the low half, then 0x8000
        // in the high half, which marks the common table. The search stops at the first match so
        // that a single reference changes.
        if (bytes[i] == (at & 0xFF) && bytes[i + 1] == (at >> 8) && bytes[i + 2] == 0x00 && bytes[i + 3] == 0x80) {
            bytes[i] = 3;  // offset 3 is inside "AABB", not the start of a text
            bytes[i + 1] = 0;
            ++hits;
            break;
        }
    }
    ASSERT_EQ(hits, 1u);
    const auto g = parse(bytes);
    ASSERT_TRUE(g->valid);
    // An offset at which no text starts is kept as its decimal number, and the file stays valid.
    EXPECT_EQ(g->ClassStructures.at(28).members[0].Type, "3");
}

TEST(AssetsFile, BrokenTablesLeaveTheFileNotValid) {
    // Repeated path id.
    fx::SerializedLayout dupPath = fileWithObjects(17, false, "2017.4.3f1");
    dupPath.objects[1].pathId = dupPath.objects[0].pathId;
    EXPECT_FALSE(parse(fx::buildSerializedFile(dupPath))->valid);
    // Repeated type key in the old layout; the new layout replaces instead.
    fx::SerializedLayout dupOld = fileWithObjects(9, false, "4.7.2f1");
    // The sample file already has a type 213, so this adds the same key a second time.
    dupOld.types.push_back(fx::spriteType());
    EXPECT_FALSE(parse(fx::buildSerializedFile(dupOld))->valid);
    fx::SerializedLayout dupNew = fileWithObjects(15, false, "5.4.0f3");
    dupNew.types.push_back(fx::spriteType());
    EXPECT_TRUE(parse(fx::buildSerializedFile(dupNew))->valid);
    // Type index outside the type list.
    fx::SerializedLayout badIndex = fileWithObjects(17, false, "2017.4.3f1");
    // The list has two types, so 0 and 1 are the valid indexes; 5 and -1 fall outside on either
    // side.
    badIndex.objects[0].typeIndex = 5;
    EXPECT_FALSE(parse(fx::buildSerializedFile(badIndex))->valid);
    badIndex.objects[0].typeIndex = -1;
    EXPECT_FALSE(parse(fx::buildSerializedFile(badIndex))->valid);
    // An external-reference count that runs past the end; 0 and negative counts read nothing.
    const auto bytes = fx::buildSerializedFile(fileWithObjects(17, false, "2017.4.3f1"));
    const std::vector<uint8_t> run(20, 0x22);
    const size_t entry = size_t(std::search(bytes.begin(), bytes.end(), run.begin(), run.end()) - bytes.begin());
    // Steps back from the run over the one byte before it and the four bytes of the count. With
    // the run at 500, the count fills 495 to 498.
    const size_t countAt = entry - 1 - 4;
    for (int32_t count : {1000, INT32_MAX, 0, -1}) {
        auto patched = bytes;
        // Written low byte first, because the tables of this file are little-endian.
        for (int i = 0; i < 4; ++i) patched[countAt + size_t(i)] = uint8_t(uint32_t(count) >> (8 * i));
        EXPECT_EQ(parse(patched)->valid, count <= 1) << count;
    }
}

TEST(AssetsFile, EveryTruncationOfTheTablesIsNotValid) {
    for (int gen : {6, 9, 14, 16, 17}) {
        const auto bytes = fx::buildSerializedFile(fileWithObjects(gen, false, gen == 6 ? "" : "5.6.4p4"));
        const uint32_t tableSize = uint32_t(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
        // Old generations keep their tables at the end, newer ones right after the header.
        // The last external reference ends with a text read up to a zero byte or the end,
        // so only cuts before that text must fail.
        const size_t lastText = std::string("library/engine default resources").size() + 1;
        // With a table size of 1000 the tables end at 1016; taking off the 33 bytes of the last
        // text leaves 983, so cuts from 0 to 982 must fail.
        const size_t tablesEnd = (gen <= 8 ? bytes.size() : 16 + tableSize) - lastText;
        for (size_t n = 0; n < tablesEnd; ++n) {
            const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
            EXPECT_FALSE(parse(cut)->valid) << "generation " << gen << " cut at " << n;
        }
        // Shows that the uncut file parses; without this the loop would also pass for a file that
        // is refused for some other reason.
        EXPECT_TRUE(parse(bytes)->valid);
    }
}

TEST(AssetsFile, ObjectReferencesWidenFromGeneration14) {
    for (int gen : {9, 14}) {
        fx::ByteWriter w(false);
        w.i32(3);
        // 2^40 has zeros in its low 32 bits, so reading just four bytes of it would give 0 and
        // fail the check.
        if (gen >= 14) w.i64(int64_t{1} << 40);
        else w.i32(77);
        fx::SerializedLayout s = fx::sampleFile(gen, false, "5.6.4p4");
        fx::addObject(s, 1, 213, w.bytes);
        const auto f = parse(fx::buildSerializedFile(s));
        ASSERT_TRUE(f->valid);
        // ReadPPtr reads from the stream's current position, so the stream must first stand at the
        // object's data.
        f->a_Stream.Position(f->preloadTable[0].Offset);
        const US::PPtr p = US::PPtrHelpers::ReadPPtr(*f);
        // The stored file number is 3, yet -1 is expected: the reader translates the number
        // instead of returning it raw.
        EXPECT_EQ(p.m_FileID, -1);
        EXPECT_EQ(p.m_PathID, gen >= 14 ? int64_t{1} << 40 : 77);
    }
}

}  // namespace
}  // namespace moon::transcode
