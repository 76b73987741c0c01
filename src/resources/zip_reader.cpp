// ZipReader over libarchive's streaming zip format. Entry names are converted by libarchive
// itself: UTF-8 names kept, others read as CP437. It converts into the thread's character set,
// so the thread's ctype is UTF-8 while it reads headers; the rest of the program keeps its own.
#include "resources/zip_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

namespace moon::resources {
namespace {

constexpr size_t kFileBlockBytes = 64 * 1024;

class Utf8Names {
public:
    Utf8Names() {
        static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
        if (utf8) previous_ = uselocale(utf8);
    }
    ~Utf8Names() {
        if (previous_) uselocale(previous_);
    }
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;

private:
    locale_t previous_ = locale_t(nullptr);
};

}  // namespace

ZipReader::ZipReader() = default;

ZipReader::ZipReader(ZipReader&& other) noexcept
    : a_(other.a_), fd_(other.fd_), name_(std::move(other.name_)), pendingLink_(std::move(other.pendingLink_)),
      linkPos_(other.linkPos_) {
    other.a_ = nullptr;
    other.fd_ = -1;
}

ZipReader::~ZipReader() { close(); }

void ZipReader::open(const std::string& password) {
    a_ = archive_read_new();
    if (!a_) throw std::bad_alloc();
    archive_read_support_format_zip_streamable(a_);
    archive_read_set_options(a_, "zip:hdrcharset=CP437");
    if (!password.empty() && archive_read_add_passphrase(a_, password.c_str()) != ARCHIVE_OK) fail();
}

ZipReader ZipReader::overMemory(std::span<const uint8_t> bytes, const std::string& password) {
    Utf8Names names;
    ZipReader r;
    r.open(password);
    static const uint8_t kNone = 0;
    const void* data = bytes.empty() ? &kNone : bytes.data();
    if (archive_read_open_memory(r.a_, data, bytes.size()) != ARCHIVE_OK) r.fail();
    return r;
}

ZipReader ZipReader::overFile(const std::string& path, const std::string& password) {
    Utf8Names names;
    ZipReader r;
    r.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (r.fd_ < 0) {
        if (errno == ENOENT) throw ZipError("Could not find file '" + path + "'.");
        throw ZipError("Could not open file '" + path + "': " + std::strerror(errno));
    }
    r.open(password);
    if (archive_read_open_fd(r.a_, r.fd_, kFileBlockBytes) != ARCHIVE_OK) r.fail();
    return r;
}

void ZipReader::close() {
    if (a_) archive_read_free(a_);
    a_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void ZipReader::fail() const {
    const char* text = a_ ? archive_error_string(a_) : "the zip reader is closed";
    throw ZipError(text ? text : "error");
}

bool ZipReader::next() {
    if (!a_) fail();
    Utf8Names names;
    archive_entry* e = nullptr;
    int r = archive_read_next_header(a_, &e);
    if (r == ARCHIVE_EOF) return false;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) fail();
    const char* name = archive_entry_pathname(e);
    if (!name) fail();  // a name that could not be converted
    name_ = name;
    declaredSize_ = archive_entry_size_is_set(e) ? int64_t(archive_entry_size(e)) : -1;
    pendingLink_.clear();
    linkPos_ = 0;
    // A link entry's data is its target text; it is written as a plain file, never as a link.
    if (archive_entry_filetype(e) == AE_IFLNK) {
        if (const char* target = archive_entry_symlink(e)) pendingLink_ = target;
        declaredSize_ = int64_t(pendingLink_.size());
    }
    return true;
}

size_t ZipReader::read(std::span<uint8_t> out) {
    if (!a_) fail();
    if (linkPos_ < pendingLink_.size()) {
        size_t n = std::min(out.size(), pendingLink_.size() - linkPos_);
        std::memcpy(out.data(), pendingLink_.data() + linkPos_, n);
        linkPos_ += n;
        return n;
    }
    la_ssize_t n = archive_read_data(a_, out.data(), out.size());
    if (n < 0) fail();
    return size_t(n);
}

}  // namespace moon::resources
