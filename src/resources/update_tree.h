// Directories of the persistent tree opened one segment at a time without following links, and
// the few calls an update switch makes on them (stat, rename, unlink, sync, listing).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace moon::resources {

class TreeDir {
public:
    enum class Kind { None, File, Directory, Link, Other };
    struct Entry {
        Kind kind = Kind::None;
        uint64_t size = 0;
    };

    TreeDir() = default;
    ~TreeDir();
    TreeDir(TreeDir&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    TreeDir& operator=(TreeDir&& o) noexcept;
    TreeDir(const TreeDir&) = delete;
    TreeDir& operator=(const TreeDir&) = delete;

    // The caller's own directory (links in its path are the caller's choice); created with its
    // parents when `create` is set.
    static TreeDir openRoot(const std::string& path, bool create);

    // The directory at `segments` below this one. A link, a file or anything else that is not a
    // directory on the way is refused with a text naming `shown`; missing directories are made
    // when `create` is set (and `madeAny` tells), otherwise an absent one gives an empty TreeDir.
    TreeDir openPath(std::span<const std::string> segments, bool create, const std::string& shown,
                     bool* madeAny = nullptr) const;

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    Entry stat(const std::string& name) const;
    // A file below this directory, never through a link; -1 with errno set when it cannot be opened.
    int openFile(const std::string& name, int flags, int mode = 0666) const;
    void rename(const std::string& from, const TreeDir& toDir, const std::string& to, const std::string& shown) const;
    void unlink(const std::string& name, const std::string& shown) const;  // absent is fine
    void sync(const std::string& shown) const;

    // The names directly in this directory.
    std::vector<std::string> names(const std::string& shown) const;
    // Every regular file below this directory, as '/'-joined relative paths; a link or a special
    // file anywhere below is refused with a text naming it under `shown`.
    std::vector<std::string> listFiles(const std::string& shown) const;
    // Every directory below this one (relative paths, parents before children).
    std::vector<std::string> listDirectories(const std::string& shown) const;

    // Removes `name` and everything below it; links are removed, never followed.
    void removeTree(const std::string& name, const std::string& shown) const;

private:
    explicit TreeDir(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Splits a '/'-joined relative path into its segments.
std::vector<std::string> splitPath(const std::string& relative);

[[noreturn]] void failErrno(const std::string& what, const std::string& shown, int err);

}  // namespace moon::resources
