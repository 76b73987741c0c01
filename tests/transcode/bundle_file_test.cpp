// US.BF: every accepted container, rejected kinds, truncation and forged sizes.
#include "transcode/bundle_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/bundle_writer.h"
#include "support/lzma_ops.h"
#include "transcode/endian_binary_reader.h"
#include "transcode/lz4_block.h"

namespace moon::transcode {
namespace {

namespace fx = fixtures;
using US::BF;
using US::ContainerKind;

// The bytes depend on the seed alone, so repeated runs build identical bundles. The unsigned
// arithmetic wraps at 2^32 by definition. Seed 1 becomes 1015568748, whose top byte is 60, and 60
// % 7 gives 4 as the first value.
std::vector<uint8_t> pseudoRandom(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>((seed >> 24) % 7);  // few symbols: compressible, not trivial
    }
    return v;
}

// Built once and returned by reference, so the builder and expectEntries compare against the same
// data. The zero-length entry has to keep its place in the list.
const std::vector<fx::BundleEntry>& entries() {
    static const std::vector<fx::BundleEntry> e = {{"CAB-one", pseudoRandom(3000, 1)},
                                                   {"CAB-one.resS", pseudoRandom(300000, 2)},
                                                   {"empty", {}}};
    return e;
}

void expectEntries(const BF& bf) {
    // The loop below indexes the list by position, so a wrong count has to stop here. A failed
    // ASSERT leaves just this helper; the calling test goes on.
    ASSERT_EQ(bf.MemoryAssetsFileList.size(), entries().size());
    for (size_t i = 0; i < entries().size(); ++i) {
        EXPECT_EQ(bf.MemoryAssetsFileList[i].fileName, entries()[i].name);
        const auto data = bf.MemoryAssetsFileList[i].memStream.data();
        // The form with two end iterators also compares lengths, so a shortened or padded entry
        // fails.
        EXPECT_TRUE(std::equal(data.begin(), data.end(), entries()[i].bytes.begin(), entries()[i].bytes.end()));
        // Streams are handed out rewound, ready to be read from the start.
        EXPECT_EQ(bf.MemoryAssetsFileList[i].memStream.position, 0);
    }
}

class BundleFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The limit and the LZMA operations are shared by the whole class, so settings from an
        // earlier test would otherwise leak in. The reset must come before the install, because it
        // clears the operations too.
        BF::classwide() = {};
        fx::installLzmaOps();
    }
    void TearDown() override { BF::classwide() = {}; }
};

TEST_F(BundleFile, FileSystemLayoutInEveryPackingAndTablePlace) {
    using P = fx::Packing;
    // Four signatures, four table packings, four block packings and two table places make 4 * 4 *
    // 4 * 2 = 128 bundles.
    for (fx::Signature sig : {fx::Signature::FileSystem, fx::Signature::WebStream, fx::Signature::RawStream,
                              fx::Signature::AltStream})
        for (P table : {P::Stored, P::Lzma, P::Lz4, P::Lz4HC})
            for (P blocks : {P::Stored, P::Lzma, P::Lz4, P::Lz4HC})
                for (bool atEnd : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "sig " << int(sig) << " table " << int(table) << " blocks "
                                                    << int(blocks) << " at end " << atEnd);
                    fx::FileSystemOptions o;
                    o.signature = sig;
                    o.table = table;
                    o.blocks = blocks;
                    o.tableAtEnd = atEnd;
                    const BF bf(fx::buildFileSystemBundle(entries(), o));
                    // Format 6 is expected under the stream signatures as well: with that number
                    // they carry the file-system layout, not the older stream layout.
                    EXPECT_EQ(bf.format, 6);
                    EXPECT_EQ(bf.versionPlayer, "5.x.x");
                    EXPECT_EQ(bf.versionEngine, "2017.4.3f1");
                    expectEntries(bf);
                }
}

TEST_F(BundleFile, StreamContainersOfOlderFormats) {
    struct Case {
        fx::Signature sig;
        int32_t format;
        ContainerKind kind;
    };
    // These formats avoid 6, which selects the file-system layout. RawStream is accepted with
    // format 7, although the same number under the file-system signature yields no files.
    for (const Case& c : {Case{fx::Signature::WebStream, 3, ContainerKind::WebStream},
                          Case{fx::Signature::WebStream, 5, ContainerKind::WebStream},
                          Case{fx::Signature::RawStream, 3, ContainerKind::RawStream},
                          Case{fx::Signature::RawStream, 7, ContainerKind::RawStream},
                          Case{fx::Signature::AltStream, 2, ContainerKind::AltStream}}) {
        SCOPED_TRACE(c.format);
        fx::StreamOptions o;
        o.signature = c.sig;
        o.format = c.format;
        const BF bf(fx::buildStreamBundle(entries(), o));
        EXPECT_EQ(bf.kind, c.kind);
        EXPECT_EQ(bf.format, c.format);
        // The test sets signature and format alone, so these two texts are the defaults of
        // StreamOptions.
        EXPECT_EQ(bf.versionPlayer, "3.x.x");
        EXPECT_EQ(bf.versionEngine, "5.6.4p4");
        expectEntries(bf);
    }
}

