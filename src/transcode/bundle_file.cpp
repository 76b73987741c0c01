// US.BF: container recognition, block tables, block expansion and file listing.
#include "transcode/bundle_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "transcode/endian_binary_reader.h"
#include "transcode/engine_constants.h"
#include "transcode/lz4_block.h"

namespace moon::transcode::US {
namespace {

// Turns the bytes of a bundle into a list of named slices, one for each contained file. The BF
// constructors obtain the bytes, unwrapping a .lz4 file first, and hand them to BF::open, which
// builds one Expander and one Opener for that bundle. Opener reads the signature and header, then
// follows either the stream layout or the block layout and fills the BF's public fields as it
// goes. Both layouts expand through the same Expander, so the block table and the data draw on one
// budget. An unknown signature leaves kind at None and the list empty.
constexpr int32_t kFileSystemFormat = 6;
constexpr uint32_t kTableAtEnd = 0x80;

// A file that cannot be opened raises BundleError instead of yielding no bytes, so it is not
// mistaken for an empty one.
std::vector<uint8_t> readWholeFile(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) throw BundleError("Could not open bundle file: " + fileName);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    if (in.bad()) throw BundleError("Could not read bundle file: " + fileName);
    return bytes;
}

// Shifts in the bytes from index 7 down to 0, so the first byte ends up lowest: 10 27 and six
// zeros give 0x2710, or 10000. The span must hold at least 8 bytes; lzma() asks for 13 before it
// calls this.
uint64_t littleEndian64(std::span<const uint8_t> b) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[static_cast<size_t>(i)];
    return v;
}

// Expands the data of one bundle, keeping the total it allocates within the class-wide limit.
class Expander {
public:
    explicit Expander(const BF::Classwide& cw) : cw_(cw) {}

    // For streams that carry their own length. That length is compared with the budget before the
    // operation runs; the size really produced is charged afterwards.
    std::vector<uint8_t> lzma(std::span<const uint8_t> in) {
        if (!cw_.StreamDecompress) throw BundleError("LZMA decompression is not available (StreamDecompress not set)");
        if (in.size() >= 13) {
            const uint64_t declared = littleEndian64(in.subspan(5, 8));
            // All bits set means "length unknown" in an LZMA header, so that value is not held
            // against the limit.
            if (declared != ~uint64_t{0} && declared > static_cast<uint64_t>(budget()))
                throw BundleError("LZMA stream declares " + std::to_string(declared) + " bytes, beyond the limit");
        }
        std::vector<uint8_t> out = cw_.StreamDecompress(in);
        charge(static_cast<int64_t>(out.size()));
        return out;
    }

    // For blocks whose size comes from the block table. Charging first makes a negative or
    // oversized size fail before the operation runs. Short output is an error and surplus is cut
    // off, because the next block must start exactly `size` bytes further on.
    std::vector<uint8_t> lzmaSized(std::span<const uint8_t> in, int64_t size) {
        if (!cw_.StreamDecompressSize)
            throw BundleError("LZMA decompression is not available (StreamDecompressSize not set)");
        charge(size);
        std::vector<uint8_t> out = cw_.StreamDecompressSize(in, size);
        if (static_cast<int64_t>(out.size()) < size)
            throw BundleError("LZMA block expanded to " + std::to_string(out.size()) + " of " + std::to_string(size) +
                              " bytes");
        out.resize(static_cast<size_t>(size));
        return out;
    }

    std::vector<uint8_t> lz4(std::span<const uint8_t> in, int64_t size) {
        charge(size);
        return lz4DecodeBlock(in, size, cw_.maxExpandedBytes);
    }

    // Keeps used_ between 0 and the limit. Comparing with what is left, rather than adding first,
    // cannot overflow: with a limit of 100 and 70 used, 30 more pass and 31 raise BundleError.
    void charge(int64_t bytes) {
        if (bytes < 0 || bytes > budget())
            throw BundleError("bundle expands beyond " + std::to_string(cw_.maxExpandedBytes) + " bytes");
        used_ += bytes;
    }

    int64_t budget() const { return cw_.maxExpandedBytes - used_; }

private:

    // Held by reference, so the Classwide must outlive the Expander; BF::open keeps the Expander
    // local to its call.
    const BF::Classwide& cw_;
    int64_t used_ = 0;
};

// Subtracts only once offset is known to be within the length, so huge 64-bit values from a node
// entry cannot wrap. For a length of 100 and offset 90, size 10 passes and 11 raises BundleError.
MemoryStream sliceChecked(const MemoryStream& s, int64_t offset, int64_t size) {
    if (offset < 0 || size < 0 || offset > static_cast<int64_t>(s.length) ||
        size > static_cast<int64_t>(s.length) - offset)
        throw BundleError("bundle entry lies outside its data");
    return s.slice(static_cast<size_t>(offset), static_cast<size_t>(size));
}

class Opener {
public:
    Opener(BF& bf, Expander& ex) : bf_(bf), ex_(ex) {}

