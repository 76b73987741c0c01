// LZMA-alone files and buffers: recognition, the two writers' headers, both directions against
// xz, the logged refusals, the header texts of LzmaHelper, and forged or broken headers.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>

#include <fmt/format.h>

#include "resources/lzma.h"
#include "resources/lzma_helper.h"
#include "resources/lzma_fixture.h"

using namespace moon::resources;
using namespace moon::test;
namespace fs = std::filesystem;

namespace {

// Runs LZMA and LzmaHelper over generated text, hand-built bytes and xz output, then compares
// decoded bytes, exact error texts and logged lines. Files live in the fixture's temporary tree
// under p(), while lines and logged() show what was reported. The tests lean on one layout: a
// property byte, four dictionary-size bytes, eight length bytes (both little-endian), then the
// stream at offset 13. The two writers differ in the dictionary size, 4 MiB for LZMA and 8 MiB for
// LzmaHelper, and LZMA takes just its own size as a package.
std::vector<uint8_t> bytesOf(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Turns a throw into its text so a test can compare messages; "" stands for no exception.
// Exceptions not derived from std::exception pass through to the test.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Overwrites bytes 5 to 12, lowest byte first, so the package must hold at least 13 bytes. A
// length of 5000 (0x1388) becomes 88 13 and six zeros; uint64_t(-2) becomes FE and seven FF.
void setLength(std::vector<uint8_t>& package, uint64_t length) {
    for (int i = 0; i < 8; ++i) package[5 + size_t(i)] = uint8_t(length >> (8 * i));
}

}  // namespace

class LzmaTest : public TempTreeTest {};

TEST_F(LzmaTest, RecognitionNeedsTheFileWritersHeader) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool package;
    } cases[] = {
        {{}, false},
        {{0x5D, 0x00, 0x00, 0x40}, false},
        {{0x5D, 0x00, 0x00, 0x40, 0x00}, true},
        {{0x5D, 0x00, 0x00, 0x40, 0x00, 0xFF, 0x12}, true},
        {{0x5D, 0x00, 0x00, 0x80, 0x00}, false},  // LzmaHelper's header
        {{0x5E, 0x00, 0x00, 0x40, 0x00}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LZMA::isCompress(c.bytes), c.package) << c.bytes.size();
        // The file overload must agree with the buffer overload on the same bytes, the empty file
        // included.
        writeBytes(p("f.bin"), c.bytes);
        EXPECT_EQ(LZMA::isCompress(p("f.bin")), c.package);
    }
    // A missing file is an error, not a plain "no".
    EXPECT_THROW(LZMA::isCompress(p("missing.bin")), std::exception);
}

TEST_F(LzmaTest, FileRoundTripAndXzReadsOurFiles) {
    std::string text = sampleText(300000);
    writeBytes(p("plain.txt"), text);
    LZMA::CompressFileLZMA(p("plain.txt"), p("packed.lzma"));
    auto packed = readBytes(p("packed.lzma"));
    ASSERT_GE(packed.size(), 13u);
    // 300000 is 0x0493E0, hence E0 93 04 and five zeros after the property byte and the dictionary
    // size 0x00400000.
    EXPECT_EQ(std::vector<uint8_t>(packed.begin(), packed.begin() + 13),
              (std::vector<uint8_t>{0x5D, 0x00, 0x00, 0x40, 0x00, 0xE0, 0x93, 0x04, 0, 0, 0, 0, 0}));
    EXPECT_LT(packed.size(), text.size() / 3);

    LZMA::DecompressFileLZMA(p("packed.lzma"), p("back.txt"));
    EXPECT_EQ(readText(p("back.txt")), text);
    // xz serves as an independent decoder: a mistake shared by our writer and reader would pass
    // the round trip above but fail here.
    ASSERT_EQ(sh("xz --format=lzma -d -c " + q(p("packed.lzma")) + " > " + q(p("xz.txt"))), 0);
    EXPECT_EQ(readText(p("xz.txt")), text);
    EXPECT_TRUE(lines.empty());
}