TEST_F(BundleFile, OtherSignaturesAndFormatsYieldNoFiles) {
    fx::FileSystemOptions fs;
    std::vector<std::vector<uint8_t>> inputs;
    inputs.push_back(fx::buildFileSystemBundle(entries(), fs));
    inputs.back()[2] = 'X';  // a different signature text
    // 7 and 5 are the neighbours of the accepted format 6; the signature is left intact, so the
    // number alone decides.
    fs.format = 7;
    inputs.push_back(fx::buildFileSystemBundle(entries(), fs));
    fs.format = 5;
    inputs.push_back(fx::buildFileSystemBundle(entries(), fs));
    // Eight single bytes 0xFA are not eight U+00FA characters.
    fx::StreamOptions alt;
    alt.signature = fx::Signature::AltStream;
    std::vector<uint8_t> fa = fx::buildStreamBundle(entries(), alt);
    // U+00FA takes two bytes in UTF-8, so the eight characters of the signature fill 16 bytes.
    // They are replaced by eight raw bytes of 0xFA.
    fa.erase(fa.begin(), fa.begin() + 16);
    fa.insert(fa.begin(), 8, 0xFA);
    inputs.push_back(fa);
    inputs.push_back({});
    inputs.push_back({'a', 'b'});
    for (const auto& in : inputs) {
        // An unknown container is not an error: the constructor has to return with an empty list,
        // and an exception here would fail the test.
        const BF bf(in);
        EXPECT_TRUE(bf.MemoryAssetsFileList.empty());
    }
}

TEST_F(BundleFile, Lz4FileFormOnlyForTheExactExtension) {
    const auto dir = std::filesystem::path(MOON_BINARY_DIR) / "transcode_tests" / "lz4file";
    std::filesystem::create_directories(dir);
    const auto wrapped = fx::wrapLz4File(fx::buildFileSystemBundle(entries(), {}));
    for (const char* name : {"b.lz4", "b.LZ4", "b.lz4.bak"}) {
        // The three files have the same content, so just the name can make a difference. The
        // temporary stream closes at the end of the statement, which puts the bytes on disk before
        // a BF opens the file.
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(wrapped.data()), std::streamsize(wrapped.size()));
    }
    const BF bf((dir / "b.lz4").string());
    EXPECT_TRUE(bf.lz4Wrapped);
    expectEntries(bf);
    EXPECT_TRUE(BF((dir / "b.LZ4").string()).MemoryAssetsFileList.empty());
    EXPECT_TRUE(BF((dir / "b.lz4.bak").string()).MemoryAssetsFileList.empty());
    EXPECT_THROW(BF((dir / "missing.lz4").string()), BundleError);

    auto forged = wrapped;
    // The size is stored low byte first, so 0x7F is the top byte and the value stays positive as a
    // signed 32-bit number.
    forged[4] = 0xFF, forged[5] = 0xFF, forged[6] = 0xFF, forged[7] = 0x7F;  // decompressed size 2^31-1
    std::ofstream(dir / "f.lz4", std::ios::binary).write(reinterpret_cast<const char*>(forged.data()), std::streamsize(forged.size()));
    EXPECT_THROW(BF((dir / "f.lz4").string()), Lz4Error);
}

TEST_F(BundleFile, LzmaWithoutOperationsFailsTheOpen) {
    // Drops the operations that SetUp installed.
    BF::classwide() = {};
    fx::FileSystemOptions o;
    o.blocks = fx::Packing::Lzma;
    EXPECT_THROW(BF(fx::buildFileSystemBundle(entries(), o)), BundleError);
    fx::StreamOptions web;
    EXPECT_THROW(BF(fx::buildStreamBundle(entries(), web)), BundleError);
    // Stored and LZ4 data need no LZMA operation.
    o.blocks = fx::Packing::Lz4;
    expectEntries(BF(fx::buildFileSystemBundle(entries(), o)));
}

TEST_F(BundleFile, EveryTruncationFailsOrFindsNothing) {
    fx::FileSystemOptions fs;
    fx::StreamOptions web, raw;
    raw.signature = fx::Signature::RawStream;
    const std::vector<std::vector<uint8_t>> whole = {fx::buildFileSystemBundle({entries()[0]}, fs),
                                                     fx::buildStreamBundle({entries()[0]}, web),
                                                     fx::buildStreamBundle({entries()[0]}, raw)};
    for (const auto& bundle : whole) {
        // Tries each length up to 200, where the header lies, and then goes in steps of 97 bytes.
        for (size_t n = 0; n < bundle.size(); n += (n < 200 ? 1 : 97)) {
            const std::vector<uint8_t> cut(bundle.begin(), bundle.begin() + std::ptrdiff_t(n));
            // Two outcomes pass: an exception, or an open that finds no files with fewer than 9
            // bytes present. Failed EXPECTs are recorded and do not throw by default, so the catch
            // does not hide them.
            try {
                const BF bf(cut);
                EXPECT_TRUE(bf.MemoryAssetsFileList.empty()) << n;
                EXPECT_LT(n, 9u);  // only a cut inside the signature can pass unnoticed
            } catch (const std::exception&) {
            }
        }
    }
}