    void open(SharedBytes bytes) {
        EndianBinaryReader r(MemoryStream(std::move(bytes)), EndianType::BigEndian);
        const std::string signature = r.ReadStringToNull();
        if (signature == signatureText(kWebStreamSignature)) bf_.kind = ContainerKind::WebStream;
        else if (signature == signatureText(kRawStreamSignature)) bf_.kind = ContainerKind::RawStream;
        else if (signature == signatureText(kAltStreamSignature)) bf_.kind = ContainerKind::AltStream;
        else if (signature == signatureText(kFileSystemSignature)) bf_.kind = ContainerKind::FileSystem;
        else return;

        bf_.format = r.ReadInt32();
        bf_.versionPlayer = r.ReadStringToNull();
        bf_.versionEngine = r.ReadStringToNull();
        // With this signature only format 6 is followed. Any other format keeps its kind and
        // versions but lists no files.
        if (bf_.kind == ContainerKind::FileSystem) {
            if (bf_.format == kFileSystemFormat) fileSystem(r, false);
            return;
        }
        // The other signatures may also introduce the block layout; one extra byte then follows
        // the flags, hence `true`.
        if (bf_.format == kFileSystemFormat) {
            fileSystem(r, true);
            return;
        }
        stream(r);
    }

private:
    void stream(EndianBinaryReader& r) {
        if (bf_.format < kFileSystemFormat) r.Skip(4);
        r.Skip(2);
        const int64_t dataOffset = r.ReadUInt16();
        r.Skip(4);
        const int32_t chunks = r.ReadInt32();
        // Only the last entry's first number survives the loop, as the length of the LZMA data.
        // Without chunks it stays 0.
        int64_t lastCompressed = 0;
        for (int32_t i = 0; i < chunks; ++i) {
            lastCompressed = r.ReadInt32();
            r.Skip(4);
        }
        // Counted from the start of the bundle, so header bytes not read above are passed over.
        r.Position(dataOffset);
        if (bf_.kind == ContainerKind::RawStream) {
            listFiles(r, dataOffset);
            return;
        }
        std::vector<uint8_t> expanded = ex_.lzma(r.ReadSpan(lastCompressed));
        EndianBinaryReader inner(MemoryStream(shareBytes(std::move(expanded))), EndianType::BigEndian);
        listFiles(inner, 0);
    }

    // `directoryOffset` is where entry offsets count from: the data offset when reading the bundle
    // itself, 0 in expanded data. The 32-bit numbers are widened before they are added, so the sum
    // cannot wrap.
    void listFiles(EndianBinaryReader& r, int64_t directoryOffset) {
        const int32_t count = r.ReadInt32();
        for (int32_t i = 0; i < count; ++i) {
            std::string name = r.ReadStringToNull();
            const int64_t offset = r.ReadInt32();
            const int64_t size = r.ReadInt32();
            bf_.MemoryAssetsFileList.push_back({std::move(name), sliceChecked(r.stream(), directoryOffset + offset, size)});
        }
    }

    // Method 1 is LZMA, 2 and 3 are LZ4 (3 & 0x3E is 2), and other values mean stored bytes, which
    // are charged and copied. `sized` tells whether LZMA input lacks its own length and needs
    // `size`.
    std::vector<uint8_t> expand(std::span<const uint8_t> in, uint32_t method, int64_t size, bool sized) {
        if (method == 1) return sized ? ex_.lzmaSized(in, size) : ex_.lzma(in);
        if ((method & 0x3E) == 2) return ex_.lz4(in, size);
        ex_.charge(static_cast<int64_t>(in.size()));
        return {in.begin(), in.end()};
    }

