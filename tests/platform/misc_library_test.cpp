// The "misc" decoder library through its run-time loader: pixels equal the reference
// decoder's for every block size, both layouts, threads, bounds and lookup failures.
#include "platform/misc/misc_library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "support/astc_tool.h"
#include "transcode/astc_texture.h"

namespace moon::transcode {
namespace {

namespace fx = fixtures;
using platform::MiscLibrary;

// Compresses a test pattern with the astcenc tool, lets the same tool decode it, and compares that
// byte for byte with what the run-time loaded library gives. dec writes RGBA at four bytes a pixel
// and dech RGB565 at two, so the expected 565 pixels are computed from the RGBA reference. Most
// decodes go through decodeAstc, which checks sizes before it calls the raw entry point. The
// thread setting and the library path belong to the whole process, so a test that changes one sets
// it back.
std::string workDir(const std::string& name) {
    const auto dir = std::filesystem::path(MOON_BINARY_DIR) / "platform_tests" / name;
    std::filesystem::create_directories(dir);
    return dir.string();
}

struct Reference {
    fx::AstcImage image;
    std::vector<uint8_t> pixels;  // astcenc -dl
};

// One reference per block size and image size, made once.
const Reference& reference(int block, int width, int height) {
    // Map nodes stay where they are when others are added, so a returned reference remains valid
    // after later calls. There is no lock: call this from the test thread only.
    static std::map<std::tuple<int, int, int>, Reference> cache;
    auto key = std::make_tuple(block, width, height);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    const std::string dir = workDir("astc_" + std::to_string(block) + "_" + std::to_string(width) + "x" + std::to_string(height));
    Reference r;
    r.image = fx::astcencCompress(fx::testPattern(width, height), width, height, block, block, dir);
    // The tool decodes from a file, so the blocks just read are written out again; this also
    // proves that the image the tests use is the one the reference came from.
    fx::writeAstcFile(dir + "/again.astc", r.image);
    r.pixels = fx::astcencDecompress(dir + "/again.astc", dir);
    return cache.emplace(key, std::move(r)).first->second;
}

// Scales each channel to 5 or 6 bits, rounding to the nearest step, and drops alpha. A grey of 128
// gives (128 * 31 + 127) / 255 = 16 for red and blue and (128 * 63 + 127) / 255 = 32 for green,
// packed as 0x8410 and stored low byte first: 10 84.
std::vector<uint8_t> toRgb565(const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> out(rgba.size() / 2);
    for (size_t i = 0; i < rgba.size() / 4; ++i) {
        const unsigned r = (rgba[i * 4] * 31u + 127u) / 255u;
        const unsigned g = (rgba[i * 4 + 1] * 63u + 127u) / 255u;
        const unsigned b = (rgba[i * 4 + 2] * 31u + 127u) / 255u;
        const unsigned v = (r << 11) | (g << 5) | b;
        out[i * 2] = uint8_t(v & 0xFF);
        out[i * 2 + 1] = uint8_t(v >> 8);
    }
    return out;
}

constexpr uint8_t kCanary = 0xCD;

// Decodes into a buffer with a canary tail and checks the tail stayed untouched.
std::vector<uint8_t> decodeChecked(AstcDecodeFn fn, const fx::AstcImage& img, int bpp) {
    const size_t size = size_t(img.width) * size_t(img.height) * size_t(bpp);
    std::vector<uint8_t> out(size + 256, kCanary);
    decodeAstc(fn, img.blocks, img.width, img.height, img.blockX, out, bpp);
    for (size_t i = size; i < out.size(); ++i) EXPECT_EQ(out[i], kCanary) << "written past the image at " << i;
    // Cut the tail off, so the result can be compared with a reference of exactly the image's
    // size.
    out.resize(size);
    return out;
}

TEST(MiscDecoder, PixelsEqualTheReferenceForEveryAstcFormat) {
    for (int32_t format = 48; format <= 59; ++format) {
        const int block = astcBlockSize(format);
        SCOPED_TRACE(testing::Message() << "format " << format << " block " << block);
        // 37 and 23 are primes above the largest block edge, so the last column and the last row
        // of blocks always reach past the image and must be clipped.
        const Reference& ref = reference(block, 37, 23);
        ASSERT_EQ(ref.image.blockX, block);
        ASSERT_EQ(ref.image.blocks.size(), size_t(astcDataBytes(37, 23, block)));
        EXPECT_EQ(decodeChecked(&MiscLibrary::dec, ref.image, 4), ref.pixels);
        EXPECT_EQ(decodeChecked(&MiscLibrary::dech, ref.image, 2), toRgb565(ref.pixels));
    }
}

TEST(MiscDecoder, LargeImagesSplitAcrossThreadsGiveTheSamePixels) {
    for (int block : {4, 6, 12}) {
        SCOPED_TRACE(block);
        // With 4x4 blocks this is 175 by 133 blocks, and the last row is only half inside the
        // image.
        const Reference& ref = reference(block, 700, 530);
        MiscLibrary::setThreads(0);
        EXPECT_EQ(decodeChecked(&MiscLibrary::dec, ref.image, 4), ref.pixels);
        EXPECT_EQ(decodeChecked(&MiscLibrary::dech, ref.image, 2), toRgb565(ref.pixels));
        MiscLibrary::setThreads(1);
        EXPECT_EQ(decodeChecked(&MiscLibrary::dec, ref.image, 4), ref.pixels);
        MiscLibrary::setThreads(3);
        EXPECT_EQ(decodeChecked(&MiscLibrary::dech, ref.image, 2), toRgb565(ref.pixels));
        MiscLibrary::setThreads(0);
    }
}

TEST(MiscDecoder, ConcurrentCallersEachGetTheirImage) {
    // Both references are made before any thread starts, since the cache behind them has no lock.
    const Reference& a = reference(4, 700, 530);
    const Reference& b = reference(6, 37, 23);
    std::vector<std::thread> callers;
    // Sized up front: each caller fills only its own element, and the outer vector never moves
    // while they run.
    std::vector<std::vector<uint8_t>> results(4);
    for (size_t i = 0; i < results.size(); ++i)
        callers.emplace_back([&, i] {
            const fx::AstcImage& img = (i % 2 ? b : a).image;
            results[i].resize(size_t(img.width) * size_t(img.height) * 4);
            MiscLibrary::dec(img.blocks.data(), img.width, img.height, results[i].data(), img.blockX, img.blockY);
        });
    for (auto& t : callers) t.join();
    for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], (i % 2 ? b : a).pixels) << i;
}

