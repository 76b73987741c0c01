// The directory an archive is unpacked into. Every directory below it is opened relative to
// its parent without following links, so no entry and no link already on disk can lead a
// write outside it. It also holds the unpack's byte budget: the files of one unpack together
// may write no more than the limit given, nor more than the free space of the target's file
// system less a margin.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "resources/path_sanitizer.h"

namespace moon::resources {

class ZipTarget {
public:
    // Creates the directory (and its parents) when missing and opens it.
    explicit ZipTarget(const std::string& saveDir, uint64_t limit = UINT64_MAX, uint64_t freeMargin = 0);
    ~ZipTarget();
    ZipTarget(const ZipTarget&) = delete;
    ZipTarget& operator=(const ZipTarget&) = delete;

    // `shown` is the target path used in failure texts.
    void makeDirectory(const EntryPath& path, const std::string& shown);

    // An open file below the root, created or truncated; parents are created first.
    class File {
    public:
        File(File&& other) noexcept
            : target_(other.target_), fd_(other.fd_), parent_(other.parent_), name_(std::move(other.name_)),
              shown_(std::move(other.shown_)) {
            other.fd_ = -1;
        }
        File& operator=(File&&) = delete;
        ~File();
        // Writes the bytes, charged to the unpack's budget first: past it, nothing is written
        // and the write fails with the budget's text.
        void write(std::span<const uint8_t> bytes);
        void close();  // raises a failure the file system reports at close
        // Closes and removes the file: a partly written entry does not stay behind.
        void discard() noexcept;

    private:
        friend class ZipTarget;
        File(ZipTarget& target, int fd, int parent, std::string name, std::string shown)
            : target_(&target), fd_(fd), parent_(parent), name_(std::move(name)), shown_(std::move(shown)) {}
        ZipTarget* target_;
        int fd_;
        int parent_;  // the target's cached directory; valid until the target opens another
        std::string name_;
        std::string shown_;
    };
    File createFile(const EntryPath& path, const std::string& shown);

    // What the files written so far may still add.
    uint64_t budgetLeft() const { return budget_ - used_; }

private:
    // The directory holding `segments[0..count)`, created as needed; owned by the cache.
    int directory(const std::vector<std::string>& segments, size_t count, const std::string& shown);

    void charge(size_t n, const std::string& shown);

    int root_ = -1;
    uint64_t budget_ = UINT64_MAX;
    uint64_t used_ = 0;
    // The last parent directory used: archives list many files of one directory in a row.
    std::vector<std::string> cachedPath_;
    int cachedFd_ = -1;
};

}  // namespace moon::resources
