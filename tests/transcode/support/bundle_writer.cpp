// Fixture writer for bundles, serialized files and texture objects.
#include "support/bundle_writer.h"

#include <lz4.h>
#include <lz4hc.h>

#include <algorithm>
#include <bit>
#include <map>
#include <stdexcept>

#include "support/lzma_ops.h"
#include "transcode/engine_constants.h"

namespace moon::transcode::fixtures {

// Writes the low n bytes of the value in the writer's current byte order: 0x1234 with n of 2 gives
// 12 34 when big is set and 34 12 otherwise.
void ByteWriter::put(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) {
        const int shift = big ? 8 * (n - 1 - i) : 8 * i;
        bytes.push_back(static_cast<uint8_t>(v >> shift));
    }
}

void ByteWriter::f32(float v) { u32(std::bit_cast<uint32_t>(v)); }

// The length counts the characters only, not the padding that follows them.
void ByteWriter::alignedString(std::string_view s) {
    i32(static_cast<int32_t>(s.size()));
    raw(s);
    align(4);
}

// Overwrites four bytes that must already exist, using the byte order in force at the time of the
// call and not the one in use when the place was reserved.
void ByteWriter::patch32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (big ? 8 * (3 - i) : 8 * i));
}

namespace {

// Nodes are listed depth first, so the descendants of a node are the run of deeper levels right
// after it. For levels 0, 1, 2, 1 the first node has two children, as the level 2 node belongs to
// the second.
int childCount(const std::vector<Node>& nodes, size_t i) {
    int n = 0;
    for (size_t j = i + 1; j < nodes.size() && nodes[j].level > nodes[i].level; ++j)
        if (nodes[j].level == nodes[i].level + 1) ++n;
    return n;
}

void writeOldNodes(ByteWriter& w, const std::vector<Node>& nodes) {
    for (size_t i = 0; i < nodes.size(); ++i) {
        const Node& n = nodes[i];
        w.cstr(n.type);
        w.cstr(n.name);
        w.i32(n.size);
        w.i32(static_cast<int32_t>(i));
        w.i32(n.type == "Array" ? 1 : 0);
        w.i32(1);
        w.i32(n.flags);
        w.i32(childCount(nodes, i));
    }
}

// Maps each string of the shared block to its offset, built once on first use. If a string occurs
// twice, emplace keeps the first offset.
const std::map<std::string, uint16_t>& commonOffsets() {
    static const std::map<std::string, uint16_t> m = [] {
        std::map<std::string, uint16_t> r;
        const std::string_view block = commonStringBlock();
        for (size_t at = 0; at < block.size();) {
            // The block has to end with a zero byte. Without one, find returns npos, end + 1 wraps
            // to 0 and the scan starts over.
            const size_t end = block.find('\0', at);
            r.emplace(std::string(block.substr(at, end - at)), static_cast<uint16_t>(at));
            at = end + 1;
        }
        return r;
    }();
    return m;
}

// Writes one type entry for generation 14 and later: the class id, the script fields where the
// generation has them, the hashes and, if wanted, the node tree.
void writeNewType(ByteWriter& w, const TypeDesc& t, int gen, bool typeTrees) {
    w.i32(t.classId);
    int32_t key = t.classId;
    if (gen >= 16) {
        w.u8(0);
        w.i16(t.scriptIndex);
        // Script indexes map to negative keys, 0 to -1 and 2 to -3, so a scripted type always
        // takes the branch below that writes an additional 16 bytes. Before generation 16 the key
        // is simply the class id.
        if (t.scriptIndex >= 0) key = -1 - t.scriptIndex;
        if (t.zeroLeadBlock) w.fill(16, 0);
    }
    if (key < 0) w.fill(16, 0xAB);
    w.fill(16, 0xCD);
    if (!typeTrees) return;

    std::string local;
    std::map<std::string, uint16_t> localAt;
    // Returns the offset of a name and a marker for the block it lies in: 0x8000 for the shared
    // one, 0 for this type's own strings. With localNames set, the shared block is never
    // consulted.
    auto name = [&](const std::string& s) -> std::pair<uint16_t, uint16_t> {
        if (!t.localNames) {
            const auto it = commonOffsets().find(s);
            if (it != commonOffsets().end()) return {it->second, 0x8000};
        }
        // The offset is the size of the local block before the name is appended, and a repeated
        // name reuses the first copy.
        auto [it, fresh] = localAt.try_emplace(s, static_cast<uint16_t>(local.size()));
        if (fresh) {
            local += s;
            local += '\0';
        }
        return {it->second, 0};
    };
    // The records go to a separate buffer because the size of the local strings, known only after
    // all names are placed, has to be written before them. The buffer takes over the byte order of
    // the target.
    ByteWriter records(w.big);
    for (size_t i = 0; i < t.nodes.size(); ++i) {
        const Node& n = t.nodes[i];
        // Each record is 24 bytes: four for version, level and array mark, eight for the two names
        // and twelve for the last three numbers.
        records.u16(1);
        records.u8(static_cast<uint8_t>(n.level));
        records.u8(n.type == "Array" ? 1 : 0);
        for (const std::string* s : {&n.type, &n.name}) {
            const auto [offset, marker] = name(*s);
            records.u16(offset);
            records.u16(marker);
        }
        records.i32(n.size);
        records.i32(static_cast<int32_t>(i));
        records.i32(n.flags);
    }
    w.i32(static_cast<int32_t>(t.nodes.size()));
    w.i32(static_cast<int32_t>(local.size()));
    w.raw(records.bytes);
    w.raw(local);
}

void writeTypes(ByteWriter& w, const SerializedLayout& s) {
    w.i32(static_cast<int32_t>(s.types.size()));
    for (const TypeDesc& t : s.types) {
        if (s.generation >= 14) {
            writeNewType(w, t, s.generation, s.typeTrees);
            continue;
        }
        w.i32(t.key);
        // A generation below 14 needs at least one node, and at() throws if the list is empty.
        const Node& root = t.nodes.at(0);
        w.cstr(root.type);
        w.cstr(root.name);
        w.i32(root.size);
        w.i32(0);
        w.i32(0);
        w.i32(1);
        w.i32(root.flags);
        w.i32(childCount(t.nodes, 0));
        // The copy leaves the root out but keeps the levels as they were. childCount only compares
        // levels with each other, so the counts remain right.
        writeOldNodes(w, std::vector<Node>(t.nodes.begin() + 1, t.nodes.end()));
    }
}

// The offsets run parallel to the objects and count from the start of the object data, not from
// the start of the file.
void writeObjects(ByteWriter& w, const SerializedLayout& s, const std::vector<uint32_t>& offsets) {
    const int gen = s.generation;
    w.i32(static_cast<int32_t>(s.objects.size()));
    for (size_t i = 0; i < s.objects.size(); ++i) {
        const ObjectDesc& o = s.objects[i];
        // The padding matters from entry to entry in generation 15, whose entries take 25 bytes
        // because of the single byte at their end, so the next one starts 28 bytes on.
        if (gen >= 14) w.align(4);
        if (gen >= 14) w.i64(o.pathId);
        else w.i32(static_cast<int32_t>(o.pathId));
        w.u32(offsets[i]);
        w.i32(static_cast<int32_t>(o.data.size()));
        // From generation 16 an object names its type by position in the type table. Earlier ones
        // store the type key and the class id instead.
        if (gen >= 16) {
            w.i32(o.typeIndex);
        } else {
            w.i32(o.typeKey);
            w.u16(o.classId);
            w.u16(0);
            if (gen == 15) w.u8(0);
        }
    }
}

void writeTail(ByteWriter& w, const SerializedLayout& s) {
    if (s.generation >= 14) {
        w.i32(s.preloads);
        for (int32_t i = 0; i < s.preloads; ++i) {
            // The padding stands between the file index and the 64-bit id, because the type table
            // before it can end at any byte. The ids count up from 1.
            w.i32(0);
            w.align(4);
            w.i64(i + 1);
        }
    }
    w.i32(s.externals);
    for (int32_t i = 0; i < s.externals; ++i) {
        w.cstr("");
        w.fill(20, 0x22);
        w.cstr("library/engine default resources");
    }
}

// The platform number as the reader sees it: stored little-endian it reads as a byte-swapped
// big number, which is what tells the reader to switch.
void writePlatform(ByteWriter& w, int32_t platform, bool big) {
    // Only this number takes the given order. The writer's own order is put back, and the caller
    // switches it for the rest of the metadata.
    const bool keep = w.big;
    w.big = big;
    w.i32(platform);
    w.big = keep;
}

}  // namespace

