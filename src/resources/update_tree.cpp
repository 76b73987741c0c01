// TreeDir over openat/mkdirat/renameat/unlinkat with O_NOFOLLOW on every segment.
#include "resources/update_tree.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace moon::resources {
namespace {

// Works on directory trees through open descriptors: a TreeDir owns one directory, and operations
// name entries relative to it, so a path is not resolved again from the top for each step. Paths
// below a root are walked one segment at a time, and a link on the way is an error instead of
// being followed. Listing and deletion build on the same walk and on a snapshot of each
// directory's entries. A missing directory can come back as an empty TreeDir, which callers must
// test for; other failures throw with the path the caller supplied for the message.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::string join(const std::string& a, const std::string& b) { return a.empty() ? b : a + "/" + b; }

// Names in a directory with their kinds, "." and ".." left out.
std::vector<std::pair<std::string, TreeDir::Kind>> entriesOf(int fd, const std::string& shown) {
    // Opening "." gives a separate read position, so every listing starts at the first entry. A
    // descriptor from dup() would share its position with fd, and a second listing could come back
    // empty. closedir closes this one and leaves fd open.
    int dup = openat(fd, ".", kDirFlags);
    if (dup < 0) failErrno("Could not read directory", shown, errno);
    DIR* d = fdopendir(dup);
    if (!d) {
        // Saved because close may change errno.
        int err = errno;
        ::close(dup);
        failErrno("Could not read directory", shown, err);
    }
    std::vector<std::pair<std::string, TreeDir::Kind>> out;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
        TreeDir::Kind k = S_ISREG(st.st_mode)   ? TreeDir::Kind::File
                          : S_ISDIR(st.st_mode) ? TreeDir::Kind::Directory
                          : S_ISLNK(st.st_mode) ? TreeDir::Kind::Link
                                                : TreeDir::Kind::Other;
        out.emplace_back(std::move(name), k);
    }
    closedir(d);
    return out;
}

}  // namespace

// Always throws; callers rely on it not returning and have no code for going on after a failure.
void failErrno(const std::string& what, const std::string& shown, int err) {
    throw std::runtime_error(fmt::format("{} '{}': {}", what, shown, std::strerror(err)));
}

