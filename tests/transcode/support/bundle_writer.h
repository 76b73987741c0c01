// Test-only writer of the engine's containers and serialized files, written from the
// format as the reader takes it, so every accepted and rejected kind can be made as bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace moon::transcode::fixtures {

class ByteWriter {
public:
    explicit ByteWriter(bool bigEndian = false) : big(bigEndian) {}

    bool big;
    std::vector<uint8_t> bytes;

    void u8(uint8_t v) { bytes.push_back(v); }
    void u16(uint16_t v) { put(v, 2); }
    void u32(uint32_t v) { put(v, 4); }
    void u64(uint64_t v) { put(v, 8); }
    void i16(int16_t v) { u16(static_cast<uint16_t>(v)); }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void i64(int64_t v) { u64(static_cast<uint64_t>(v)); }
    void f32(float v);
    void raw(std::span<const uint8_t> b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
    void raw(std::string_view s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
    void fill(size_t n, uint8_t v = 0) { bytes.insert(bytes.end(), n, v); }
    void cstr(std::string_view s) {
        raw(s);
        u8(0);
    }
    // A 32-bit length, the text, then zero bytes up to a multiple of 4 from the start.
    void alignedString(std::string_view s);
    void align(size_t n) {
        while (bytes.size() % n) u8(0);
    }
    void patch32(size_t at, uint32_t v);
    size_t size() const { return bytes.size(); }

private:
    void put(uint64_t v, int n);
};

// A type-tree node; level 0 is the root.
struct Node {
    int level = 0;
    std::string type;
    std::string name;
    int32_t size = -1;
    int32_t flags = 0;
};

struct TypeDesc {
    int32_t key = 0;        // below generation 14 the stored key; from 14 the class ID when no script index
    int32_t classId = 0;
    int16_t scriptIndex = -1;  // generation 16 and later
    bool zeroLeadBlock = false;  // generation 16 and later: a 16-byte block starting with 0 before the hashes
    bool localNames = false;     // new layout: every name in the local buffer, none from the common table
    std::vector<Node> nodes;     // nodes[0] is the root
};

struct ObjectDesc {
    int64_t pathId = 0;
    int32_t typeKey = 0;     // below generation 16
    uint16_t classId = 0;    // below generation 16
    int32_t typeIndex = 0;   // generation 16 and later: index into the type list
    std::vector<uint8_t> data;
};

struct SerializedLayout {
    int32_t generation = 17;
    bool bigEndian = false;  // byte order after the header; generations 6 and 7 are always little-endian
    std::string version = "2017.4.3f1";
    int32_t platform = 13;
    bool typeTrees = true;
    std::vector<TypeDesc> types;
    std::vector<ObjectDesc> objects;
    int32_t preloads = 1;
    int32_t externals = 1;
};

std::vector<uint8_t> buildSerializedFile(const SerializedLayout& layout);

// Texture object data in a chosen layout (the reader derives the layout from the version).
struct TextureLayout {
    bool platformMinus2 = false;  // 32-bit value and two references first
    bool wideRefs = true;         // 64-bit path ids in those references
    bool mipFlagByte = false;     // one-byte mipmap flag instead of a 32-bit mip count
    bool skip2017 = false;        // two extra 32-bit values after the wrap mode
    bool lightmap = true;
    bool colorSpace = true;
    bool externalFields = true;   // data size 0 is followed by offset, size and path
};

struct TextureDesc {
    std::string name = "tex";
    int32_t width = 4;
    int32_t height = 4;
    int32_t format = 4;
    std::vector<uint8_t> data;
    bool external = false;  // write data size 0 and an external location instead of the data
    std::string externalPath = "archive:/CAB-1/CAB-1.resS";
    uint32_t externalOffset = 0;
    uint32_t externalSize = 0;
};

std::vector<uint8_t> textureData(const TextureDesc& t, const TextureLayout& layout, bool bigEndian);

// Build settings object of a generation-6 file: scene list, 4 bytes, version text.
std::vector<uint8_t> buildSettingsData(const std::string& version);

enum class Packing : uint16_t { Stored = 0, Lzma = 1, Lz4 = 2, Lz4HC = 3 };
enum class Signature { WebStream, RawStream, AltStream, FileSystem, Unknown };

struct BundleEntry {
    std::string name;
    std::vector<uint8_t> bytes;
};

struct FileSystemOptions {
    Signature signature = Signature::FileSystem;  // a stream signature with format 6 adds the padding byte
    int32_t format = 6;
    Packing table = Packing::Lz4HC;
    Packing blocks = Packing::Lz4;
    bool tableAtEnd = false;
    size_t blockSize = 128 * 1024;
    std::string player = "5.x.x";
    std::string engine = "2017.4.3f1";
};

struct StreamOptions {
    Signature signature = Signature::WebStream;
    int32_t format = 3;
    std::string player = "3.x.x";
    std::string engine = "5.6.4p4";
};

std::vector<uint8_t> buildFileSystemBundle(const std::vector<BundleEntry>& files, const FileSystemOptions& o);
std::vector<uint8_t> buildStreamBundle(const std::vector<BundleEntry>& files, const StreamOptions& o);
// The ".lz4" file form: four 32-bit little-endian values and one LZ4 block.
std::vector<uint8_t> wrapLz4File(std::span<const uint8_t> bundle);
std::vector<uint8_t> lz4Compress(std::span<const uint8_t> in, bool high);

std::vector<uint8_t> signatureBytes(Signature s);

}  // namespace moon::transcode::fixtures
