// Writes the stored seed corpora of the transcode fuzz targets from the fixture writer:
//   transcode_make_seeds <fuzz/transcode/corpus>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "support/astc_tool.h"
#include "support/bundle_writer.h"
#include "support/sample_objects.h"
#include "transcode/astc_texture.h"

namespace fx = moon::transcode::fixtures;
namespace fs = std::filesystem;

namespace {

// Creates the directory with its parents and replaces a file of the same name, so the tool can be
// run again over an existing corpus. The temporary stream closes the file at the end of its
// statement.
void save(const fs::path& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Builds one small file with a texture and a sprite. The version text follows the generation:
// 4.7.2f1 for 7 to 13 and 2017.4.3f1 from 14 on. Generation 6 takes a settings object with a
// version text as well.
std::vector<uint8_t> smallFile(int gen, bool big) {
    fx::SerializedLayout s = fx::sampleFile(gen, big, gen == 6 ? "" : gen < 14 ? "4.7.2f1" : "2017.4.3f1");
    fx::TextureDesc t;
    t.width = 8;
    t.height = 8;
    t.format = 48;
    // An 8 x 8 texture in 4 x 4 blocks has four blocks of 16 bytes, hence 64.
    t.data = std::vector<uint8_t>(64, 0x3C);
    fx::addTexture(s, 1, t);
    fx::addObject(s, 2, 213, fx::spriteData(gen <= 7 ? false : big));
    if (gen == 6) fx::addObject(s, 3, 141, fx::buildSettingsData("3.5.7f6"));
    if (gen >= 16) {
        // Adds a second type to the table, made from the sprite's but with class 114, a script
        // index and local names. No object is added for it here.
        fx::TypeDesc script = fx::spriteType();
        script.classId = 114;
        script.scriptIndex = 0;
        script.localNames = true;
        s.types.push_back(script);
    }
    return fx::buildSerializedFile(s);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: transcode_make_seeds CORPUS_DIR\n";
        return 2;
    }
    const fs::path root = argv[1];
    for (int gen : {6, 7, 8, 9, 14, 15, 16, 17}) save(root / "serialized", "gen" + std::to_string(gen) + ".bin", smallFile(gen, false));
    save(root / "serialized", "gen17_big.bin", smallFile(17, true));
    save(root / "serialized", "gen9_big.bin", smallFile(9, true));

    // The first entry is a serialized file, the second just four raw bytes, so the bundles also
    // hold an entry that is not a serialized file.
    const std::vector<fx::BundleEntry> files = {{"CAB-a", smallFile(17, false)}, {"CAB-a.resS", {1, 2, 3, 4}}};
    using P = fx::Packing;
    struct FsCase {
        const char* name;
        fx::Signature sig;
        P table, blocks;
        bool atEnd;
    };
    // The cases vary the signature, the packing of the table and of the blocks, and whether the
    // table stands at the end.
    for (const FsCase& c : {FsCase{"fs_lz4", fx::Signature::FileSystem, P::Lz4HC, P::Lz4, false},
                            FsCase{"fs_lzma", fx::Signature::FileSystem, P::Lzma, P::Lzma, false},
                            FsCase{"fs_stored_end", fx::Signature::FileSystem, P::Stored, P::Stored, true},
                            FsCase{"web6_lz4", fx::Signature::WebStream, P::Lz4, P::Lz4, true}}) {
        fx::FileSystemOptions o;
        o.signature = c.sig;
        o.table = c.table;
        o.blocks = c.blocks;
        o.tableAtEnd = c.atEnd;
        o.blockSize = 1024;
        save(root / "bundle", std::string(c.name) + ".bin", fx::buildFileSystemBundle(files, o));
    }
    for (auto [name, sig] : {std::pair{"web3", fx::Signature::WebStream}, std::pair{"raw3", fx::Signature::RawStream},
                             std::pair{"alt3", fx::Signature::AltStream}}) {
        fx::StreamOptions o;
        o.signature = sig;
        save(root / "bundle", std::string(name) + ".bin", fx::buildStreamBundle(files, o));
    }

    // Texture target: data bytes first, then the choices, which the provider takes from the end.
    const fs::path tmp = fs::temp_directory_path() / "transcode_seeds";
    // The directory must exist before the compressor is given its path; it is removed again at the
    // end of main.
    fs::create_directories(tmp);
    const fx::AstcImage img = fx::astcencCompress(fx::testPattern(12, 12), 12, 12, 6, 6, tmp.string());
    for (int i = 0; i < 4; ++i) {
        std::vector<uint8_t> seed = img.blocks;
        // Written in the order in which the provider takes them. The four seeds share the same
        // blocks and differ only in these bytes.
        const uint8_t choices[] = {uint8_t(i), uint8_t(i * 3), 0, uint8_t(14 + i), 0, 14, 0, 1, uint8_t(50 + i), 0, uint8_t(i & 1), 0};
        // Pushed in reverse, so that choices[0] becomes the last byte and is taken first.
        for (int k = int(std::size(choices)) - 1; k >= 0; --k) seed.push_back(choices[k]);
        save(root / "texture", "astc" + std::to_string(i) + ".bin", seed);
    }
    // Runner target: an in-memory bundle, then num and flag, which the provider takes from the end.
    for (int i = 0; i < 4; ++i) {
        fx::SerializedLayout s = fx::sampleFile(17, false, "2017.4.3f1");
        fx::TextureDesc t;
        t.width = 12;
        t.height = 12;
        const int32_t formats[] = {48, 51, 59, 4};  // 4x4, 8x8 and 12x12 blocks, then a pass-through texture
        t.format = formats[i];
        const int block = moon::transcode::astcBlockSize(t.format);
        // For 12 x 12 pixels the three block formats need 9, 4 and 1 blocks, or 144, 64 and 16
        // bytes. Block size 0 marks the pass-through format, which gets 4 bytes per pixel, 576 in
        // all.
        t.data = block ? std::vector<uint8_t>(size_t(moon::transcode::astcDataBytes(12, 12, block)), 0x5A)
                       : std::vector<uint8_t>(12 * 12 * 4, 7);
        fx::addTexture(s, 1, t);
        fx::addObject(s, 2, 213, fx::spriteData(false));
        fx::FileSystemOptions o;
        o.blockSize = 512;
        std::vector<uint8_t> seed = fx::buildFileSystemBundle({{"CAB-m", fx::buildSerializedFile(s)}}, o);
        // The stored byte is num + 2 within the range -1..2 counted from 0, so the seeds carry 1,
        // 2, 3 and 1.
        seed.push_back(uint8_t(i % 3 + 1));  // num 0..2 of -1..2
        seed.push_back(uint8_t(i & 1));      // flag
        save(root / "misc", "bundle" + std::to_string(i) + ".bin", seed);
    }
    fs::remove_all(tmp);
    return 0;
}