    void fileSystem(EndianBinaryReader& r, bool padding) {
        r.Skip(8);
        const int64_t tableCompressed = r.ReadInt32();
        const int64_t tableSize = r.ReadInt32();
        const uint32_t flags = r.ReadUInt32();
        if (padding) r.Skip(1);

        std::span<const uint8_t> tableBytes;
        // The table sits at the end of the bundle, so the reader jumps there and back; the block
        // data still begins right after the header.
        if (flags & kTableAtEnd) {
            if (tableCompressed < 0 || tableCompressed > r.Length()) throw BundleError("bundle block table lies outside it");
            const int64_t back = r.Position();
            r.Position(r.Length() - tableCompressed);
            tableBytes = r.ReadSpan(tableCompressed);
            r.Position(back);
        } else {
            tableBytes = r.ReadSpan(tableCompressed);
        }
        EndianBinaryReader table(MemoryStream(shareBytes(expand(tableBytes, flags & 0x3F, tableSize, false))),
                                 EndianType::BigEndian);

        table.Skip(16);
        const int32_t blocks = table.ReadInt32();
        // A first look at the block table, without raising anything (the pass below reports what
        // is wrong, in its order): whether every block is stored, in which case the data is read
        // in place from the bundle's own bytes, and otherwise how much to allocate at once.
        constexpr int64_t kBlockEntryBytes = 10;
        const int64_t blockTable = table.Position();
        // Dividing avoids trusting the count: 35 bytes left hold 3 entries, so a count of 4 skips
        // both early scans and the main pass runs into the end by itself.
        bool allStored = blocks > 0 && table.Remaining() / kBlockEntryBytes >= blocks;
        for (int32_t i = 0; allStored && i < blocks; ++i) {
            table.Skip(8);
            const uint32_t method = table.ReadUInt16() & 0x3F;
            allStored = method != 1 && (method & 0x3E) != 2;
        }
        table.Position(blockTable);
        const int64_t dataStart = r.Position();
        std::vector<uint8_t> data;
        if (!allStored && blocks > 0 && table.Remaining() / kBlockEntryBytes >= blocks) {
            int64_t claimed = 0;  // what the table says, trusted only as far as the input could expand
            for (int32_t i = 0; i < blocks && claimed <= ex_.budget(); ++i) {
                claimed += table.ReadUInt32();
                table.Skip(6);
            }
            table.Position(blockTable);
            // Only a reservation: 1000 input bytes claiming 1000000 reserve 256000, and the vector
            // still grows if a block really expands further.
            data.reserve(static_cast<size_t>(std::min({claimed, ex_.budget(), r.Remaining() * 256})));
        }
        for (int32_t i = 0; i < blocks; ++i) {
            const int64_t size = table.ReadUInt32();
            const int64_t compressed = table.ReadUInt32();
            const uint16_t blockFlags = table.ReadUInt16();
            const auto in = r.ReadSpan(compressed);
            const uint32_t method = blockFlags & 0x3F;
            if (method != 1 && (method & 0x3E) != 2) {
                // A stored block counts by its compressed size; the table's expanded size is not
                // used.
                ex_.charge(compressed);
                if (!allStored) data.insert(data.end(), in.begin(), in.end());
            } else {
                const std::vector<uint8_t> block = expand(in, method, size, true);
                data.insert(data.end(), block.begin(), block.end());
            }
        }
        // Blocks are read back to back, so when all are stored they form one run from dataStart to
        // the reader's position. A table at the end stays outside that slice.
        const MemoryStream dataStream = allStored
                                            ? r.stream().slice(static_cast<size_t>(dataStart),
                                                               static_cast<size_t>(r.Position() - dataStart))
                                            : MemoryStream(shareBytes(std::move(data)));

        const int32_t nodes = table.ReadInt32();
        for (int32_t i = 0; i < nodes; ++i) {
            const int64_t offset = table.ReadInt64();
            const int64_t size = table.ReadInt64();
            table.Skip(4);
            std::string name = table.ReadStringToNull();
            bf_.MemoryAssetsFileList.push_back({std::move(name), sliceChecked(dataStream, offset, size)});
        }
    }

    BF& bf_;
    Expander& ex_;
};

}  // namespace

// Built on the first call and shared from then on, so operations set through it serve every BF
// opened without `ops`.
BF::Classwide& BF::classwide() {
    static Classwide c;
    return c;
}

BF::BF(const std::string& fileName) : BF(fileName, classwide()) {}

BF::BF(const std::string& fileName, const Classwide& ops) {
    std::vector<uint8_t> bytes = readWholeFile(fileName);
    // The extension alone decides, and it is compared case-sensitively. The wrapper has a 16-byte
    // little-endian header with the expanded size at byte 4 and the compressed size at byte 8.
    if (std::filesystem::path(fileName).extension() != ".lz4") {
        open(shareBytes(std::move(bytes)), ops);
        return;
    }
    EndianBinaryReader r(MemoryStream(shareBytes(std::move(bytes))), EndianType::LittleEndian);
    r.Skip(4);
    const int64_t size = r.ReadInt32();
    const int64_t compressed = r.ReadInt32();
    r.Skip(4);
    const auto in = r.ReadSpan(compressed);
    lz4Wrapped = true;
    open(shareBytes(lz4DecodeBlock(in, size, ops.maxExpandedBytes)), ops);
}

BF::BF(std::vector<uint8_t> filebuffer) { open(shareBytes(std::move(filebuffer)), classwide()); }

BF::BF(SharedBytes filebuffer) { open(std::move(filebuffer), classwide()); }

BF::BF(SharedBytes filebuffer, const Classwide& ops) { open(std::move(filebuffer), ops); }

// A new Expander for each call makes the budget count per bundle. Failures leave the constructor
// as exceptions, so no half-filled BF reaches a caller.
void BF::open(SharedBytes bytes, const Classwide& ops) {
    Expander ex(ops);
    Opener(*this, ex).open(std::move(bytes));
}

const char* containerKindName(ContainerKind kind) {
    switch (kind) {
        case ContainerKind::WebStream: return "web stream";
        case ContainerKind::RawStream: return "raw stream";
        case ContainerKind::AltStream: return "alternate stream";
        case ContainerKind::FileSystem: return "file system";
        case ContainerKind::None: break;
    }
    return "none";
}

}  // namespace moon::transcode::US
