// ZipTarget over openat/mkdirat with O_NOFOLLOW on every segment below the save directory.
#include "resources/zip_target.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fmt/format.h>

namespace moon::resources {
namespace {

// Creates directories and files below one root descriptor and counts the bytes written against a
// shared budget. createFile gets the entry's parent from directory, which opens the path segment
// by segment and caches the last descriptor. The File it returns borrows that descriptor for
// discard and charges its writes to the target. A File therefore has to be finished before the
// target opens another directory, and the target must outlive it.
[[noreturn]] void fail(const char* what, const std::string& shown, int err) {
    throw std::runtime_error(fmt::format("{} '{}': {}", what, shown, std::strerror(err)));
}

// Opens (creating when missing) one directory segment below `parent`; never follows a link.
int openSubdirectory(int parent, const std::string& name, const std::string& shown) {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(parent, name.c_str(), kFlags);
    if (fd < 0 && errno == ENOENT) {
        // EEXIST means something appeared here after the first openat. The second openat then
        // decides, and it refuses a link or a plain file.
        if (mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST)
            fail("Could not create directory", shown, errno);
        fd = openat(parent, name.c_str(), kFlags);
    }
    if (fd < 0) fail("Could not create directory", shown, errno);
    return fd;
}

}  // namespace

ZipTarget::ZipTarget(const std::string& saveDir, uint64_t limit, uint64_t freeMargin) {
    std::error_code ec;
    std::filesystem::create_directories(saveDir, ec);
    if (ec) fail("Could not create directory", saveDir, ec.value());
    root_ = ::open(saveDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_ < 0) fail("Could not open directory", saveDir, errno);
    budget_ = limit;
    struct statvfs fsInfo {};
    if (fstatvfs(root_, &fsInfo) == 0) {
        uint64_t available = uint64_t(fsInfo.f_bavail) * uint64_t(fsInfo.f_frsize);
        // With 500 bytes available, a margin of 100 and a limit of 1000, the budget is 400. A
        // margin at or above the available space leaves 0. If fstatvfs fails, the limit alone
        // applies.
        budget_ = std::min(budget_, available > freeMargin ? available - freeMargin : 0);
    }
}

void ZipTarget::charge(size_t n, const std::string& shown) {
    // used_ never exceeds budget_, so this subtraction cannot wrap, while used_ + n could. With a
    // budget of 100 and 90 used, a write of 20 is refused and used_ stays 90.
    if (n > budget_ - used_)
        throw std::runtime_error(fmt::format("Unpacking stopped at '{}': the archive expands past the {} bytes "
                                             "it may write here",
                                             shown, budget_));
    used_ += n;
}

ZipTarget::~ZipTarget() {
    if (cachedFd_ >= 0) ::close(cachedFd_);
    if (root_ >= 0) ::close(root_);
}

int ZipTarget::directory(const std::vector<std::string>& segments, size_t count, const std::string& shown) {
    if (count == 0) return root_;
    if (cachedFd_ >= 0 && cachedPath_.size() == count &&
        std::equal(cachedPath_.begin(), cachedPath_.end(), segments.begin()))
        return cachedFd_;
    int fd = root_;
    for (size_t i = 0; i < count; ++i) {
        int next = openSubdirectory(fd, segments[i], shown);
        // Each intermediate directory is closed once its child is open; root_ stays open for later
        // entries.
        if (fd != root_) ::close(fd);
        fd = next;
    }
    if (cachedFd_ >= 0) ::close(cachedFd_);
    cachedFd_ = fd;
    cachedPath_.assign(segments.begin(), segments.begin() + std::ptrdiff_t(count));
    return fd;
}

void ZipTarget::makeDirectory(const EntryPath& path, const std::string& shown) {
    directory(path.segments, path.segments.size(), shown);
}

ZipTarget::File ZipTarget::createFile(const EntryPath& path, const std::string& shown) {
    int parent = directory(path.segments, path.segments.size() - 1, shown);
    constexpr int kFlags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(parent, path.segments.back().c_str(), kFlags, 0666);
    if (fd < 0) fail("Could not open file", shown, errno);
    return File(*this, fd, parent, path.segments.back(), shown);
}

ZipTarget::File::~File() {
    if (fd_ >= 0) ::close(fd_);
}

void ZipTarget::File::write(std::span<const uint8_t> bytes) {
    target_->charge(bytes.size(), shown_);
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("Could not write file", shown_, errno);
        }
        bytes = bytes.subspan(size_t(n));
    }
}

void ZipTarget::File::discard() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // This also removes a file that close() has already closed. Clearing name_ afterwards keeps a
    // second discard from unlinking a newer file of the same name.
    if (!name_.empty()) unlinkat(parent_, name_.c_str(), 0);
    name_.clear();
}

void ZipTarget::File::close() {
    // fd_ is given up before ::close, so the destructor does not close the same descriptor number
    // again when fail throws.
    int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0) fail("Could not write file", shown_, errno);
}

}  // namespace moon::resources