// Offsets into a file-system bundle built with a stored table in place.
size_t tableStart(const fx::FileSystemOptions& o) { return 8 + 4 + o.player.size() + 1 + o.engine.size() + 1 + 20; }

// Bundle fields are stored high byte first, so the first byte written is v >> 24.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

TEST_F(BundleFile, ForgedSizesAreRefusedWithoutAllocatingThem) {
    // The limit is 64 MiB, or 0x04000000. The forged sizes below are chosen on both sides of it.
    BF::classwide().maxExpandedBytes = 64 << 20;
    fx::FileSystemOptions o;
    o.table = fx::Packing::Stored;
    // With the default versions "5.x.x" and "2017.4.3f1" this is 8 + 4 + 6 + 11 + 20 = 49. The
    // table must be stored, since in a packed table these offsets would not hit the fields.
    const size_t t = tableStart(o);
    // The table opens with 16 bytes and a 32-bit block count, so the count is at t + 16 and the
    // first block record at t + 20. The table's own size lies before it in the header, at t - 12.
    const size_t block0 = t + 20;  // uncompressed size, compressed size, flags
    struct Case {
        const char* what;
        fx::Packing blocks;
        size_t at;
        uint32_t value;
        const char* expect;
    };
    // 0xFFFFFFFF and 0x40000000 exceed the limit and are refused by it. 0x03000000 (48 MiB) and
    // 0x00100000 (1 MiB) stay below it, so they must be caught by other means: the first against
    // the amount of LZ4 data, the second by the LZMA step.
    for (const Case& c : {Case{"lz4 size 2^32-1", fx::Packing::Lz4, block0, 0xFFFFFFFFu, "beyond"},
                          Case{"lz4 size more than the data can give", fx::Packing::Lz4, block0, 0x03000000u, "impossible"},
                          Case{"lzma size beyond the limit", fx::Packing::Lzma, block0, 0x40000000u, "beyond"},
                          Case{"lzma size larger than the data", fx::Packing::Lzma, block0, 0x00100000u, "lzma"},
                          Case{"compressed size past the end", fx::Packing::Lz4, block0 + 4, 0x7FFFFFF0u, "end of the stream"},
                          Case{"block count 2^31-1", fx::Packing::Stored, t + 16, 0x7FFFFFFFu, "end of the stream"},
                          Case{"table size -1", fx::Packing::Stored, t - 12, 0xFFFFFFFFu, "Negative"}}) {
        SCOPED_TRACE(c.what);
        o.blocks = c.blocks;
        auto bytes = fx::buildFileSystemBundle(entries(), o);
        put32(bytes, c.at, c.value);
        try {
            BF bf{bytes};
            ADD_FAILURE() << "opened";
        } catch (const std::exception& e) {
            // Checks the message, not just that something was thrown, so a case cannot pass
            // because a different check refused it.
            EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
        }
    }

    // Table at the end that claims more bytes than the bundle has.
    o.tableAtEnd = true;
    o.blocks = fx::Packing::Stored;
    auto atEnd = fx::buildFileSystemBundle(entries(), o);
    // One byte more than the bundle holds is the smallest false claim: the table would have to
    // start at -1.
    put32(atEnd, t - 12, uint32_t(atEnd.size() + 1));
    EXPECT_THROW(BF{atEnd}, BundleError);

    // A node outside the data stream.
    o.tableAtEnd = false;
    auto node = fx::buildFileSystemBundle({entries()[0]}, o);
    // Skips 16 bytes and the block count, one block record of 4 + 4 + 2 bytes, and the node count.
    // This holds because the single 3000-byte entry needs just one block.
    const size_t nodeOffset = t + 20 + 10 + 4;
    // The node's offset is a 64-bit value, high half first, so + 4 addresses the low half.
    // 0x00010000 is 65536, far outside the 3000 bytes of data.
    put32(node, nodeOffset + 4, 0x00010000u);
    EXPECT_THROW(BF{node}, BundleError);
}

TEST_F(BundleFile, WebStreamDeclaringTooManyBytesIsRefused) {
    BF::classwide().maxExpandedBytes = 1 << 20;
    fx::StreamOptions so;
    auto web = fx::buildStreamBundle({entries()[0]}, so);
    // The 16-bit data offset follows the versions, the skipped 32-bit value and a 16-bit value.
    const size_t headerLen = 9 + 4 + so.player.size() + 1 + so.engine.size() + 1 + 4 + 2;
    // A 16-bit value, high byte first, that tells where the LZMA data begins.
    const size_t dataOffset = size_t(web[headerLen]) << 8 | web[headerLen + 1];
    // LZMA data opens with 5 property bytes and a 64-bit size, low byte first. Byte 4 of that size
    // counts in units of 2^32, so setting it to 1 adds 4 GiB, well over the 1 MiB limit.
    web[dataOffset + 5 + 4] = 0x01;  // declared size gains 2^32
    EXPECT_THROW(BF{web}, BundleError);
}

}  // namespace
}  // namespace moon::transcode
