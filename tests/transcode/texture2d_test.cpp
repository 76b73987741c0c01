// US.T2D: the texture layout by engine version, external data and truncation.
#include "transcode/texture2d.h"

#include <gtest/gtest.h>

#include <optional>

#include "transcode/bundle_file.h"

#include "support/bundle_writer.h"
#include "support/sample_objects.h"

namespace moon::transcode {
namespace {

namespace fx = fixtures;

// Checks how US::T2D decodes texture objects, from bytes made by the fixture writer. The usual
// path is to describe a file, add one texture object, serialize it, parse it here and build a T2D
// from the first preloadTable entry. The parsed file stays alive in the returned pointer while the
// T2D reads from its stream. One test goes through a whole bundle instead, to drop both bundle and
// file before looking at the pixels.
std::unique_ptr<US::AF> parse(const std::vector<uint8_t>& bytes) {
    return std::make_unique<US::AF>("CAB", US::EndianBinaryReader(MemoryStream(shareBytes(bytes)), US::EndianType::BigEndian));
}

struct LayoutCase {
    std::string version;
    int gen;
    bool mipByte, skip2017, lightmap, colorSpace;
};

// Each version runs twice, with platform 13 and with -2. The 2018.2 row expects the layout of an
// engine 2.0, because the version is read digit by digit and only 2017 is joined.
TEST(Texture2D, LayoutFollowsTheVersion) {
    // The expected layout of each version, spelled out.
    const LayoutCase cases[] = {
        {"5.1.0f1", 14, true, false, true, true},      {"5.2.0f1", 14, false, false, true, true},
        {"2017.4.3f1", 17, false, true, true, true},   {"5.6.4p4", 16, false, false, true, true},
        {"3.4.0f5", 9, true, false, true, false},       {"3.5.7f6", 9, true, false, true, true},
        {"2.6.1f3", 8, true, false, false, false},      {"2018.2.0f2", 17, true, false, false, false},
        {"4.7.2f1", 9, true, false, true, true},
    };
    for (const LayoutCase& c : cases) {
        for (bool minus2 : {false, true}) {
            SCOPED_TRACE(c.version + (minus2 ? " platform -2" : ""));
            fx::SerializedLayout s = fx::sampleFile(c.gen, true, c.version);
            if (minus2) s.platform = -2;
            // As little-endian bytes -2 is FE FF FF FF, which reads as 0xFEFFFFFF in big-endian
            // order. The platform check below therefore also proves that the reader switched.
            s.bigEndian = !minus2;  // -2 stored little-endian reads as a big number and switches
            fx::TextureDesc t;
            t.name = "atlas";
            // Width and height differ so that swapped fields would show.
            t.width = 12;
            t.height = 6;
            t.format = 50;
            t.data = std::vector<uint8_t>(64, 0x5A);
            // Filled from the case rather than from layoutFor, so a mistake in that helper cannot
            // hide one in the reader. externalFields keeps its default, which matters only for
            // data size 0.
            fx::TextureLayout l;
            l.platformMinus2 = minus2;
            l.wideRefs = c.gen >= 14;
            l.mipFlagByte = c.mipByte;
            l.skip2017 = c.skip2017;
            l.lightmap = c.lightmap;
            l.colorSpace = c.colorSpace;
            fx::addObject(s, 1, 28, fx::textureData(t, l, s.bigEndian));
            const auto f = parse(fx::buildSerializedFile(s));
            ASSERT_TRUE(f->valid);
            EXPECT_EQ(f->platform, minus2 ? -2 : 13);
            const US::T2D tex(f->preloadTable[0]);
            EXPECT_EQ(tex.n, "atlas");
            EXPECT_EQ(tex.a, 12);
            EXPECT_EQ(tex.b, 6);
            EXPECT_EQ(tex.tt, 50);
            EXPECT_EQ(tex.image_data_size, 64);
            ASSERT_TRUE(tex.d.has_value());
            EXPECT_EQ(*tex.d, t.data);
            EXPECT_EQ(tex.m_WrapMode, 1);
            // A field absent from the layout stays 0. Likewise m_MipCount is set only by the
            // 32-bit form, not by the one-byte flag.
            EXPECT_EQ(tex.m_LightmapFormat, c.lightmap ? 6 : 0);
            EXPECT_EQ(tex.m_ColorSpace, c.colorSpace ? 1 : 0);
            EXPECT_EQ(tex.m_MipCount, c.mipByte ? 0 : 1);
            // The stream must stop exactly at the object's end, which catches a field skipped or
            // read twice even when the values above agree.
            EXPECT_EQ(f->a_Stream.Position(), f->preloadTable[0].Offset + f->preloadTable[0].Size);
        }
    }
}

TEST(Texture2D, ExternalDataIsLeftUnread) {
    fx::SerializedLayout s = fx::sampleFile(17, false, "2017.4.3f1");
    fx::TextureDesc t;
    t.external = true;
    t.externalOffset = 4096;
    t.externalSize = 65536;
    fx::addTexture(s, 1, t);
    const auto f = parse(fx::buildSerializedFile(s));
    const US::T2D tex(f->preloadTable[0]);
    EXPECT_FALSE(tex.d.has_value());
    EXPECT_EQ(tex.offset, 4096u);
    EXPECT_EQ(tex.size, 65536u);
    // The object's own data size is 0, so this value comes from the external size.
    EXPECT_EQ(tex.image_data_size, 65536);
    EXPECT_EQ(tex.path, t.externalPath);
}

TEST(Texture2D, SizeZeroWithAnEmptyPathReadsInlineWithTheSizeJustRead) {
    fx::SerializedLayout s = fx::sampleFile(17, false, "5.3.0f1");
    fx::TextureDesc t;
    auto bytes = fx::textureData(t, fx::layoutFor("5.3.0f1", 17), false);
    // Replace the trailing (size 0, offset 0, size 0, empty path) with size 3 and 3 bytes.
    bytes.resize(bytes.size() - 8);
    fx::ByteWriter tail(false);
    tail.u32(3);
    tail.i32(0);
    tail.raw(std::vector<uint8_t>{7, 8, 9});
    bytes.insert(bytes.end(), tail.bytes.begin(), tail.bytes.end());
    fx::addObject(s, 1, 28, bytes);
    const auto f = parse(fx::buildSerializedFile(s));
    const US::T2D tex(f->preloadTable[0]);
    ASSERT_TRUE(tex.d.has_value());
    EXPECT_EQ(*tex.d, (std::vector<uint8_t>{7, 8, 9}));
    EXPECT_EQ(tex.image_data_size, 3);
}

TEST(Texture2D, DataOutlivesTheBundleAndFileItCameFrom) {
    fx::SerializedLayout s = fx::sampleFile(17, false, "2017.4.3f1");
    fx::TextureDesc t;
    t.data = std::vector<uint8_t>(300, 0);
    // Values wrap at 256 but do not repeat within 256 bytes, so data taken from a slightly wrong
    // offset would not match.
    for (size_t i = 0; i < t.data.size(); ++i) t.data[i] = uint8_t(i * 7);
    fx::addObject(s, 1, 28, fx::textureData(t, fx::layoutFor(s.version, 17), false));
    fx::FileSystemOptions o;
    o.table = fx::Packing::Stored;
    o.blocks = fx::Packing::Stored;  // read in place from the bundle's own bytes
    // Declared outside the block so that it outlives the bundle and the file, which are both
    // destroyed at the closing brace.
    std::optional<US::T2D> tex;
    {
        const US::BF bundle(fx::buildFileSystemBundle({{"CAB-t", fx::buildSerializedFile(s)}}, o));
        ASSERT_EQ(bundle.MemoryAssetsFileList.size(), 1u);
        const auto& entry = bundle.MemoryAssetsFileList[0];
        US::AF file(entry.fileName, US::EndianBinaryReader(entry.memStream, US::EndianType::BigEndian));
        ASSERT_TRUE(file.valid);
        tex.emplace(file.preloadTable[0]);
    }
    ASSERT_TRUE(tex->d.has_value());
    EXPECT_EQ(*tex->d, t.data);
}

TEST(Texture2D, DataShortOfItsSizeRaisesEndOfData) {
    // With 32 data bytes at the end, cuts of 1 and 16 shorten the data, while 40 also removes the
    // 4-byte size and the 4 bytes before it.
    for (int cut : {1, 16, 40}) {
        fx::SerializedLayout s = fx::sampleFile(17, false, "2017.4.3f1");
        fx::TextureDesc t;
        t.data = std::vector<uint8_t>(32, 1);
        auto bytes = fx::textureData(t, fx::layoutFor(s.version, 17), false);
        bytes.resize(bytes.size() - size_t(cut));
        fx::addObject(s, 1, 28, bytes);
        const auto f = parse(fx::buildSerializedFile(s));
        ASSERT_TRUE(f->valid);
        EXPECT_THROW(US::T2D{f->preloadTable[0]}, EndOfDataError) << cut;
    }
    // A negative size fails the same way.
    fx::SerializedLayout s = fx::sampleFile(17, false, "2017.4.3f1");
    fx::TextureDesc t;
    t.data = {1};
    auto bytes = fx::textureData(t, fx::layoutFor(s.version, 17), false);
    // The last byte is the data and the four before it are its size, which becomes -1 in either
    // byte order.
    for (size_t i = bytes.size() - 5; i < bytes.size() - 1; ++i) bytes[i] = 0xFF;
    fx::addObject(s, 1, 28, bytes);
    const auto f = parse(fx::buildSerializedFile(s));
    EXPECT_THROW(US::T2D{f->preloadTable[0]}, EndOfDataError);
}

}  // namespace
}  // namespace moon::transcode
