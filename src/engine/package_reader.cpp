// A small ZIP central-directory reader: enough for the application package, which the
// platform reads by name rather than front to back.
#include "engine/package_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <zlib.h>

namespace moon::engine {
namespace {

// Taken from the central directory alone; reading goes by these sizes and never by the ones
// repeated in the local header. localOffset points at that local header, not at the entry's bytes.
struct Entry {
    uint16_t method = 0;
    uint32_t compressedSize = 0;
    uint32_t size = 0;
    uint32_t localOffset = 0;
};

// An index with a non-empty error has no entries and no order, because every error returns before
// the directory walk. Once handed out it is not changed: a new build makes a new object.
struct Index {
    std::string path;
    std::string error;
    std::map<std::string, Entry, std::less<>> entries;
    std::vector<std::string> order;
};

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more does not land
// in a sign bit. Reading byte by byte also works at unaligned addresses.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Never returns null: a failure comes back as an index with its error text set. The stream is
// opened at its end so that tellg gives the file size.
std::shared_ptr<Index> buildIndex(const std::string& path) {
    auto idx = std::make_shared<Index>();
    idx->path = path;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        idx->error = "Cannot open package " + path;
        return idx;
    }
    const auto fileSize = static_cast<uint64_t>(in.tellg());
    // The end-of-central-directory record sits in the last 22 + 65535 bytes.
    const uint64_t tail = std::min<uint64_t>(fileSize, 22 + 65535);
    // For a file of 1,000,000 bytes the tail is 65,557 bytes and reading starts at 934,443; a file
    // shorter than that is read whole.
    std::vector<uint8_t> buf(tail);
    in.seekg(static_cast<std::streamoff>(fileSize - tail));
    in.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(tail));
    int64_t eocd = -1;
    // Scans backwards from the last place a 22-byte record fits. For a file under 22 bytes the
    // start is negative, the loop does not run, and the file is reported as no package.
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
    // Added in 64 bits, as two large 32-bit values could wrap and pass. The check also comes
    // before a buffer of cdSize bytes is made.
    if (uint64_t(cdOffset) + cdSize > fileSize) {
        idx->error = "Damaged package directory: " + path;
        return idx;
    }
    std::vector<uint8_t> cd(cdSize);
    in.seekg(cdOffset);
    in.read(reinterpret_cast<char*>(cd.data()), cdSize);
    size_t pos = 0;
    // Each record is 46 fixed bytes followed by name, extra field and comment. Testing for the
    // whole fixed part first keeps the header reads below inside the buffer.
    while (pos + 46 <= cd.size() && le32(&cd[pos]) == 0x02014b50) {
        const uint8_t* h = &cd[pos];
        Entry en;
        en.method = le16(h + 10);
        en.compressedSize = le32(h + 20);
        en.size = le32(h + 24);
        uint16_t nameLen = le16(h + 28), extraLen = le16(h + 30), commentLen = le16(h + 32);
        en.localOffset = le32(h + 42);
        // Only the name is read, so only the name is checked here. An extra field or comment
        // running past the end is caught by the loop condition.
        if (pos + 46 + nameLen > cd.size()) break;
        std::string name(reinterpret_cast<const char*>(h + 46), nameLen);
        // For a repeated name the later record wins, while the listing keeps the name once, at its
        // first place.
        if (!idx->entries.count(name)) idx->order.push_back(name);
        idx->entries[name] = en;
        pos += 46 + size_t(nameLen) + extraLen + commentLen;
    }
    return idx;
}

// The lock guards the map only. Readers use an index after the lock is released, through their own
// shared pointer.
struct Cache {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<Index>, std::less<>> indices;
};
Cache& cache() {
    static Cache c;
    return c;
}

// The lock is held while an index is built, so threads asking for the same package at once build
// it once and the others wait. The shared pointer keeps the index alive for its user even if
// forget() clears the map meanwhile.
std::shared_ptr<Index> indexOf(std::string_view path) {
    std::lock_guard g(cache().lock);
    auto it = cache().indices.find(path);
    if (it == cache().indices.end()) it = cache().indices.emplace(std::string(path), nullptr).first;
    // A failed index is built again at the next request, so a package that appears later is found
    // without calling forget().
    if (!it->second || !it->second->error.empty()) it->second = buildIndex(it->first);
    return it->second;
}

// Turns "/assets/a.txt" into "assets/a.txt", which lets the entry part of a jar URL be looked up
// directly. The result is a view into the caller's text.
std::string_view normalise(std::string_view entry) {
    while (!entry.empty() && entry.front() == '/') entry.remove_prefix(1);
    return entry;
}

struct Closer {
    void operator()(const int* fd) const { ::close(*fd); }
};

