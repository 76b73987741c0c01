// A small ZIP central-directory reader: enough for the application package, which the
// platform reads by name rather than front to back.
#include "engine/package_reader.h"

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <zlib.h>

namespace moon::engine {
namespace {

struct Entry {
    uint16_t method = 0;
    uint32_t compressedSize = 0;
    uint32_t size = 0;
    uint32_t localOffset = 0;
};

struct Index {
    std::string error;
    std::map<std::string, Entry> entries;
    std::vector<std::string> order;
};

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

std::shared_ptr<Index> buildIndex(const std::string& path) {
    auto idx = std::make_shared<Index>();
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        idx->error = "Cannot open package " + path;
        return idx;
    }
    const auto fileSize = static_cast<uint64_t>(in.tellg());
    // The end-of-central-directory record sits in the last 22 + 65535 bytes.
    const uint64_t tail = std::min<uint64_t>(fileSize, 22 + 65535);
    std::vector<uint8_t> buf(tail);
    in.seekg(static_cast<std::streamoff>(fileSize - tail));
    in.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(tail));
    int64_t eocd = -1;
    for (int64_t i = int64_t(tail) - 22; i >= 0; --i)
        if (le32(&buf[size_t(i)]) == 0x06054b50) {
            eocd = i;
            break;
        }
    if (eocd < 0) {
        idx->error = "Not a package (no ZIP directory): " + path;
        return idx;
    }
    const uint8_t* e = &buf[size_t(eocd)];
    uint32_t cdSize = le32(e + 12), cdOffset = le32(e + 16);
    if (uint64_t(cdOffset) + cdSize > fileSize) {
        idx->error = "Damaged package directory: " + path;
        return idx;
    }
    std::vector<uint8_t> cd(cdSize);
    in.seekg(cdOffset);
    in.read(reinterpret_cast<char*>(cd.data()), cdSize);
    size_t pos = 0;
    while (pos + 46 <= cd.size() && le32(&cd[pos]) == 0x02014b50) {
        const uint8_t* h = &cd[pos];
        Entry en;
        en.method = le16(h + 10);
        en.compressedSize = le32(h + 20);
        en.size = le32(h + 24);
        uint16_t nameLen = le16(h + 28), extraLen = le16(h + 30), commentLen = le16(h + 32);
        en.localOffset = le32(h + 42);
        if (pos + 46 + nameLen > cd.size()) break;
        std::string name(reinterpret_cast<const char*>(h + 46), nameLen);
        if (!idx->entries.count(name)) idx->order.push_back(name);
        idx->entries[name] = en;
        pos += 46 + size_t(nameLen) + extraLen + commentLen;
    }
    return idx;
}

struct Cache {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<Index>> indices;
};
Cache& cache() {
    static Cache c;
    return c;
}

std::shared_ptr<Index> indexOf(const std::string& path) {
    std::lock_guard g(cache().lock);
    auto& slot = cache().indices[path];
    if (!slot || !slot->error.empty()) slot = buildIndex(path);
    return slot;
}

std::string normalise(std::string entry) {
    while (!entry.empty() && entry.front() == '/') entry.erase(0, 1);
    return entry;
}

}  // namespace

std::optional<std::vector<uint8_t>> PackageReader::read(const std::string& packagePath, const std::string& entryName,
                                                        std::string& error) {
    auto idx = indexOf(packagePath);
    if (!idx->error.empty()) {
        error = idx->error;
        return std::nullopt;
    }
    auto it = idx->entries.find(normalise(entryName));
    if (it == idx->entries.end()) {
        error = "File not found in package: " + entryName;
        return std::nullopt;
    }
    const Entry& en = it->second;
    std::ifstream in(packagePath, std::ios::binary);
    uint8_t local[30];
    in.seekg(en.localOffset);
    if (!in.read(reinterpret_cast<char*>(local), 30) || le32(local) != 0x04034b50) {
        error = "Damaged package entry: " + entryName;
        return std::nullopt;
    }
    in.seekg(std::streamoff(en.localOffset) + 30 + le16(local + 26) + le16(local + 28));
    std::vector<uint8_t> packed(en.compressedSize);
    if (!in.read(reinterpret_cast<char*>(packed.data()), en.compressedSize)) {
        error = "Truncated package entry: " + entryName;
        return std::nullopt;
    }
    if (en.method == 0) {
        if (en.compressedSize != en.size) {
            error = "Damaged package entry: " + entryName;
            return std::nullopt;
        }
        return packed;
    }
    if (en.method != 8) {
        error = "Unsupported compression in package entry: " + entryName;
        return std::nullopt;
    }
    std::vector<uint8_t> out(en.size);
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
        error = "inflate failed";
        return std::nullopt;
    }
    z.next_in = packed.data();
    z.avail_in = en.compressedSize;
    z.next_out = out.data();
    z.avail_out = en.size;
    int rc = inflate(&z, Z_FINISH);
    bool ok = rc == Z_STREAM_END && z.total_out == en.size;
    inflateEnd(&z);
    if (!ok) {
        error = "Damaged package entry: " + entryName;
        return std::nullopt;
    }
    return out;
}

bool PackageReader::exists(const std::string& packagePath, const std::string& entry) {
    auto idx = indexOf(packagePath);
    return idx->error.empty() && idx->entries.count(normalise(entry)) > 0;
}

std::vector<std::string> PackageReader::list(const std::string& packagePath) { return indexOf(packagePath)->order; }

void PackageReader::forget() {
    std::lock_guard g(cache().lock);
    cache().indices.clear();
}

bool splitJarUrl(const std::string& url, std::string& package, std::string& entry) {
    static const std::string prefix = "jar:file://";
    if (url.rfind(prefix, 0) != 0) return false;
    auto bang = url.find('!', prefix.size());
    if (bang == std::string::npos) return false;
    package = url.substr(prefix.size(), bang - prefix.size());
    entry = url.substr(bang + 1);
    return !package.empty();
}

}  // namespace moon::engine