TEST_F(LzmaTest, XzFilesWithUnknownLengthDecodeWhenTheyPassRecognition) {
    std::string text = sampleText(200000, 7);
    writeBytes(p("a.txt"), text);
    // The 4 MiB dictionary is what makes xz write 5D 00 00 40 00, the five bytes that recognition
    // asks for.
    ASSERT_EQ(sh("xz --format=lzma --lzma1=dict=4MiB -k -c " + q(p("a.txt")) + " > " + q(p("a.lzma"))), 0);
    auto theirs = readBytes(p("a.lzma"));
    ASSERT_TRUE(LZMA::isCompress(theirs));
    // Eight FF bytes declare the length unknown, so the decoder has to find the end from the
    // marker in the stream.
    EXPECT_EQ(std::vector<uint8_t>(theirs.begin() + 5, theirs.begin() + 13), std::vector<uint8_t>(8, 0xFF));

    LZMA::DecompressFileLZMA(p("a.lzma"), p("a.out"));
    EXPECT_EQ(readText(p("a.out")), text);
    auto bytes = std::make_shared<std::vector<uint8_t>>(theirs);
    EXPECT_EQ(*LZMA::DecompressBytes(bytes), bytesOf(text));
    EXPECT_EQ(LZMA::DecompressString(theirs), text);
    EXPECT_EQ(LzmaHelper::Decompress(theirs), bytesOf(text));

    // xz's default 8 MiB dictionary gives LzmaHelper's header: not a package for LZMA.
    ASSERT_EQ(sh("xz --format=lzma -k -c " + q(p("a.txt")) + " > " + q(p("b.lzma"))), 0);
    LZMA::DecompressFileLZMA(p("b.lzma"), p("b.out"));
    EXPECT_TRUE(logged(p("b.lzma") + " 不是压缩文件"));
    EXPECT_FALSE(fs::exists(p("b.out")));
    // LzmaHelper decodes the very file LZMA refused, so the refusal rests on the header and not on
    // the data.
    EXPECT_EQ(LzmaHelper::Decompress(readBytes(p("b.lzma"))), bytesOf(text));
}

TEST_F(LzmaTest, RefusalsAreLoggedAndLeaveTheOutputAlone) {
    auto helperPackage = LzmaHelper::Compress(bytesOf("some text"));
    EXPECT_EQ(std::vector<uint8_t>(helperPackage.begin(), helperPackage.begin() + 5),
              (std::vector<uint8_t>{0x5D, 0x00, 0x00, 0x80, 0x00}));
    writeBytes(p("helper.lzma"), helperPackage);
    LZMA::DecompressFileLZMA(p("helper.lzma"), p("helper.out"));
    // Comparing the whole list proves there was exactly one message. The next refusal uses
    // logged(), since this line is still in the list.
    EXPECT_EQ(lines, std::vector<std::string>{p("helper.lzma") + " 不是压缩文件"});
    EXPECT_FALSE(fs::exists(p("helper.out")));

    writeBytes(p("plain.txt"), std::string("abc"));
    LZMA::CompressFileLZMA(p("plain.txt"), p("once.lzma"));
    // The target exists beforehand to show that the refusal comes before the output is opened and
    // emptied.
    writeBytes(p("twice.lzma"), std::string("keep me"));
    LZMA::CompressFileLZMA(p("once.lzma"), p("twice.lzma"));
    EXPECT_TRUE(logged(p("once.lzma") + " 文件已经压缩过了"));
    EXPECT_EQ(readText(p("twice.lzma")), "keep me");

    // A missing input throws, unlike the two refusals above, which are only logged.
    EXPECT_EQ(errorOf([&] { LZMA::CompressFileLZMA(p("nope"), p("x")); }), "Could not find file '" + p("nope") + "'.");
    EXPECT_FALSE(fs::exists(p("x")));
    // once.lzma is a valid package, so the failure comes from the output path, whose directory
    // does not exist.
    EXPECT_NE(errorOf([&] { LZMA::DecompressFileLZMA(p("once.lzma"), p("no/dir/out")); }), "");
}

TEST_F(LzmaTest, BufferFormsPassOtherDataThrough) {
    auto plain = std::make_shared<std::vector<uint8_t>>(bytesOf("not a package"));
    EXPECT_EQ(LZMA::DecompressBytes(plain), plain);  // the very same array
    EXPECT_EQ(LZMA::DecompressString(*plain), "not a package");
    auto helperPackage = std::make_shared<std::vector<uint8_t>>(LzmaHelper::Compress(bytesOf("x")));
    EXPECT_EQ(LZMA::DecompressBytes(helperPackage), helperPackage);  // 0x80 header: not a package

    // Empty input still makes a package with a header. Were it not recognised, the header bytes
    // would be passed through instead of an empty result.
    writeBytes(p("empty.txt"), std::string());
    LZMA::CompressFileLZMA(p("empty.txt"), p("empty.lzma"));
    auto empty = readBytes(p("empty.lzma"));
    EXPECT_EQ(LZMA::DecompressString(empty), "");
    EXPECT_TRUE(LZMA::DecompressBytes(std::make_shared<std::vector<uint8_t>>(empty))->empty());

    // Two-byte and three-byte UTF-8 sequences must come back byte for byte.
    writeBytes(p("u.txt"), std::string("caf\xC3\xA9 \xE4\xB8\xAD"));
    LZMA::CompressFileLZMA(p("u.txt"), p("u.lzma"));
    EXPECT_EQ(LZMA::DecompressString(readBytes(p("u.lzma"))), "caf\xC3\xA9 \xE4\xB8\xAD");
}

