/*
 * Loads script chunks from stored byte code when their text is unchanged, and compiles them
 * otherwise. The constructor reads the whole file into one buffer and indexes it by views into
 * that buffer, so buffer and index must be replaced together. A load looks first among the chunks
 * compiled since, then in the index, and adds what it had to compile to the former. Saving merges
 * both sets into a new file image, swaps it in by rename and indexes that image as if it had just
 * been read.
 */
#include "vellum/compile_cache.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <lua.hpp>

namespace moon::vellum {
namespace {

// The file: a header, the entry table sorted by name, then the names and the byte code the
// entries point at (offsets from the start of the file). Integers are in the machine's order;
// the file never leaves the device that wrote it.
constexpr char kMagic[8] = {'M', 'O', 'O', 'N', 'B', 'C', 'C', '1'};
// A machine of the other byte order would read this as 0x04030201, so parse() refuses the file
// there.
constexpr uint32_t kByteOrder = 0x01020304;

struct Header {
    char magic[8];
    char vm[24];  // the VM's version text, zero-padded
    uint32_t byteOrder;
    uint32_t count;
    uint64_t tableDigest;  // of the entry table
};
struct Entry {
    uint32_t nameOffset, nameLength;
    uint32_t codeOffset, codeLength;
    uint64_t textLength, textDigest, codeDigest;
};
// 8 + 24 + 4 + 4 + 8 is 48 and 4 * 4 + 3 * 8 is 40: there is no padding, so the structs can be
// copied to and from the file whole.
static_assert(sizeof(Header) == 48 && sizeof(Entry) == 40);

// parse() compares all 24 bytes, so the unused ones must be zero; a longer version text is cut to
// 23 characters.
void vmName(char (&out)[24]) {
    std::memset(out, 0, sizeof out);
    std::strncpy(out, LUAJIT_VERSION, sizeof out - 1);
}

__extension__ typedef unsigned __int128 Wide;  // both targets' compilers have it

// The two halves of the full 128-bit product, folded.
inline uint64_t fold(uint64_t a, uint64_t b) {
    // Widening one operand first keeps the high half: 2^63 times 6 is 3 * 2^64, whose halves 0 and
    // 3 fold to 3.
    const Wide m = static_cast<Wide>(a) * b;
    return uint64_t(m) ^ uint64_t(m >> 64);
}

// lua_dump hands over the byte code piece by piece; returning 0 lets it go on.
int appendTo(lua_State*, const void* p, size_t n, void* out) {
    static_cast<std::string*>(out)->append(static_cast<const char*>(p), n);
    return 0;
}

bool isByteCode(std::string_view text) { return !text.empty() && text[0] == LUA_SIGNATURE[0]; }

// The whole file, or empty when it cannot be read.
std::string readAll(const std::string& path) {
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    struct stat st {};
    // parse() copies a Header without testing the size, so anything shorter has to count as
    // unreadable here.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= off_t(sizeof(Header))) {
        bytes.resize(size_t(st.st_size));
        size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += size_t(n);
        }
        // A file that shrank after fstat ends the loop early, and a part of it is treated as
        // unreadable.
        if (got != bytes.size()) bytes.clear();
    }
    ::close(fd);
    return bytes;
}

// One write may take only part of the bytes, so the loop goes on from where the last one stopped.
bool writeAll(int fd, const std::string& bytes) {
    size_t put = 0;
    while (put < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        put += size_t(n);
    }
    return true;
}

}  // namespace

