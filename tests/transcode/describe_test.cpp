// Describe.collect: the decoding rules over a sprite type tree that reaches each of them.
#include "transcode/describe.h"

#include <gtest/gtest.h>

#include "support/bundle_writer.h"
#include "support/sample_objects.h"

namespace moon::transcode {
namespace {

namespace fx = fixtures;

// Every reader starts big-endian, even for files built little-endian, so the order of an object's
// data has to come from the file's own bytes.
std::unique_ptr<US::AF> parse(const std::vector<uint8_t>& bytes) {
    return std::make_unique<US::AF>("CAB", US::EndianBinaryReader(MemoryStream(shareBytes(bytes)), US::EndianType::BigEndian));
}

// Checks type as well as presence: std::get throws std::bad_variant_access when the entry holds
// another alternative, so an int8_t decoded as uint8_t fails even if the number agrees.
template <typename T>
T get(const Dictionary& d, std::string_view key) {
    const DictValue* v = d.find(key);
    if (!v) throw std::runtime_error("missing " + std::string(key));
    return std::get<T>(*v);
}

// The pointer copy returned by get() dies at the end of this expression. The reference stays valid
// only while d, or its owner, keeps the entry.
const Dictionary& sub(const Dictionary& d, std::string_view key) { return *get<DictionaryPtr>(d, key); }

// Holds the values that fx::spriteData writes, so the two must change together. A lookup that
// fails throws and ends the test at that point.
void expectSprite(const Dictionary& root) {
    EXPECT_EQ(get<std::string>(root, "m_Name"), "spr");
    const Dictionary& rect = sub(root, "m_Rect");
    EXPECT_EQ(rect.size(), 4u);
    EXPECT_EQ(get<float>(rect, "x"), 1.0f);
    EXPECT_EQ(get<float>(rect, "height"), 4.0f);
    EXPECT_EQ(get<float>(sub(root, "m_Offset"), "y"), 0.25f);
    // A drop in level returns to the root dictionary.
    EXPECT_EQ(get<float>(root, "m_PixelsToUnits"), 100.0f);
    // All elements share one dictionary: the last one wins.
    const Dictionary& array = sub(sub(root, "m_Floats"), "Array");
    EXPECT_EQ(array.size(), 1u);
    EXPECT_EQ(get<float>(array, "data"), 9.0f);
    EXPECT_EQ(get<uint8_t>(sub(root, "m_Flags"), "packed"), 5);
    // The aligned structure marked the next member: padding skipped before it.
    EXPECT_EQ(get<int32_t>(root, "m_AfterFlags"), 77);
    EXPECT_EQ(get<bool>(root, "m_IsPolygon"), true);
    EXPECT_EQ(get<int64_t>(root, "m_Big"), -5);
    const Dictionary& inner = sub(sub(root, "m_Outer"), "m_Inner");
    EXPECT_EQ(get<int16_t>(inner, "a"), -2);
    EXPECT_EQ(get<uint16_t>(inner, "c"), 3);
    // Two levels deep, then one up: the field lands in the root, not in m_Outer.
    EXPECT_EQ(get<uint32_t>(root, "b"), 9u);
    // The other half of the check above: a field put in the wrong dictionary would otherwise go
    // unnoticed.
    EXPECT_EQ(sub(root, "m_Outer").find("b"), nullptr);
    // m_Blob must leave no entry, yet the members checked below still need their own values.
    EXPECT_EQ(root.find("m_Blob"), nullptr);
    EXPECT_EQ(get<double>(root, "m_Double"), 2.5);
    // 1 << 40 does not fit in 32 bits: a read cut to the low half would give 0.
    EXPECT_EQ(get<uint64_t>(root, "m_U64"), uint64_t{1} << 40);
    EXPECT_EQ(get<int8_t>(root, "m_I8"), -7);
}

TEST(Describe, SpriteInEveryGenerationAndByteOrder) {
    for (int gen : {7, 9, 14, 17})
        for (bool big : {false, true}) {
            // Generation 7 runs little-endian only, because sprite data up to that generation is
            // written little-endian whatever the file's order. Seven combinations remain.
            if (gen == 7 && big) continue;
            SCOPED_TRACE(testing::Message() << gen << (big ? " big" : " little"));
            fx::SerializedLayout s = fx::sampleFile(gen, big, "5.6.4p4");
            fx::addObject(s, 5, 213, fx::spriteData(gen <= 7 ? false : big));
            const auto f = parse(fx::buildSerializedFile(s));
            // An assertion and not an expectation, since the lines below index preloadTable.
            ASSERT_TRUE(f->valid);
            Dictionary root;
            Describe::collect(f->preloadTable[0], root);
            expectSprite(root);
            // The alignment mark stays in the type tree and a second reading agrees.
            Dictionary again;
            Describe::collect(f->preloadTable[0], again);
            expectSprite(again);
        }
}

// The object has its full sprite data; only the description of it is left out of the file.
// collect() must then return normally and add nothing, not throw.
TEST(Describe, NoTypeTreeLeavesTheDictionaryEmpty) {
    fx::SerializedLayout s = fx::sampleFile(17, false, "2017.4.3f1");
    s.typeTrees = false;
    fx::addObject(s, 5, 213, fx::spriteData(false));
    const auto f = parse(fx::buildSerializedFile(s));
    ASSERT_TRUE(f->valid);
    Dictionary root;
    Describe::collect(f->preloadTable[0], root);
    EXPECT_EQ(root.size(), 0u);
}

TEST(Describe, DataRunningPastTheEndRaisesEndOfData) {
    fx::SerializedLayout s = fx::sampleFile(17, false, "2017.4.3f1");
    auto data = fx::spriteData(false);
    data.resize(40);  // ends inside the float array; it is the last object
    // This is the only object added, so no later object's bytes can be read in place of the ones
    // cut off.
    fx::addObject(s, 5, 213, data);
    const auto f = parse(fx::buildSerializedFile(s));
    ASSERT_TRUE(f->valid);
    Dictionary root;
    EXPECT_THROW(Describe::collect(f->preloadTable[0], root), EndOfDataError);
}

// Type trees made directly, to reach the rules one at a time.
std::unique_ptr<US::AF> fileWith(std::vector<fx::Node> nodes, std::vector<uint8_t> data) {
    fx::SerializedLayout s = fx::sampleFile(17, false, "2017.4.3f1");
    // Replaces the sample's types, so class 213 is described by these nodes alone. The object
    // added below must use the same class id to find them. A node is level, type and name, then
    // optionally two numbers, the last being its flags.
    s.types = {fx::TypeDesc{213, 213, -1, false, false, std::move(nodes)}};
    fx::addObject(s, 1, 213, std::move(data));
    return parse(fx::buildSerializedFile(s));
}

// "Empty" has no children and takes no bytes, so the data can never run out and end the loop.
// Without an early stop the count would mean 2147483647 rounds.
TEST(Describe, ArrayElementsWithoutDataStopAfterOne) {
    fx::ByteWriter w(false);
    w.i32(INT32_MAX);  // element count
    w.i32(42);
    const auto f = fileWith({{0, "Base", "Base"},
                             {1, "Array", "m_List"},
                             {2, "int", "size"},
                             {2, "Empty", "element"},
                             {1, "int", "after"}},
                            w.bytes);
    Dictionary root;
    Describe::collect(f->preloadTable[0], root);
    // 42 directly follows the count in the data, so it is read correctly only if the elements
    // consumed nothing.
    EXPECT_EQ(get<int32_t>(root, "after"), 42);
    EXPECT_NE(sub(root, "m_List").find("element"), nullptr);
}

// The count promises 1000 ints but only 8 bytes follow: two elements decode and the third has
// nothing to read. The error must reach the caller and not end the array quietly.
TEST(Describe, ArrayCountPastTheDataRaisesEndOfData) {
    fx::ByteWriter w(false);
    w.i32(1000);
    w.i32(1);
    w.i32(2);
    const auto f = fileWith({{0, "Base", "Base"}, {1, "Array", "a"}, {2, "int", "size"}, {2, "int", "data"}}, w.bytes);
    Dictionary root;
    EXPECT_THROW(Describe::collect(f->preloadTable[0], root), EndOfDataError);
}

TEST(Describe, ArrayAlignsAfterWhenItOrItsParentAsks) {
    for (bool parentFlag : {false, true}) {
        fx::ByteWriter w(false);
        w.i32(3);
        // The count and three elements take 7 bytes, and 0xEE is the padding up to 8. If it were
        // not skipped, "next" would be read from EE 05 00 00, which is 1518 and not 5.
        w.u8(1), w.u8(2), w.u8(3), w.u8(0xEE);
        w.i32(5);
        // One round puts the flag on the vector and the other on its Array, never on both, so each
        // is shown to be enough by itself.
        const int32_t parent = parentFlag ? 0x4000 : 0;
        const int32_t own = parentFlag ? 0 : 0x4000;
        const auto f = fileWith({{0, "Base", "Base"},
                                 {1, "vector", "v", -1, parent},
                                 {2, "Array", "Array", -1, own},
                                 {3, "int", "size"},
                                 {3, "UInt8", "data"},
                                 {1, "int", "next"}},
                                w.bytes);
        Dictionary root;
        Describe::collect(f->preloadTable[0], root);
        EXPECT_EQ(get<uint8_t>(sub(sub(root, "v"), "Array"), "data"), 3);
        EXPECT_EQ(get<int32_t>(root, "next"), 5);
    }
}

// The data gives x=1, y=2, x=3. The second x overwrites the value in the first slot, so two
// entries remain and x still comes before y.
TEST(Describe, RepeatedNamesReplaceEarlierValuesInPlace) {
    fx::ByteWriter w(false);
    w.i32(1);
    w.i32(2);
    w.i32(3);
    const auto f = fileWith({{0, "Base", "Base"}, {1, "int", "x"}, {1, "int", "y"}, {1, "int", "x"}}, w.bytes);
    Dictionary root;
    Describe::collect(f->preloadTable[0], root);
    ASSERT_EQ(root.size(), 2u);
    EXPECT_EQ(root.entries[0].first, "x");
    EXPECT_EQ(std::get<int32_t>(root.entries[0].second), 3);
}

TEST(Describe, ManyNamesKeepTheirOrderAndReplaceInPlace) {
    std::vector<fx::Node> nodes = {{0, "Base", "Base"}};
    fx::ByteWriter w(false);
    for (int i = 0; i < 40; ++i) {
        // The value written is i, so a name's value tells which node set it last: x3 gets 3 and
        // later 33, while x29 is set only once.
        nodes.push_back({1, "int", "x" + std::to_string(i % 30)});  // x0..x29, then x0..x9 again
        w.i32(i);
    }
    const auto f = fileWith(nodes, w.bytes);
    Dictionary root;
    Describe::collect(f->preloadTable[0], root);
    ASSERT_EQ(root.size(), 30u);
    EXPECT_EQ(root.entries[3].first, "x3");
    EXPECT_EQ(get<int32_t>(root, "x3"), 33);
    EXPECT_EQ(get<int32_t>(root, "x29"), 29);
    EXPECT_EQ(root.find("x30"), nullptr);
}

// Compares content and order. Nested dictionaries are compared recursively, because comparing the
// variants would compare pointers, which differ between two separate decodings.
bool sameTree(const Dictionary& a, const Dictionary& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto& [ka, va] = a.entries[i];
        const auto& [kb, vb] = b.entries[i];
        // The index check must come first: it guarantees that std::get on vb below finds the same
        // alternative as va.
        if (ka != kb || va.index() != vb.index()) return false;
        if (const auto* da = std::get_if<DictionaryPtr>(&va)) {
            if (!sameTree(**da, *std::get<DictionaryPtr>(vb))) return false;
        } else if (va != vb) {
            return false;
        }
    }
    return true;
}

// Dictionaries are made ready for the size the previous object of the type reached; an object
// of another shape after it (an empty array, a longer one) still decodes as it does alone.
TEST(Describe, ObjectsOfOneTypeDecodeAloneAsInARow) {
    const std::vector<fx::Node> nodes = {{0, "Base", "Base"},   {1, "Pair", "m_Pair"}, {2, "int", "first"},
                                         {2, "int", "second"},  {1, "Array", "m_List"}, {2, "int", "size"},
                                         {2, "Item", "item"},   {3, "int", "x"},        {3, "int", "y"},
                                         {1, "int", "after"}};
    // Builds one object: the pair 1 and 2, the count, that many x/y items, then 99. For count 3
    // that is 10 ints or 40 bytes. The closing 99 shows whether the array ended at the right byte.
    auto object = [](int32_t count) {
        fx::ByteWriter w(false);
        w.i32(1), w.i32(2), w.i32(count);
        for (int32_t e = 0; e < count; ++e) w.i32(10 + e), w.i32(20 + e);
        w.i32(99);
        return w.bytes;
    };
    // Covers an empty list after a filled one (3, 0), a longer one after an empty one (0, 5), and
    // both changes again with other sizes.
    const std::vector<int32_t> counts = {3, 0, 5, 0, 1};
    fx::SerializedLayout s = fx::sampleFile(17, false, "2017.4.3f1");
    s.types = {fx::TypeDesc{213, 213, -1, false, false, nodes}};
    for (size_t i = 0; i < counts.size(); ++i) fx::addObject(s, int64_t(i + 1), 213, object(counts[i]));
    const auto bytes = fx::buildSerializedFile(s);
    const auto inRow = parse(bytes);
    ASSERT_TRUE(inRow->valid);
    for (size_t i = 0; i < counts.size(); ++i) {
        SCOPED_TRACE(i);
        Dictionary row;
        Describe::collect(inRow->preloadTable[i], row);
        // A new parse for each object, so this decoding is the first of its type, while inRow has
        // already decoded all the earlier objects.
        const auto alone = parse(bytes);
        Dictionary first;
        Describe::collect(alone->preloadTable[i], first);
        EXPECT_TRUE(sameTree(row, first));
        EXPECT_EQ(get<int32_t>(row, "after"), 99);
        // The items share the one key "item", and the count gets no entry of its own, so the list
        // holds one entry, or none when it is empty.
        EXPECT_EQ(sub(row, "m_List").size(), counts[i] > 0 ? 1u : 0u);
    }
}

TEST(InlineVector, GrowsPastItsInlineElementsAndTakesOneOfItsOwn) {
    InlineVector<std::string, 2> v;
    v.emplace_back(std::string(40, 'a'));  // too long for a string's own storage
    v.emplace_back("b");
    // Both elements still fit inline, so the next emplace_back has to grow while its argument
    // refers to an element being moved.
    EXPECT_EQ(v.capacity(), 2u);
    v.emplace_back(v[0]);  // the copy is made before the elements move
    v.emplace_back(v[1]);
    v.emplace_back(v[0]);
    ASSERT_EQ(v.size(), 5u);
    EXPECT_EQ(v[2], std::string(40, 'a'));
    EXPECT_EQ(v[3], "b");
    EXPECT_EQ(v.back(), std::string(40, 'a'));
    v.reserve(100);
    EXPECT_EQ(v.capacity(), 100u);
    EXPECT_EQ(v[1], "b");
}

// Each array's single element is the next array, two levels further in, down to an int at level
// 201. The data is complete, with 100 counts of 1 and then 7, so the error has to come from the
// nesting and not from a lack of bytes.
TEST(Describe, DeeplyNestedArraysAreRefused) {
    std::vector<fx::Node> nodes = {{0, "Base", "Base"}};
    fx::ByteWriter w(false);
    for (int i = 0; i < 100; ++i) {
        nodes.push_back({1 + 2 * i, "Array", "a"});
        nodes.push_back({2 + 2 * i, "int", "size"});
        w.i32(1);
    }
    nodes.push_back({201, "int", "data"});
    w.i32(7);
    const auto f = fileWith(nodes, w.bytes);
    Dictionary root;
    EXPECT_THROW(Describe::collect(f->preloadTable[0], root), std::runtime_error);
}

}  // namespace
}  // namespace moon::transcode
