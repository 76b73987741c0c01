// The directory an archive is unpacked into. Every directory below it is opened relative to
// its parent without following links, so no entry and no link already on disk can lead a
// write outside it.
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
    explicit ZipTarget(const std::string& saveDir);
    ~ZipTarget();
    ZipTarget(const ZipTarget&) = delete;
    ZipTarget& operator=(const ZipTarget&) = delete;

    // `shown` is the target path used in failure texts.
    void makeDirectory(const EntryPath& path, const std::string& shown);

    // An open file below the root, created or truncated; parents are created first.
    class File {
    public:
        File(File&& other) noexcept : fd_(other.fd_), shown_(std::move(other.shown_)) { other.fd_ = -1; }
        File& operator=(File&&) = delete;
        ~File();
        void write(std::span<const uint8_t> bytes);
        void close();  // raises a failure the file system reports at close

    private:
        friend class ZipTarget;
        File(int fd, std::string shown) : fd_(fd), shown_(std::move(shown)) {}
        int fd_;
        std::string shown_;
    };
    File createFile(const EntryPath& path, const std::string& shown);

private:
    // The directory holding `segments[0..count)`, created as needed; owned by the cache.
    int directory(const std::vector<std::string>& segments, size_t count, const std::string& shown);

    int root_ = -1;
    // The last parent directory used: archives list many files of one directory in a row.
    std::vector<std::string> cachedPath_;
    int cachedFd_ = -1;
};

}  // namespace moon::resources