uint64_t CompileCache::digest(const void* data, size_t n) {
    constexpr uint64_t k0 = 0x9e3779b97f4a7c15ull, k1 = 0xc2b2ae3d27d4eb4full, k2 = 0x165667b19e3779f9ull;
    const auto* p = static_cast<const unsigned char*>(data);
    uint64_t h = fold(uint64_t(n) ^ k0, k1);
    size_t i = 0;
    // With n = 20 one block covers bytes 0 to 15 and the tail holds the last 4 and 12 zeros; n =
    // 16 has no tail.
    for (; i + 16 <= n; i += 16) {
        uint64_t a, b;
        std::memcpy(&a, p + i, 8);
        std::memcpy(&b, p + i + 8, 8);
        h = fold(a ^ h ^ k1, b ^ k2);
    }
    if (i < n) {  // the tail, zero-padded (the length above tells the padding from zero bytes)
        unsigned char tail[16] = {};
        std::memcpy(tail, p + i, n - i);
        uint64_t a, b;
        std::memcpy(&a, tail, 8);
        std::memcpy(&b, tail + 8, 8);
        h = fold(a ^ h ^ k1, b ^ k2);
    }
    return fold(h ^ k2, uint64_t(n) ^ k0);
}

CompileCache::CompileCache(std::string path) : path_(std::move(path)) { read(); }

void CompileCache::read() {
    bytes_ = readAll(path_);
    kept_.clear();
    // parse() may fail after it has added some entries, so the index is emptied along with the
    // bytes.
    if (!bytes_.empty() && !parse()) {
        bytes_.clear();
        kept_.clear();
    }
}

// Needs a whole Header in bytes_ and an empty kept_. The digests of the byte code are not checked
// here: load() does that for the one entry it wants.
bool CompileCache::parse() {
    Header h;
    std::memcpy(&h, bytes_.data(), sizeof h);
    char vm[24];
    vmName(vm);
    if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || std::memcmp(h.vm, vm, sizeof vm) != 0 ||
        h.byteOrder != kByteOrder)
        return false;
    const size_t size = bytes_.size();
    // Dividing keeps a huge count from passing: a file of 128 bytes has room for (128 - 48) / 40 =
    // 2 entries.
    if (h.count > (size - sizeof h) / sizeof(Entry)) return false;
    const char* table = bytes_.data() + sizeof h;
    if (digest(table, h.count * sizeof(Entry)) != h.tableDigest) return false;
    kept_.reserve(h.count);
    for (uint32_t i = 0; i < h.count; ++i) {
        Entry e;
        std::memcpy(&e, table + i * sizeof(Entry), sizeof e);
        // Each offset is tested before it is subtracted, so size - offset cannot wrap below zero.
        if (e.nameOffset > size || e.nameLength > size - e.nameOffset || e.codeOffset > size ||
            e.codeLength > size - e.codeOffset)
            return false;
        const std::string_view name(bytes_.data() + e.nameOffset, e.nameLength);
        if (!kept_.empty() && !(kept_.back().name < name)) return false;  // sorted, no name twice
        kept_.push_back({name, std::string_view(bytes_.data() + e.codeOffset, e.codeLength), e.textLength,
                         e.textDigest, e.codeDigest});
    }
    return true;
}

// The result points into kept_ and holds only until the next read() or successful rewrite in
// save().
const CompileCache::Kept* CompileCache::findKept(std::string_view name) const {
    auto it = std::lower_bound(kept_.begin(), kept_.end(), name,
                               [](const Kept& k, std::string_view n) { return k.name < n; });
    return it != kept_.end() && it->name == name ? &*it : nullptr;
}

int CompileCache::load(lua_State* L, const std::string& chunkName, std::string_view text) {
    if (isByteCode(text)) return luaL_loadbuffer(L, text.data(), text.size(), chunkName.c_str());
    const uint64_t textDigest = digest(text.data(), text.size());
    std::string_view code;
    auto fresh = fresh_.empty() ? fresh_.end() : fresh_.find(chunkName);
    // A fresh entry hides the kept one of the same name even when its text differs, as save() will
    // replace the latter.
    if (fresh != fresh_.end()) {
        if (fresh->second.textLength == text.size() && fresh->second.textDigest == textDigest)
            code = fresh->second.code;
    } else if (const Kept* k = findKept(chunkName)) {
        // The cheap length test comes first, and the byte code is digested only once the text is
        // known to match.
        if (k->textLength == text.size() && k->textDigest == textDigest &&
            digest(k->code.data(), k->code.size()) == k->codeDigest)
            code = k->code;
    }
    if (!code.empty()) {
        if (luaL_loadbuffer(L, code.data(), code.size(), chunkName.c_str()) == 0) {
            ++hits_;
            return 0;
        }
        lua_pop(L, 1);  // refused (another build of the VM): compiled afresh below
    }
    const int status = luaL_loadbuffer(L, text.data(), text.size(), chunkName.c_str());
    if (status != 0) return status;
    ++compiles_;
    Fresh f{text.size(), textDigest, {}};
    // A failed dump costs only the caching: the compiled function is still on the stack for the
    // caller.
    if (lua_dump(L, &appendTo, &f.code) == 0 && !f.code.empty()) fresh_.insert_or_assign(chunkName, std::move(f));
    return 0;
}