// Lays out the object data first, since the object table needs its offsets, then writes header,
// metadata and data in the order the generation asks for and fills in the header last.
std::vector<uint8_t> buildSerializedFile(const SerializedLayout& s) {
    const int gen = s.generation;
    // Up to generation 7 the bigEndian setting is ignored and the content is little-endian.
    const bool big = gen <= 7 ? false : s.bigEndian;
    std::vector<uint32_t> offsets;
    ByteWriter data(big);
    for (const ObjectDesc& o : s.objects) {
        // Every object starts on an 8-byte boundary: after a first object of 5 bytes the second
        // has offset 8. The stored size stays 5.
        data.align(8);
        offsets.push_back(static_cast<uint32_t>(data.size()));
        data.raw(o.data);
    }

    ByteWriter w(true);
    // Holds the place of four 32-bit header numbers that are known only once the rest is written.
    w.fill(16);
    uint32_t tableSize = 0;
    uint32_t dataOffset = 0;
    // Up to generation 8 the data follows the header directly and the metadata comes last. Later
    // generations put the metadata first and the data after it.
    if (gen <= 8) {
        dataOffset = 16;
        w.raw(data.bytes);
        const size_t metaStart = w.size();
        w.u8(0);
        if (gen >= 7) w.cstr(s.version);
        if (gen == 8) writePlatform(w, s.platform, big);
        w.big = big;
        writeTypes(w, s);
        if (gen >= 7) w.u32(0);
        writeObjects(w, s, offsets);
        writeTail(w, s);
        tableSize = static_cast<uint32_t>(w.size() - metaStart);
    } else {
        w.u8(big ? 1 : 0);
        w.fill(3);
        w.cstr(s.version);
        writePlatform(w, s.platform, big);
        w.big = big;
        if (gen >= 14) w.u8(s.typeTrees ? 1 : 0);
        writeTypes(w, s);
        if (gen <= 13) w.u32(0);
        writeObjects(w, s, offsets);
        writeTail(w, s);
        // Measured before the padding, so the table size covers the metadata alone: 100 bytes of
        // it end at 116, and the data begins at 128.
        tableSize = static_cast<uint32_t>(w.size() - 16);
        w.align(16);
        dataOffset = static_cast<uint32_t>(w.size());
        w.raw(data.bytes);
    }
    // The header is big-endian whatever the content uses, and patch32 follows the current setting,
    // so the order must be switched back first.
    w.big = true;
    w.patch32(0, tableSize);
    w.patch32(4, static_cast<uint32_t>(w.size()));
    w.patch32(8, static_cast<uint32_t>(gen));
    w.patch32(12, dataOffset);
    return w.bytes;
}