// Succeeds only when all n bytes were read: short reads continue, interrupted ones are retried,
// and end of file is a failure. The offset is passed in each call, so the descriptor's own
// position plays no part.
bool readAt(int fd, uint8_t* into, size_t n, uint64_t offset) {
    while (n > 0) {
        const ssize_t got = ::pread(fd, into, n, off_t(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        into += got;
        n -= size_t(got);
        offset += uint64_t(got);
    }
    return true;
}

// One inflate state per thread, reset between entries: zlib makes its state and window once,
// and the compressed bytes pass through a fixed chunk instead of a buffer of the entry's size.
class Inflater {
public:
    static constexpr size_t kChunk = 65536;
    ~Inflater() {
        if (ready_) inflateEnd(&z_);
    }
    z_stream* begin() {
        if (!ready_) {
            z_ = z_stream{};
            // Negative window bits select raw deflate, as ZIP entries carry no zlib header. On
            // failure ready_ stays false, so the next call tries again and the destructor has
            // nothing to end.
            if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) return nullptr;
            ready_ = true;
        } else if (inflateReset(&z_) != Z_OK) {
            return nullptr;
        }
        // A reset keeps the input pointers: what the last entry left unread must not be read.
        z_.next_in = nullptr;
        z_.avail_in = 0;
        return &z_;
    }
    uint8_t chunk[kChunk];

private:
    z_stream z_{};
    bool ready_ = false;
};

Inflater& inflater() {
    thread_local Inflater i;
    return i;
}

// Fills out to the entry's declared size, feeding input one chunk at a time. On failure out may
// hold partial data; readEntry clears it.
bool inflateEntry(int fd, uint64_t at, const Entry& en, std::vector<uint8_t>& out) {
    Inflater& inf = inflater();
    z_stream* z = inf.begin();
    if (!z) return false;
    out.resize(en.size);
    z->next_out = out.data();
    z->avail_out = en.size;
    uint64_t left = en.compressedSize;
    for (;;) {
        if (z->avail_in == 0 && left > 0) {
            const size_t n = size_t(std::min<uint64_t>(left, Inflater::kChunk));
            if (!readAt(fd, inf.chunk, n, at)) return false;
            at += n;
            left -= n;
            z->next_in = inf.chunk;
            z->avail_in = uInt(n);
        }
        // With all input given, Z_FINISH: the stream must end inside the entry's size.
        const int rc = inflate(z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
        // A stream that ends early is damage too, since the caller is promised exactly en.size
        // bytes.
        if (rc == Z_STREAM_END) return z->total_out == en.size;
        // With Z_FINISH, zlib reports an unfinished stream as an error rather than Z_OK, so the
        // loop cannot spin once the input is used up.
        if (rc != Z_OK) return false;
    }
}

bool readEntry(const Index& idx, const Entry& en, std::string_view name, std::vector<uint8_t>& out,
               std::string& error) {
    auto fail = [&](const char* what) {
        out.clear();
        error = what;
        error += name;
        return false;
    };
    const int fd = ::open(idx.path.c_str(), O_RDONLY | O_CLOEXEC);
    // The deleter runs only for a non-null pointer, so a failed open closes nothing; every return
    // below closes the file.
    const std::unique_ptr<const int, Closer> closing(fd >= 0 ? &fd : nullptr);
    uint8_t local[30];
    if (fd < 0 || !readAt(fd, local, sizeof local, en.localOffset) || le32(local) != 0x04034b50)
        return fail("Damaged package entry: ");
    // The name and extra lengths come from the local header, as its extra field may differ from
    // the directory's. With localOffset 1000, an 8-byte name and 4 extra bytes, the data starts at
    // 1042.
    const uint64_t data = uint64_t(en.localOffset) + 30 + le16(local + 26) + le16(local + 28);
    struct stat st {};
    // Checked against the file's size now, not at indexing, and before out is resized.
    if (::fstat(fd, &st) != 0 || data + en.compressedSize > uint64_t(st.st_size))
        return fail("Truncated package entry: ");
    if (en.method == 0) {
        if (en.compressedSize != en.size) return fail("Damaged package entry: ");
        out.resize(en.size);
        if (!readAt(fd, out.data(), en.size, data)) return fail("Truncated package entry: ");
        return true;
    }
    if (en.method != 8) return fail("Unsupported compression in package entry: ");
    // Deflate expands at most 1032 times (258 bytes from 2 bits); a larger size is damage, and
    // is refused before a buffer of that size is made.
    if (uint64_t(en.size) > uint64_t(en.compressedSize) * 1032) return fail("Damaged package entry: ");
    if (!inflateEntry(fd, data, en, out)) return fail("Damaged package entry: ");
    return true;
}

}  // namespace

bool PackageReader::readInto(std::string_view packagePath, std::string_view entryName, std::vector<uint8_t>& out,
                             std::string& error) {
    // This local pointer must live until readEntry returns, as the entry passed to it lies inside
    // the index.
    auto idx = indexOf(packagePath);
    if (!idx->error.empty()) {
        out.clear();
        error = idx->error;
        return false;
    }
    auto it = idx->entries.find(normalise(entryName));
    if (it == idx->entries.end()) {
        out.clear();
        error = "File not found in package: ";
        error += entryName;
        return false;
    }
    return readEntry(*idx, it->second, entryName, out, error);
}

std::optional<std::vector<uint8_t>> PackageReader::read(const std::string& packagePath, const std::string& entryName,
                                                        std::string& error) {
    std::vector<uint8_t> out;
    if (!readInto(packagePath, entryName, out, error)) return std::nullopt;
    return out;
}

// Looks only in the directory; the entry's data is not opened or checked.
bool PackageReader::exists(const std::string& packagePath, const std::string& entry) {
    auto idx = indexOf(packagePath);
    return idx->error.empty() && idx->entries.count(normalise(entry)) > 0;
}

std::vector<std::string> PackageReader::list(const std::string& packagePath) { return indexOf(packagePath)->order; }

void PackageReader::forget() {
    std::lock_guard g(cache().lock);
    cache().indices.clear();
}

bool splitJarUrl(std::string_view url, std::string_view& package, std::string_view& entry) {
    constexpr std::string_view prefix = "jar:file://";
    if (!url.starts_with(prefix)) return false;
    const auto bang = url.find('!', prefix.size());
    if (bang == std::string_view::npos) return false;
    package = url.substr(prefix.size(), bang - prefix.size());
    entry = url.substr(bang + 1);
    return !package.empty();
}

// Writes the outputs only on success.
bool splitJarUrl(const std::string& url, std::string& package, std::string& entry) {
    std::string_view p, e;
    if (!splitJarUrl(std::string_view(url), p, e)) return false;
    package = p;
    entry = e;
    return true;
}

}  // namespace moon::engine