bool CompileCache::save(std::string* error) {
    if (fresh_.empty()) return true;
    // The kept entries that no fresh one replaces, and the fresh ones, by name.
    struct Out {
        std::string_view name, code;
        uint64_t textLength, textDigest;
    };
    std::vector<Out> out;
    out.reserve(kept_.size() + fresh_.size());
    for (const Kept& k : kept_)
        if (!fresh_.count(std::string(k.name))) out.push_back({k.name, k.code, k.textLength, k.textDigest});
    for (const auto& [name, f] : fresh_) out.push_back({name, f.code, f.textLength, f.textDigest});
    // parse() refuses names that do not strictly rise, and findKept() searches by halves.
    std::sort(out.begin(), out.end(), [](const Out& a, const Out& b) { return a.name < b.name; });

    size_t blob = 0;
    for (const Out& o : out) blob += o.name.size() + o.code.size();
    const size_t tableEnd = sizeof(Header) + out.size() * sizeof(Entry);
    if (tableEnd + blob > UINT32_MAX) {
        if (error) *error = "the compiled scripts outgrow the cache file's offsets";
        return false;
    }
    std::string file(tableEnd, '\0');
    file.reserve(tableEnd + blob);
    // For "a" with 10 bytes of code and "b" with 20, the table ends at 48 + 80 = 128; the names
    // land at 128 and 139, the code at 129 and 140, and the file is 160 bytes long.
    for (size_t i = 0; i < out.size(); ++i) {
        const Out& o = out[i];
        Entry e{uint32_t(file.size()), uint32_t(o.name.size()), 0, uint32_t(o.code.size()), o.textLength,
                o.textDigest, digest(o.code.data(), o.code.size())};
        file.append(o.name);
        e.codeOffset = uint32_t(file.size());
        file.append(o.code);
        std::memcpy(file.data() + sizeof(Header) + i * sizeof(Entry), &e, sizeof e);
    }
    Header h{};
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    vmName(h.vm);
    h.byteOrder = kByteOrder;
    h.count = uint32_t(out.size());
    h.tableDigest = digest(file.data() + sizeof(Header), out.size() * sizeof(Entry));
    std::memcpy(file.data(), &h, sizeof h);

    // Written beside the file and renamed over it: a reader sees the old file or the new one.
    const std::string temp = path_ + ".new." + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        // fresh_ is left as it is, so a later save tries again.
        if (errno == ENOENT) return true;  // no data folder: nothing to keep
        if (error) *error = "cannot write " + temp + ": " + std::strerror(errno);
        return false;
    }
    bool ok = writeAll(fd, file);
    // Taken before close, which may overwrite errno.
    int savedErrno = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (ok && ::rename(temp.c_str(), path_.c_str()) != 0) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        if (error) *error = "cannot write " + path_ + ": " + std::strerror(savedErrno);
        return false;
    }
    // The file just written is what the cache holds from now on.
    bytes_ = std::move(file);
    // The old views point into the buffer just replaced, and parse() appends to kept_, so they
    // must go first.
    kept_.clear();
    fresh_.clear();
    if (!parse()) read();
    return true;
}

}  // namespace moon::vellum