// Writes the fields of a texture object in sequence, with the layout flags deciding which ones
// exist and how wide they are. The flags must fit the generation and version of the file the
// object goes into, because nothing in the bytes tells them apart.
std::vector<uint8_t> textureData(const TextureDesc& t, const TextureLayout& l, bool bigEndian) {
    ByteWriter w(bigEndian);
    if (l.platformMinus2) {
        w.i32(7);
        for (int i = 0; i < 2; ++i) {
            w.i32(0);
            // The references differ only in the width of the id, 8 bytes or 4, which shifts
            // everything after them.
            if (l.wideRefs) w.i64(100 + i);
            else w.i32(100 + i);
        }
    }
    w.alignedString(t.name);
    w.i32(t.width);
    w.i32(t.height);
    w.i32(static_cast<int32_t>(t.data.size()));
    w.i32(t.format);
    if (l.mipFlagByte) w.u8(0);
    else w.i32(1);
    w.u8(0);
    w.u8(1);
    w.align(4);
    w.i32(1);
    w.i32(2);
    w.i32(1);
    w.i32(1);
    w.f32(0.0f);
    w.i32(1);
    if (l.skip2017) {
        w.i32(0x7777);
        w.i32(0x7777);
    }
    if (l.lightmap) {
        w.i32(6);
        if (l.colorSpace) w.i32(1);
    }
    if (t.external) {
        // An inline length of 0 comes first, followed by the place of the pixels in the other
        // file.
        w.i32(0);
        w.u32(t.externalOffset);
        w.u32(t.externalSize);
        w.alignedString(t.externalPath);
        return w.bytes;
    }
    // A texture without pixels still has to carry the external fields in layouts that know them.
    // The last zero is the length of an empty path, which needs no padding.
    if (t.data.empty() && l.externalFields) {
        w.i32(0);
        w.u32(0);
        w.u32(0);
        w.i32(0);
        return w.bytes;
    }
    w.i32(static_cast<int32_t>(t.data.size()));
    w.raw(t.data);
    return w.bytes;
}