TEST_F(LzmaTest, HelperRoundTripBothStreamFormsAndXz) {
    std::string text = sampleText(500000, 3);
    auto package = LzmaHelper::Compress(bytesOf(text));
    EXPECT_EQ(LzmaHelper::Decompress(package), bytesOf(text));
    EXPECT_EQ(LzmaHelper::StreamDecompress(package), bytesOf(text));
    EXPECT_EQ(lzmaStreamDecompress(package), bytesOf(text));

    // The sized form: 5 property bytes then the stream, the length given apart.
    std::vector<uint8_t> unsized(package.size() - 8);
    // Leaves out the eight length bytes: bytes 0 to 4 keep their place, and what began at 13 now
    // begins at 5.
    std::copy_n(package.begin(), 5, unsized.begin());
    std::copy(package.begin() + 13, package.end(), unsized.begin() + 5);
    EXPECT_EQ(LzmaHelper::StreamDecompress(unsized, int64_t(text.size())), bytesOf(text));
    EXPECT_EQ(lzmaStreamDecompressSize(unsized, int64_t(text.size())), bytesOf(text));
    // The length given by the caller decides: with 0 the result is empty although the stream holds
    // data.
    EXPECT_EQ(LzmaHelper::StreamDecompress(unsized, 0), std::vector<uint8_t>());

    writeBytes(p("h.lzma"), package);
    ASSERT_EQ(sh("xz --format=lzma -d -c " + q(p("h.lzma")) + " > " + q(p("h.txt"))), 0);
    EXPECT_EQ(readText(p("h.txt")), text);

    const auto& props = LzmaHelper::properties();
    // 8388608 is 0x00800000, the 00 00 80 00 in this writer's header. std::get throws when the
    // variant holds another type, so these lines check the types as well.
    EXPECT_EQ(std::get<int32_t>(props[0].value), 8388608);
    EXPECT_EQ(props[5].id, LzmaHelper::CoderPropID::NumFastBytes);
    EXPECT_EQ(std::get<int32_t>(props[5].value), 128);
    EXPECT_EQ(std::get<std::string>(props[6].value), "bt4");
    EXPECT_FALSE(std::get<bool>(props[7].value));
}

