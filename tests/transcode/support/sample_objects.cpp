// Sample type trees and objects for transcode fixtures.
#include "support/sample_objects.h"

#include <bit>
#include <stdexcept>

namespace moon::transcode::fixtures {

namespace {

// Supplies type trees, matching object bytes and texture layouts from which tests assemble
// serialized files. sampleFile sets up the types and no objects; addObject then attaches each
// object to a type, and addTexture does the same after encoding the texture with the layout from
// layoutFor. Types must be in place before objects are added, because addObject looks them up. A
// tree and its data are written separately, so a change to spriteType needs the same change in
// spriteData.
constexpr int32_t kAlign = 0x4000;

// The four nodes mirror what alignedString writes: a 32-bit length, the characters, then padding,
// which the kAlign flag stands for.
std::vector<Node> stringNodes(int level, const std::string& name) {
    return {{level, "string", name, -1, kAlign},
            {level + 1, "Array", "Array", -1, kAlign},
            {level + 2, "int", "size", 4, 0},
            {level + 2, "char", "data", 1, 0}};
}

void append(std::vector<Node>& to, const std::vector<Node>& from) { to.insert(to.end(), from.begin(), from.end()); }

}  // namespace

TypeDesc spriteType() {
    TypeDesc t;
    t.key = 213;
    t.classId = 213;
    t.nodes = {{0, "Sprite", "Base", -1, 0}};
    append(t.nodes, stringNodes(1, "m_Name"));
    // Nodes are listed parent first, and the level alone gives the nesting: m_Inner at level 2
    // owns a and c at level 3, while b, back at level 2, belongs to m_Outer. m_Blob holds its size
    // and data directly, without the Array node that m_Floats has.
    append(t.nodes, {{1, "Rectf", "m_Rect", 16, 0},
                     {2, "float", "x", 4, 0},
                     {2, "float", "y", 4, 0},
                     {2, "float", "width", 4, 0},
                     {2, "float", "height", 4, 0},
                     {1, "Vector2f", "m_Offset", 8, 0},
                     {2, "float", "x", 4, 0},
                     {2, "float", "y", 4, 0},
                     {1, "float", "m_PixelsToUnits", 4, 0},
                     {1, "vector", "m_Floats", -1, kAlign},
                     {2, "Array", "Array", -1, 0},
                     {3, "int", "size", 4, 0},
                     {3, "float", "data", 4, 0},
                     {1, "Flags", "m_Flags", 1, kAlign},
                     {2, "UInt8", "packed", 1, 0},
                     {1, "int", "m_AfterFlags", 4, 0},
                     {1, "bool", "m_IsPolygon", 1, kAlign},
                     {1, "SInt64", "m_Big", 8, 0},
                     {1, "Outer", "m_Outer", -1, 0},
                     {2, "Inner", "m_Inner", -1, 0},
                     {3, "SInt16", "a", 2, 0},
                     {3, "UInt16", "c", 2, 0},
                     {2, "unsigned int", "b", 4, 0},
                     {1, "TypelessData", "m_Blob", -1, kAlign},
                     {2, "int", "size", 4, 0},
                     {2, "UInt8", "data", 1, 0},
                     {1, "double", "m_Double", 8, 0},
                     {1, "UInt64", "m_U64", 8, 0},
                     {1, "SInt8", "m_I8", 1, 0}});
    return t;
}

// m_Name "spr"; m_Rect 1,2,3,4; m_Offset 0.5,0.25; m_PixelsToUnits 100; m_Floats 7,8,9;
// m_Flags.packed 5 (then 3 padding bytes before m_AfterFlags); m_AfterFlags 77; m_IsPolygon
// true; m_Big -5; m_Outer.m_Inner a -2 c 3; b 9 (lands in the root); m_Blob 5 bytes;
// m_Double 2.5; m_U64 2^40; m_I8 -7.
std::vector<uint8_t> spriteData(bool big) {
    ByteWriter w(big);
    // Takes 8 bytes: length 4, text 3, padding 1. The seven floats, the count and its three floats
    // bring the offset to 52.
    w.alignedString("spr");
    for (float f : {1.0f, 2.0f, 3.0f, 4.0f, 0.5f, 0.25f, 100.0f}) w.f32(f);
    w.i32(3);
    for (float f : {7.0f, 8.0f, 9.0f}) w.f32(f);
    w.u8(5);
    // Pads offset 53 to 56. The filler is not zero, so a reader that fails to skip it gets a
    // visibly wrong m_AfterFlags.
    w.fill(3, 0xEE);
    w.i32(77);
    w.u8(1);
    w.fill(3, 0xEE);
    w.i64(-5);
    w.i16(-2);
    w.u16(3);
    w.u32(9);
    w.i32(5);
    w.raw(std::vector<uint8_t>{1, 2, 3, 4, 5});
    w.fill(3, 0xEE);
    // Going through u64 gives the double the writer's byte order. It starts at offset 92, a
    // multiple of 4 but not of 8.
    w.u64(std::bit_cast<uint64_t>(2.5));
    w.u64(uint64_t{1} << 40);
    w.u8(static_cast<uint8_t>(-7));
    return w.bytes;
}

TypeDesc textureType() {
    TypeDesc t;
    t.key = 28;
    t.classId = 28;
    t.nodes = {{0, "Texture2D", "Base", -1, 0}};
    append(t.nodes, stringNodes(1, "m_Name"));
    append(t.nodes, {{1, "int", "m_Width", 4, 0}, {1, "int", "m_Height", 4, 0}});
    return t;
}

TypeDesc buildSettingsType() {
    TypeDesc t;
    t.key = 141;
    t.classId = 141;
    t.nodes = {{0, "BuildSettings", "Base", -1, 0}};
    append(t.nodes, stringNodes(1, "m_Version"));
    return t;
}

TextureLayout layoutFor(const std::string& version, int generation, bool platformMinus2) {
    // The first two numbers as the reader derives them: one per digit, 2017 joined.
    std::vector<int> digits;
    // "5.6.4p4" gives 5, 6, 4, 4, so major 5 and minor 6. "2018.2.0f2" gives 2, 0, 1, 8 and so on,
    // and is handled as 2.0.
    for (char c : version)
        if (c >= '0' && c <= '9') digits.push_back(c - '0');
    int major = digits.size() > 0 ? digits[0] : 0;
    int minor = digits.size() > 1 ? digits[1] : 0;
    if (digits.size() >= 4 && digits[0] == 2 && digits[1] == 0 && digits[2] == 1 && digits[3] == 7) {
        major = 2017;
        minor = digits.size() > 4 ? digits[4] : 0;
    }
    TextureLayout l;
    l.platformMinus2 = platformMinus2;
    l.wideRefs = generation >= 14;
    l.mipFlagByte = major < 5 || (major == 5 && minor < 2);
    l.skip2017 = major == 2017;
    l.lightmap = major > 2;
    // 3.4 has no color space, 3.5 and 4.0 do; 2.6 has none despite its minor of 6, since lightmap
    // is false.
    l.colorSpace = l.lightmap && (major > 3 || minor > 4);
    l.externalFields = (major == 5 && minor > 2) || major > 5;
    return l;
}

void addObject(SerializedLayout& layout, int64_t pathId, uint16_t classId, std::vector<uint8_t> data) {
    ObjectDesc o;
    o.pathId = pathId;
    o.classId = classId;
    o.typeKey = classId;
    o.data = std::move(data);
    bool found = false;
    for (size_t i = 0; i < layout.types.size(); ++i) {
        // Entries with a script index are passed over. The loop does not stop at a match, so of
        // several matching types the last one is used.
        if (layout.types[i].classId == classId && layout.types[i].scriptIndex < 0) {
            o.typeIndex = static_cast<int32_t>(i);
            found = true;
        }
    }
    // Below generation 16 the object carries typeKey instead of an index, so a missing type is
    // accepted there.
    if (!found && layout.generation >= 16) throw std::logic_error("no type for the class");
    layout.objects.push_back(std::move(o));
}

SerializedLayout sampleFile(int gen, bool big, const std::string& version) {
    SerializedLayout s;
    s.generation = gen;
    s.bigEndian = big;
    s.version = version;
    // The order fixes the type indices: texture 0, sprite 1 and, in generation 6, build settings
    // 2.
    s.types = {textureType(), spriteType()};
    if (gen == 6) s.types.push_back(buildSettingsType());
    return s;
}

void addTexture(SerializedLayout& layout, int64_t pathId, const TextureDesc& t, bool platformMinus2) {
    // Object data has to use the file's real byte order, which is little-endian up to generation 7
    // whatever bigEndian says.
    const bool big = layout.generation <= 7 ? false : layout.bigEndian;
    addObject(layout, pathId, 28, textureData(t, layoutFor(layout.version, layout.generation, platformMinus2), big));
}

}  // namespace moon::transcode::fixtures