std::vector<uint8_t> buildSettingsData(const std::string& version) {
    ByteWriter w(false);
    w.i32(1);
    w.alignedString("Assets/Main.scene");
    w.i32(0);
    w.alignedString(version);
    w.fill(4);
    return w.bytes;
}

std::vector<uint8_t> signatureBytes(Signature s) {
    // The signature constants are containers of their own types, and this turns any of them into a
    // byte vector.
    auto v = [](const auto& a) { return std::vector<uint8_t>(a.begin(), a.end()); };
    switch (s) {
        case Signature::WebStream: return v(kWebStreamSignature);
        case Signature::RawStream: return v(kRawStreamSignature);
        case Signature::AltStream: return v(kAltStreamSignature);
        case Signature::FileSystem: return v(kFileSystemSignature);
        case Signature::Unknown: break;
    }
    return {'N', 'o', 't', 'A', 'B', 'u', 'n', 'd', 'l', 'e', 0};
}

std::vector<uint8_t> lz4Compress(std::span<const uint8_t> in, bool high) {
    // LZ4_compressBound gives the worst-case size, so even input that does not shrink fits into
    // the buffer. It is cut to the real length at the end.
    std::vector<uint8_t> out(static_cast<size_t>(LZ4_compressBound(static_cast<int>(in.size()))) + 1);
    const auto src = reinterpret_cast<const char*>(in.data());
    const auto dst = reinterpret_cast<char*>(out.data());
    const int n = high ? LZ4_compress_HC(src, dst, static_cast<int>(in.size()), static_cast<int>(out.size()), 9)
                       : LZ4_compress_default(src, dst, static_cast<int>(in.size()), static_cast<int>(out.size()));
    // LZ4 reports failure as 0 or less, which must not reach the resize below.
    if (n <= 0) throw std::runtime_error("lz4 compression failed");
    out.resize(static_cast<size_t>(n));
    return out;
}

namespace {

// Only LZMA looks at withSize, which chooses whether the unpacked size is stored with the data.
// Stored returns a plain copy.
std::vector<uint8_t> pack(std::span<const uint8_t> in, Packing p, bool withSize) {
    switch (p) {
        case Packing::Lzma: return withSize ? lzmaCompressWithSize(in) : lzmaCompressBare(in);
        case Packing::Lz4: return lz4Compress(in, false);
        case Packing::Lz4HC: return lz4Compress(in, true);
        case Packing::Stored: break;
    }
    return {in.begin(), in.end()};
}

// Directory (count, then name, offset and size per file, big-endian) followed by the files.
std::vector<uint8_t> streamPayload(const std::vector<BundleEntry>& files) {
    // The offsets count from the start of the payload, so the length of the directory must be
    // known before its first entry is written. A single file called CAB-a needs 4 + 5 + 1 + 8
    // bytes and starts at 18.
    size_t directory = 4;
    for (const auto& f : files) directory += f.name.size() + 1 + 8;
    ByteWriter w(true);
    w.i32(static_cast<int32_t>(files.size()));
    size_t at = directory;
    for (const auto& f : files) {
        w.cstr(f.name);
        w.i32(static_cast<int32_t>(at));
        w.i32(static_cast<int32_t>(f.bytes.size()));
        at += f.bytes.size();
    }
    for (const auto& f : files) w.raw(f.bytes);
    return w.bytes;
}

}  // namespace