TEST(MiscDecoder, InvalidArgumentsWriteNothing) {
    const Reference& ref = reference(6, 37, 23);
    // 64 bytes is a whole 4x4 RGBA image, so a decoder that wrongly accepts a case changes the
    // canary without running past the buffer.
    std::vector<uint8_t> out(64, kCanary);
    struct Case {
        const uint8_t* data;
        int32_t w, h, bw, bh;
    };
    // In order: no data, zero width, negative height, then block sizes 7x7, 3x3 and 6x4. Each case
    // has one bad argument, so no other check can hide a missing one.
    for (const Case& c : {Case{nullptr, 4, 4, 6, 6}, Case{ref.image.blocks.data(), 0, 4, 6, 6},
                          Case{ref.image.blocks.data(), 4, -1, 6, 6}, Case{ref.image.blocks.data(), 4, 4, 7, 7},
                          Case{ref.image.blocks.data(), 4, 4, 3, 3}, Case{ref.image.blocks.data(), 4, 4, 6, 4}}) {
        MiscLibrary::dec(c.data, c.w, c.h, out.data(), c.bw, c.bh);
        MiscLibrary::dech(c.data, c.w, c.h, out.data(), c.bw, c.bh);
    }
    EXPECT_EQ(out, std::vector<uint8_t>(64, kCanary));
}

TEST(MiscDecoder, CheckedDecodeRefusesShortDataAndSmallBuffers) {
    const Reference& ref = reference(6, 37, 23);
    std::vector<uint8_t> out(37 * 23 * 4);
    const std::span<const uint8_t> blocks(ref.image.blocks);
    // The image needs 448 bytes. One byte less and one whole 16-byte block less must both be
    // refused.
    EXPECT_THROW(decodeAstc(&MiscLibrary::dec, blocks.first(blocks.size() - 1), 37, 23, 6, out, 4), AstcError);
    EXPECT_THROW(decodeAstc(&MiscLibrary::dec, blocks.first(blocks.size() - 16), 37, 23, 6, out, 4), AstcError);
    EXPECT_THROW(decodeAstc(&MiscLibrary::dec, blocks, 37, 23, 6, std::span(out).first(out.size() - 1), 4), AstcError);
    // 24 rows still need only four rows of blocks, so the data suffices; it is the output that is
    // short, 3404 bytes where 3552 are needed.
    EXPECT_THROW(decodeAstc(&MiscLibrary::dec, blocks, 37, 24, 6, out, 4), AstcError);
    // A width of zero needs no data and no room, so empty spans are accepted.
    EXPECT_NO_THROW(decodeAstc(&MiscLibrary::dec, {}, 0, 23, 6, {}, 4));
    // 37 / 6 rounds up to 7 and 23 / 6 to 4, at 16 bytes a block. Even a single pixel takes a
    // whole block, as the next line shows.
    EXPECT_EQ(astcDataBytes(37, 23, 6), 7 * 4 * 16);
    EXPECT_EQ(astcDataBytes(1, 1, 12), 16);
    EXPECT_EQ(astcBlockSize(47), 0);
    EXPECT_EQ(astcBlockSize(52), 10);
    EXPECT_EQ(astcBlockSize(58), 10);
}

TEST(MiscDecoder, MissingLibraryOrEntryPointNamesTheEntryPoint) {
    std::vector<uint8_t> out(4 * 4 * 4);  // the last call decodes one 4x4 block as RGBA
    const uint8_t block[16] = {};
    // Earlier tests may have loaded the decoder already, so setting a path must also forget the
    // entry points found before.
    MiscLibrary::setLibraryPath("/nonexistent/libmisc.so");
    try {
        MiscLibrary::dec(block, 4, 4, out.data(), 4, 4);
        ADD_FAILURE() << "no failure";
    } catch (const platform::MiscLibraryError& e) {
        EXPECT_NE(std::string(e.what()).find("dec"), std::string::npos) << e.what();
    }
    // A real library that has no such entry points.
    MiscLibrary::setLibraryPath(MOON_OTHER_LIBRARY);
    try {
        MiscLibrary::dech(block, 4, 4, out.data(), 4, 4);
        ADD_FAILURE() << "no failure";
    } catch (const platform::MiscLibraryError& e) {
        EXPECT_NE(std::string(e.what()).find("dech"), std::string::npos) << e.what();
    }
    // Undo the override, so that the call below and later tests find the real decoder again.
    MiscLibrary::setLibraryPath("");
    EXPECT_NO_THROW(MiscLibrary::dec(block, 4, 4, out.data(), 4, 4));
}

}  // namespace
}  // namespace moon::transcode
