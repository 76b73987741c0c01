// The developer command over fixture bundles: info lines and texture files.
#include "transcode/bundle_tool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/misc/misc_library.h"
#include "support/astc_tool.h"
#include "support/bundle_writer.h"
#include "support/lzma_ops.h"
#include "support/sample_objects.h"
#include "transcode/bundle_file.h"

namespace moon::transcode {
namespace {

namespace fs = std::filesystem;
namespace fx = fixtures;

// Empties the directory first, so files left by an earlier run cannot satisfy an existence check
// or change a file count.
fs::path workDir(const std::string& name) {
    const auto dir = fs::path(MOON_BINARY_DIR) / "transcode_tests" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A file that cannot be opened gives an empty vector, not an error, so callers check the size
// before they index.
std::vector<uint8_t> readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Each test gets a fresh bundle with three files: a little-endian generation 17 file with eight
// objects, a big-endian generation 9 file with one sprite, and three bytes that are no serialized
// file. The texture list mixes formats that become PNG, one written raw, one stored externally and
// one with too little data.
class BundleTool : public ::testing::Test {
protected:
    void SetUp() override {
        US::BF::classwide() = {};
        fx::installLzmaOps();
        dir_ = workDir("bundle_tool");
        // Needs the directory from the line above. The out.astc that the texture test decodes
        // later comes from here as well.
        astc_ = fx::astcencCompress(fx::testPattern(30, 18), 30, 18, 6, 6, dir_.string());

        fx::SerializedLayout a = fx::sampleFile(17, false, "2017.4.3f1");
        auto tex = [&](int64_t id, const std::string& name, int32_t format, std::vector<uint8_t> data, int w, int h) {
            fx::TextureDesc t;
            t.name = name;
            t.format = format;
            t.data = std::move(data);
            t.width = w;
            t.height = h;
            fx::addTexture(a, id, t);
        };
        // 30x18 pixels in 6x6 blocks make 5 * 3 = 15 blocks of 16 bytes, 240 bytes in total.
        tex(1, "hero", 56, astc_.blocks, 30, 18);
        tex(2, "rgba", 4, std::vector<uint8_t>(2 * 2 * 4, 200), 2, 2);
        tex(3, "rgb", 3, std::vector<uint8_t>(2 * 2 * 3, 100), 2, 2);
        tex(4, "argb", 5, {255, 1, 2, 3, 255, 4, 5, 6}, 2, 1);
        // The name tries to climb out of the output directory, and this format is expected as raw
        // data, not PNG.
        tex(5, "../../evil", 34, {9, 9, 9, 9, 9, 9, 9, 9}, 4, 4);
        fx::TextureDesc ext;
        ext.name = "streamed";
        ext.external = true;
        ext.externalSize = 100;
        fx::addTexture(a, 6, ext);
        // Not a texture, so the textures command has to pass over it while info still counts it.
        fx::addObject(a, 7, 213, fx::spriteData(false));
        tex(8, "short", 50, std::vector<uint8_t>(16, 0), 30, 18);  // one block for a 5x3-block image

        fx::SerializedLayout b = fx::sampleFile(9, true, "4.7.2f1");
        fx::addObject(b, 1, 213, fx::spriteData(true));

        fx::FileSystemOptions o;
        o.blocks = fx::Packing::Lzma;
        bundle_ = dir_ / "sample.bundle";
        const auto bytes = fx::buildFileSystemBundle(
            {{"CAB-a", fx::buildSerializedFile(a)}, {"CAB-b", fx::buildSerializedFile(b)}, {"CAB-a.resS", {1, 2, 3}}}, o);
        std::ofstream(bundle_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void TearDown() override { US::BF::classwide() = {}; }

    fs::path dir_;
    fs::path bundle_;
    fx::AstcImage astc_;
};

TEST_F(BundleTool, InfoListsContainerFilesAndObjects) {
    std::ostringstream out, err;
    ASSERT_EQ(runBundleCommand({"info", bundle_.string()}, out, err), 0) << err.str();
    const std::string text = out.str();
    // The three-byte file is still listed, with generation 0, instead of ending the command. The
    // last text stops before the offset, so it does not depend on the exact layout.
    for (const char* line : {"container: file system\n", "format: 6\n", "engine version: 2017.4.3f1\n", "files: 3\n",
                             "  CAB-a.resS 3 bytes\n",
                             "serialized file CAB-a: generation 17, valid, version 2017.4.3f1, platform 13, objects 8\n",
                             "serialized file CAB-b: generation 9, valid, version 4.7.2f1, platform 13, objects 1\n",
                             "serialized file CAB-a.resS: generation 0, not valid\n", " class 213 offset "})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n--- in ---\n" << text;
}

TEST_F(BundleTool, TexturesAreWrittenAsPngOrRawData) {
    const fs::path out = dir_ / "out";
    std::ostringstream lines, err;
    // The status is 1 because of the texture with too little data, yet the remaining textures must
    // still be written, as the checks below show.
    EXPECT_EQ(runBundleCommand({"textures", bundle_.string(), "--out", out.string()}, lines, err), 1);
    const std::string text = lines.str();
    EXPECT_NE(err.str().find("too short"), std::string::npos) << err.str();
    EXPECT_NE(text.find("\"streamed\" 4x4 format 4 -> external data in archive:/CAB-1/CAB-1.resS, not written"),
              std::string::npos)
        << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7);

    const auto png = readFile(out / "1_1_hero.png");
    // Guards the fixed indexes that follow.
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png[1], 'P');
    // A PNG starts with an 8-byte signature, a 4-byte chunk length and the 4-byte chunk name.
    // Width therefore fills bytes 16 to 19 and height 20 to 23, high byte first, and values below
    // 256 sit in the last byte.
    EXPECT_EQ(png[19], 30);  // IHDR width
    EXPECT_EQ(png[23], 18);  // IHDR height
    for (const char* name : {"1_2_rgba.png", "1_3_rgb.png", "1_4_argb.png"}) EXPECT_TRUE(fs::exists(out / name)) << name;
    // The six characters of "../../" each become an underscore; the seventh underscore separates
    // the path id 5 from the name.
    EXPECT_EQ(readFile(out / "1_5_______evil.raw"), (std::vector<uint8_t>{9, 9, 9, 9, 9, 9, 9, 9}));
    EXPECT_FALSE(fs::exists(dir_ / "evil.raw"));
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(out)) files += e.is_regular_file();
    // Four PNG files and one raw file. The external texture and the one with too little data leave
    // nothing behind.
    EXPECT_EQ(files, 5u);

    // The decoded picture is the reference decoder's, converted to PNG: check it via astcenc.
    const auto ref = fx::astcencDecompress((dir_ / "out.astc").string(), dir_.string());
    std::vector<uint8_t> mine(ref.size());
    // Decodes the blocks directly, so the comparison covers the decoder's output before any PNG
    // encoding.
    platform::MiscLibrary::dec(astc_.blocks.data(), 30, 18, mine.data(), 6, 6);
    EXPECT_EQ(mine, ref);
}

TEST_F(BundleTool, UsageAndUnreadableBundles) {
    std::ostringstream out, err;
    EXPECT_EQ(runBundleCommand({"info"}, out, err), 2);
    // Arguments are checked before the bundle is opened: "x" does not exist, yet the result is 2
    // for wrong usage and not 1 for an unreadable bundle.
    EXPECT_EQ(runBundleCommand({"textures", "x", "--to", "y"}, out, err), 2);
    EXPECT_EQ(runBundleCommand({"info", (dir_ / "missing").string()}, out, err), 1);
    US::BF::classwide() = {};  // LZMA blocks without the operations
    EXPECT_EQ(runBundleCommand({"info", bundle_.string()}, out, err), 1);
    EXPECT_NE(err.str().find("StreamDecompressSize"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace moon::transcode