TEST_F(LzmaTest, HeaderTextsAndForgedHeaders) {
    auto good = LzmaHelper::Compress(bytesOf(sampleText(5000)));
    struct Case {
        const char* what;
        std::vector<uint8_t> input;
        std::string error;
    };
    std::vector<uint8_t> huge = good;
    // 2^40 is also more than this little data could expand to, so the expected text shows that the
    // limit is tested before the expansion bound.
    setLength(huge, uint64_t{1} << 40);
    std::vector<uint8_t> beyondData = good;
    // With about 5000 bytes of text behind it, this length stays below the 2^30 limit and so
    // reaches the expansion check.
    setLength(beyondData, good.size() * 9000);
    std::vector<uint8_t> negative = good;
    // -2 and not -1, because -1 is eight FF bytes, which means an unknown length.
    setLength(negative, uint64_t(-2));
    std::vector<uint8_t> badProps = good;
    // The property byte packs three values as (pb * 5 + lp) * 9 + lc, at most 224, so 225 is the
    // first invalid one.
    badProps[0] = 225;
    std::vector<uint8_t> corrupt = good;
    // Starting at 20 keeps the header and the first seven stream bytes, so the properties and
    // length stay valid and the fault lies in the data.
    for (size_t i = 20; i < corrupt.size(); ++i) corrupt[i] = uint8_t(i * 37);
    // The short inputs fail at different steps: 4 bytes cannot fill the five property bytes, while
    // 8 and 12 bytes pass that step and run out inside the length field.
    Case cases[] = {
        {"4 bytes", {0x5D, 0, 0, 0x80}, "input .lzma is too short"},
        {"5 + 3 bytes", {0x5D, 0, 0, 0x80, 0, 1, 2, 3}, "Can't Read 1"},
        {"12 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 12), "Can't Read 1"},
        {"2^40 declared", huge, "LZMA declared length 1099511627776 exceeds the limit of 1073741824 bytes"},
        {"more than the data can hold", beyondData,
         fmt::format("LZMA declared length {} is more than {} bytes of data can expand to", good.size() * 9000,
                     good.size() - 13)},
        {"negative", negative, "LZMA declared length -2 is invalid"},
        {"properties", badProps, "LZMA properties are invalid"},
        {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 40), "LZMA data is truncated"},
        {"corrupt", corrupt, "LZMA data is corrupt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf([&] { LzmaHelper::Decompress(c.input); }), c.error) << c.what;

    EXPECT_EQ(errorOf([&] { LzmaHelper::StreamDecompress(std::vector<uint8_t>{1, 2, 3}, 10); }),
              "input .lzma is too short");
    // The limit is inclusive: 5000 bytes fail under 4999 and pass under 5000.
    EXPECT_EQ(errorOf([&] { LzmaHelper::Decompress(good, LzmaLimit{4999}); }),
              "LZMA declared length 5000 exceeds the limit of 4999 bytes");
    EXPECT_EQ(LzmaHelper::Decompress(good, LzmaLimit{5000}).size(), 5000u);
}

TEST_F(LzmaTest, AForgedDictionarySizeCostsNothing) {
    std::string text = sampleText(70000, 9);
    auto package = LzmaHelper::Compress(bytesOf(text));
    for (int i = 1; i <= 4; ++i) package[size_t(i)] = 0xFF;  // a 4 GiB window
    // Matches can reach back only over the 70000 bytes already produced, so the larger window
    // changes nothing in the output.
    EXPECT_EQ(LzmaHelper::Decompress(package), bytesOf(text));
}

TEST_F(LzmaTest, UnknownLengthStopsAtTheLimit) {
    std::string zeros(3 << 20, '\0');
    writeBytes(p("z.bin"), zeros);
    ASSERT_EQ(sh("xz --format=lzma --lzma1=dict=4MiB -k -c " + q(p("z.bin")) + " > " + q(p("z.lzma"))), 0);
    auto theirs = readBytes(p("z.lzma"));
    EXPECT_EQ(LzmaHelper::Decompress(theirs).size(), zeros.size());
    // The header declares no length, so the limit can only trip while decoding, once the output
    // would pass 1048576 of the 3145728 zeros.
    EXPECT_EQ(errorOf([&] { LzmaHelper::Decompress(theirs, LzmaLimit{1 << 20}); }),
              "LZMA data expands beyond the limit of 1048576 bytes");
    // This setting is shared by the whole class, so it is put back below; otherwise later tests
    // would run with the 1 MiB limit. errorOf catches the expected exception, which lets the
    // restoring line run.
    LZMA::classwide().maxOutputBytes = 1 << 20;
    EXPECT_NE(errorOf([&] { LZMA::DecompressFileLZMA(p("z.lzma"), p("z.out")); }), "");
    LZMA::classwide().maxOutputBytes = kLzmaDefaultMaxOutput;
}

TEST_F(LzmaTest, EveryPrefixFailsAndBitFlipsNeverCrash) {
    std::string text = sampleText(3000, 5);
    auto package = LzmaHelper::Compress(bytesOf(text));
    // Covers cuts from the empty buffer to one byte short of the package, so both header and
    // stream end early.
    for (size_t n = 0; n < package.size(); ++n) {
        std::vector<uint8_t> prefix(package.begin(), package.begin() + std::ptrdiff_t(n));
        EXPECT_THROW(LzmaHelper::Decompress(prefix), std::runtime_error) << n;
    }
    // The format has no check value: a flipped bit may still give some 3000 bytes, never more.
    for (size_t bit = 13 * 8; bit < package.size() * 8; bit += 7) {
        // Flips start after the header. A step of 7 bits touches each stream byte at least once
        // and shifts the position: byte 13 bit 0, byte 13 bit 7, byte 14 bit 6.
        auto flipped = package;
        flipped[bit / 8] ^= uint8_t(1u << (bit % 8));
        // Two outcomes are accepted: the full length, or an LzmaError. Any other exception fails
        // the test.
        try {
            EXPECT_EQ(LzmaHelper::Decompress(flipped).size(), text.size());
        } catch (const LzmaError&) {
        }
    }
}
