// US.EndianBinaryReader: byte orders, alignment, the text forms and end-of-data failures.
#include "transcode/endian_binary_reader.h"

#include <gtest/gtest.h>

#include "transcode/lz4_block.h"
#include "support/bundle_writer.h"

namespace moon::transcode {
namespace {

using US::EndianBinaryReader;
using US::EndianType;

// The parameter is gone once this returns, so the bytes are moved into shared storage that the
// reader's stream can keep.
EndianBinaryReader readerOver(std::vector<uint8_t> bytes, EndianType e) {
    return EndianBinaryReader(MemoryStream(shareBytes(std::move(bytes))), e);
}

TEST(EndianBinaryReader, ReadsNumbersInBothOrdersAndSwitchesMidway) {
    auto r = readerOver({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x01, 0x02, 0x03, 0x04, 0xFF, 0xFE}, EndianType::BigEndian);
    EXPECT_EQ(r.ReadUInt64(), 0x0102030405060708u);
    // The order may change between reads: the position stays at 8 and only later reads are
    // affected.
    r.endian = EndianType::LittleEndian;
    EXPECT_EQ(r.ReadUInt32(), 0x04030201u);
    // FF FE read low byte first is 0xFEFF, which is -257 as a signed 16-bit value.
    EXPECT_EQ(r.ReadInt16(), static_cast<int16_t>(0xFEFF));
    EXPECT_EQ(r.Remaining(), 0);
    EXPECT_THROW(r.ReadByte(), EndOfDataError);
}

TEST(EndianBinaryReader, FloatsFollowTheByteOrder) {
    fixtures::ByteWriter be(true), le(false);
    be.f32(1.5f);
    le.f32(-2.25f);
    EXPECT_EQ(readerOver(be.bytes, EndianType::BigEndian).ReadSingle(), 1.5f);
    EXPECT_EQ(readerOver(le.bytes, EndianType::LittleEndian).ReadSingle(), -2.25f);
}

TEST(EndianBinaryReader, AlignedStringOnlyWhenShorterThanWhatIsLeft) {
    // "abcde" then 3 padding bytes and a marker byte.
    const std::vector<uint8_t> bytes = {'a', 'b', 'c', 'd', 'e', 0, 0, 0, 9};
    struct Case {
        int32_t length;
        std::string text;
        int64_t after;
    };
    // All nine bytes are left at the start. Length 5 ends at 5 and is padded to 8, length 1 to 4,
    // and length 8 needs no padding. Length 9 equals what is left and is already refused, like
    // 100, 0 and -1: these give an empty text and do not move the position.
    for (const Case& c : {Case{5, "abcde", 8}, Case{1, "a", 4}, Case{0, "", 0}, Case{-1, "", 0}, Case{9, "", 0},
                          Case{8, std::string("abcde\0\0\0", 8), 8}, Case{100, "", 0}}) {
        auto r = readerOver(bytes, EndianType::LittleEndian);
        EXPECT_EQ(r.ReadAlignedString(c.length), c.text) << c.length;
        EXPECT_EQ(r.Position(), c.after) << c.length;
    }
}

// The second text has no closing zero and ends with the data. A further call returns an empty text
// instead of throwing, and the position stays at 5.
TEST(EndianBinaryReader, StringToNullStopsAtZeroOrEnd) {
    auto r = readerOver({'h', 'i', 0, 'x', 'y'}, EndianType::BigEndian);
    EXPECT_EQ(r.ReadStringToNull(), "hi");
    EXPECT_EQ(r.ReadStringToNull(), "xy");
    EXPECT_EQ(r.ReadStringToNull(), "");
    EXPECT_EQ(r.Position(), 5);
}

TEST(EndianBinaryReader, IllFormedUtf8BecomesReplacementCharacters) {
    auto r = readerOver({0xFA, 'a', 0xC3, 0xBA, 0}, EndianType::BigEndian);
    // 0xFA cannot begin a UTF-8 sequence and becomes U+FFFD, while C3 BA is well formed and stays.
    // The literal is split because \xBD followed directly by 'a' would be read as one longer hex
    // escape.
    EXPECT_EQ(r.ReadStringToNull(), "\xEF\xBF\xBD" "a\xC3\xBA");
}

TEST(EndianBinaryReader, AlignmentCountsFromTheStartAndSkipsMustFit) {
    auto r = readerOver(std::vector<uint8_t>(10), EndianType::BigEndian);
    r.Position(5);
    r.AlignStream(4);
    EXPECT_EQ(r.Position(), 8);
    r.AlignStream(4);
    EXPECT_EQ(r.Position(), 8);
    // From 8, three more bytes would reach 11 in a stream of 10.
    EXPECT_THROW(r.Skip(3), EndOfDataError);
    EXPECT_THROW(r.ReadBytes(-1), EndOfDataError);
    r.Position(40);  // positions past the end are allowed; reads there are not
    EXPECT_EQ(r.Remaining(), 0);
    EXPECT_EQ(r.ReadStringToNull(), "");
    EXPECT_THROW(r.ReadInt32(), EndOfDataError);
    EXPECT_THROW(r.Position(-1), EndOfDataError);
}

TEST(Lz4Block, ExpandsToExactlyTheKnownSize) {
    std::vector<uint8_t> plain(5000);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i % 13);
    const auto packed = fixtures::lz4Compress(plain, false);
    EXPECT_EQ(lz4DecodeBlock(packed, 5000, 1 << 20), plain);
    EXPECT_THROW(lz4DecodeBlock(packed, 4999, 1 << 20), Lz4Error);
    EXPECT_THROW(lz4DecodeBlock(packed, 5001, 1 << 20), Lz4Error);
    // The last argument is a ceiling on the output: the right size is still refused when it
    // exceeds the ceiling.
    EXPECT_THROW(lz4DecodeBlock(packed, 5000, 4000), Lz4Error);
    EXPECT_THROW(lz4DecodeBlock(std::span(packed).first(packed.size() - 1), 5000, 1 << 20), Lz4Error);
}

TEST(Lz4Block, RefusesSizesTheInputCannotProduceBeforeAllocating) {
    const std::vector<uint8_t> tiny = {0x00};
    // The ceiling of 1 << 40 lies above all these sizes, so only the one-byte input can rule them
    // out. 1 << 32 would turn into 0 if cut to 32 bits, and the last size is one past the largest
    // expansion.
    for (int64_t size : {int64_t{-1}, int64_t{INT32_MAX}, int64_t{1} << 32, lz4MaxExpansion(1) + 1})
        EXPECT_THROW(lz4DecodeBlock(tiny, size, int64_t{1} << 40), Lz4Error) << size;
    EXPECT_TRUE(lz4DecodeBlock({}, 0, 16).empty());
}

}  // namespace
}  // namespace moon::transcode