// Joins the files into one stream, cuts it into blocks packed one by one, and describes both in a
// table that is packed by itself. File offsets refer to the unpacked stream, so a file may span
// several blocks.
std::vector<uint8_t> buildFileSystemBundle(const std::vector<BundleEntry>& files, const FileSystemOptions& o) {
    std::vector<uint8_t> stream;
    ByteWriter nodes(true);
    nodes.i32(static_cast<int32_t>(files.size()));
    for (const auto& f : files) {
        nodes.i64(static_cast<int64_t>(stream.size()));
        nodes.i64(static_cast<int64_t>(f.bytes.size()));
        nodes.i32(4);
        nodes.cstr(f.name);
        stream.insert(stream.end(), f.bytes.begin(), f.bytes.end());
    }

    ByteWriter table(true);
    table.fill(16, 0x11);
    std::vector<uint8_t> blocks;
    // Rounds up, with at least one block so that an empty stream still has an entry: 10 bytes in
    // blocks of 4 give three blocks of 4, 4 and 2 bytes. The block size must not be 0.
    const size_t count = std::max<size_t>(1, (stream.size() + o.blockSize - 1) / o.blockSize);
    table.i32(static_cast<int32_t>(count));
    for (size_t b = 0; b < count; ++b) {
        const size_t from = std::min(stream.size(), b * o.blockSize);
        const size_t to = std::min(stream.size(), from + o.blockSize);
        const std::span<const uint8_t> raw(stream.data() + from, to - from);
        const std::vector<uint8_t> packed = pack(raw, o.blocks, false);
        table.u32(static_cast<uint32_t>(raw.size()));
        table.u32(static_cast<uint32_t>(packed.size()));
        // The low bits carry the packing of this block, which can differ from the packing of the
        // table.
        table.u16(static_cast<uint16_t>(static_cast<uint16_t>(o.blocks) | 0x40));
        blocks.insert(blocks.end(), packed.begin(), packed.end());
    }
    table.raw(nodes.bytes);
    const std::vector<uint8_t> packedTable = pack(table.bytes, o.table, true);

    ByteWriter w(true);
    w.raw(signatureBytes(o.signature));
    w.i32(o.format);
    w.cstr(o.player);
    w.cstr(o.engine);
    // The total size is known only at the end. It is a 64-bit big-endian number, so patching the
    // four bytes at sizeAt + 4 sets its low half and the high half stays zero.
    const size_t sizeAt = w.size();
    w.i64(0);
    w.i32(static_cast<int32_t>(packedTable.size()));
    w.i32(static_cast<int32_t>(table.size()));
    // Bit 0x80 tells that the table follows the blocks, and it must agree with the two conditional
    // writes below.
    w.u32(static_cast<uint32_t>(o.table) | 0x40 | (o.tableAtEnd ? 0x80 : 0));
    if (o.signature != Signature::FileSystem) w.u8(0);
    if (!o.tableAtEnd) w.raw(packedTable);
    w.raw(blocks);
    if (o.tableAtEnd) w.raw(packedTable);
    w.patch32(sizeAt + 4, static_cast<uint32_t>(w.size()));
    return w.bytes;
}

std::vector<uint8_t> buildStreamBundle(const std::vector<BundleEntry>& files, const StreamOptions& o) {
    const std::vector<uint8_t> payload = streamPayload(files);
    // Only RawStream keeps its payload unpacked. Any other signature, Unknown included, gets LZMA
    // with the size stored.
    const bool packed = o.signature != Signature::RawStream;
    const std::vector<uint8_t> body = packed ? lzmaCompressWithSize(payload) : payload;

    ByteWriter w(true);
    w.raw(signatureBytes(o.signature));
    w.i32(o.format);
    w.cstr(o.player);
    w.cstr(o.engine);
    if (o.format < 6) w.i32(0);
    w.i16(0);
    const size_t dataOffsetAt = w.size();
    w.u16(0);
    w.i32(0);
    w.i32(1);
    w.i32(static_cast<int32_t>(body.size()));
    w.i32(static_cast<int32_t>(payload.size()));
    w.align(4);
    const size_t dataOffset = w.size();
    // Written by hand because the field has two bytes and patch32 would overwrite the number after
    // it. The offset is taken after the padding, so it points at the first byte of the body, and
    // it has to stay below 65536.
    w.bytes[dataOffsetAt] = static_cast<uint8_t>(dataOffset >> 8);
    w.bytes[dataOffsetAt + 1] = static_cast<uint8_t>(dataOffset);
    w.raw(body);
    return w.bytes;
}

// Puts a 16-byte little-endian header, with the unpacked size before the packed one, in front of
// the whole bundle compressed as a single LZ4 block.
std::vector<uint8_t> wrapLz4File(std::span<const uint8_t> bundle) {
    const std::vector<uint8_t> packed = lz4Compress(bundle, true);
    ByteWriter w(false);
    w.i32(0x4C5A3421);
    w.i32(static_cast<int32_t>(bundle.size()));
    w.i32(static_cast<int32_t>(packed.size()));
    w.i32(0);
    w.raw(packed);
    return w.bytes;
}

}  // namespace moon::transcode::fixtures