// Empty segments are dropped: "a//b/" gives "a" and "b", and "" gives none, which openPath takes
// as the directory itself.
std::vector<std::string> splitPath(const std::string& relative) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos <= relative.size()) {
        size_t end = relative.find('/', pos);
        if (end == std::string::npos) end = relative.size();
        if (end > pos) out.push_back(relative.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

TreeDir::~TreeDir() {
    if (fd_ >= 0) ::close(fd_);
}

// Closes the descriptor held so far and empties the source, so each descriptor has one owner and
// is closed once. openPath relies on this to let go of a parent as it steps down.
TreeDir& TreeDir::operator=(TreeDir&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

TreeDir TreeDir::openRoot(const std::string& path, bool create) {
    if (create) {
        std::error_code ec;
        std::filesystem::create_directories(path, ec);
        if (ec) failErrno("Could not create directory", path, ec.value());
    }
    // Unlike kDirFlags this has no O_NOFOLLOW: the root path may itself be a link, and links are
    // refused only below it.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT && !create) return TreeDir();
        failErrno("Could not open directory", path, errno);
    }
    return TreeDir(fd);
}

// With no segments this returns a second, independent handle on the same directory. Without
// create, a missing segment gives an empty TreeDir. madeAny is only ever set to true, so the
// caller must start it at false.
TreeDir TreeDir::openPath(std::span<const std::string> segments, bool create, const std::string& shown,
                          bool* madeAny) const {
    int fd = openat(fd_, ".", kDirFlags);
    if (fd < 0) failErrno("Could not open directory", shown, errno);
    TreeDir cur(fd);
    for (const auto& seg : segments) {
        int next = openat(cur.fd_, seg.c_str(), kDirFlags);
        if (next < 0 && errno == ENOENT) {
            if (!create) return TreeDir();
            // EEXIST means another process or thread made the name meanwhile; the second openat
            // then decides whether it is a usable directory.
            if (mkdirat(cur.fd_, seg.c_str(), 0777) != 0 && errno != EEXIST)
                failErrno("Could not create directory", shown, errno);
            if (madeAny) *madeAny = true;
            next = openat(cur.fd_, seg.c_str(), kDirFlags);
        }
        if (next < 0) {
            // O_NOFOLLOW on a link gives ELOOP, O_DIRECTORY on a file ENOTDIR: say which.
            if (errno == ELOOP || errno == ENOTDIR) {
                // With both flags set a link can also be reported as ENOTDIR, so the entry's kind
                // is looked up instead of trusting errno.
                Entry e = cur.stat(seg);
                if (e.kind == Kind::Link)
                    throw std::runtime_error(fmt::format("'{}' passes through a link ('{}'), which is not followed", shown, seg));
                throw std::runtime_error(fmt::format("'{}' passes through '{}', which is not a directory", shown, seg));
            }
            failErrno("Could not open directory", shown, errno);
        }
        cur = TreeDir(next);
    }
    return cur;
}

// Describes a link itself, not its target. Any failure, not only a missing name, returns a default
// Entry.
TreeDir::Entry TreeDir::stat(const std::string& name) const {
    struct stat st {};
    if (fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
    Entry e;
    e.size = uint64_t(st.st_size);
    e.kind = S_ISREG(st.st_mode)   ? Kind::File
             : S_ISDIR(st.st_mode) ? Kind::Directory
             : S_ISLNK(st.st_mode) ? Kind::Link
                                   : Kind::Other;
    return e;
}

// Returns a raw descriptor the caller must close, or -1 with errno left for the caller to judge. A
// link as the last name is refused, and mode matters only when a file is created.
int TreeDir::openFile(const std::string& name, int flags, int mode) const {
    return openat(fd_, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

// An existing file at the target is replaced in one step. Both directories must be on the same
// filesystem, or renameat fails.
void TreeDir::rename(const std::string& from, const TreeDir& toDir, const std::string& to,
                     const std::string& shown) const {
    if (renameat(fd_, from.c_str(), toDir.fd_, to.c_str()) != 0) failErrno("Could not move file", shown, errno);
}

// A name already gone counts as deleted, so an interrupted deletion can be repeated. Directories
// are not removed by this call.
void TreeDir::unlink(const std::string& name, const std::string& shown) const {
    if (unlinkat(fd_, name.c_str(), 0) != 0 && errno != ENOENT) failErrno("Could not delete file", shown, errno);
}

void TreeDir::sync(const std::string& shown) const {
    // EINVAL is how fsync reports that a descriptor does not support syncing, so it is tolerated;
    // real write errors still throw.
    if (fsync(fd_) != 0 && errno != EINVAL) failErrno("Could not sync directory", shown, errno);
}

std::vector<std::string> TreeDir::names(const std::string& shown) const {
    std::vector<std::string> out;
    for (auto& e : entriesOf(fd_, shown)) out.push_back(std::move(e.first));
    return out;
}

// Returns file paths relative to this directory, in no fixed order. A link or special file
// anywhere below makes the whole listing throw.
std::vector<std::string> TreeDir::listFiles(const std::string& shown) const {
    std::vector<std::string> out;
    struct Pending {
        TreeDir dir;
        std::string rel;
    };
    std::vector<Pending> stack;
    stack.push_back({openPath({}, false, shown), ""});
    while (!stack.empty()) {
        // Taken off the stack before its children are pushed, since a push may reallocate the
        // vector.
        Pending p = std::move(stack.back());
        stack.pop_back();
        for (auto& [name, kind] : entriesOf(p.dir.fd_, shown)) {
            std::string rel = join(p.rel, name);
            if (kind == Kind::File) {
                out.push_back(rel);
            } else if (kind == Kind::Directory) {
                std::string seg[] = {name};
                stack.push_back({p.dir.openPath(seg, false, join(shown, rel)), rel});
            } else {
                throw std::runtime_error(fmt::format("'{}' is {}, which an update may not hold", join(shown, rel),
                                                     kind == Kind::Link ? "a link" : "not a regular file"));
            }
        }
    }
    return out;
}

// Lists a directory before the ones inside it, such as "a" before "a/b". Links and files are
// passed over without an error, unlike in listFiles.
std::vector<std::string> TreeDir::listDirectories(const std::string& shown) const {
    std::vector<std::string> out;
    struct Pending {
        TreeDir dir;
        std::string rel;
    };
    std::vector<Pending> queue;
    queue.push_back({openPath({}, false, shown), ""});
    // Indexing is needed because push_back may move the queue's elements while one of them is
    // being worked on.
    for (size_t i = 0; i < queue.size(); ++i) {
        for (auto& [name, kind] : entriesOf(queue[i].dir.fd_, shown)) {
            if (kind != Kind::Directory) continue;
            std::string rel = join(queue[i].rel, name);
            std::string seg[] = {name};
            TreeDir sub = queue[i].dir.openPath(seg, false, join(shown, rel));
            out.push_back(rel);
            queue.push_back({std::move(sub), rel});
        }
    }
    return out;
}

// Deletes children first, as AT_REMOVEDIR takes only an empty directory. A link is deleted itself
// and its target left alone. Names that vanish meanwhile are no error, so a deletion cut short can
// be run again.
void TreeDir::removeTree(const std::string& name, const std::string& shown) const {
    Entry e = stat(name);
    if (e.kind == Kind::None) return;
    if (e.kind != Kind::Directory) {
        unlink(name, shown);
        return;
    }
    std::string seg[] = {name};
    TreeDir sub = openPath(seg, false, shown);
    if (sub.valid()) {
        for (auto& [child, kind] : entriesOf(sub.fd_, shown)) {
            if (kind == Kind::Directory) sub.removeTree(child, shown + "/" + child);
            else sub.unlink(child, shown + "/" + child);
        }
    }
    if (unlinkat(fd_, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        failErrno("Could not delete directory", shown, errno);
}

}  // namespace moon::resources
