#include "boot/folder_presence.h"

#include <cerrno>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace moon::boot {

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// Nothing at all under that name: not a dangling link, not a file, not an unreadable entry.
bool nothingNamed(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

constexpr uint32_t kChanges = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB | IN_ONLYDIR;

}  // namespace

FolderPresence::~FolderPresence() {
    if (inotify_ >= 0) ::close(inotify_);
}

FolderPresence::FolderPresence(FolderPresence&& other) noexcept
    : parent_(std::move(other.parent_)),
      path_(std::move(other.path_)),
      inotify_(std::exchange(other.inotify_, -1)),
      watch_(std::exchange(other.watch_, -1)),
      knownMissing_(std::exchange(other.knownMissing_, false)),
      unwatchable_(std::exchange(other.unwatchable_, false)) {}

FolderPresence& FolderPresence::operator=(FolderPresence&& other) noexcept {
    if (this != &other) {
        if (inotify_ >= 0) ::close(inotify_);
        parent_ = std::move(other.parent_);
        path_ = std::move(other.path_);
        inotify_ = std::exchange(other.inotify_, -1);
        watch_ = std::exchange(other.watch_, -1);
        knownMissing_ = std::exchange(other.knownMissing_, false);
        unwatchable_ = std::exchange(other.unwatchable_, false);
    }
    return *this;
}

void FolderPresence::drain() {
    alignas(inotify_event) char events[4096];
    for (int i = 0; i < 64; ++i) {  // bounded: a queue refilled as fast as it is read stays watched
        const ssize_t n = ::read(inotify_, events, sizeof events);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
    }
}

bool FolderPresence::quiet() {
    alignas(inotify_event) char events[4096];
    ssize_t n;
    do {
        n = ::read(inotify_, events, sizeof events);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    drain();
    return false;
}

bool FolderPresence::watch() {
    if (inotify_ < 0) inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) return false;
    drain();
    // The parent as the path names it now (a parent replaced since gets a new watch).
    const int w = ::inotify_add_watch(inotify_, parent_.c_str(), kChanges);
    if (watch_ >= 0 && w != watch_) ::inotify_rm_watch(inotify_, watch_);
    watch_ = w;
    return w >= 0;
}

void FolderPresence::unwatch() {
    if (watch_ >= 0) ::inotify_rm_watch(inotify_, watch_);
    watch_ = -1;
}

void FolderPresence::forget() {
    knownMissing_ = false;
    unwatchable_ = false;
}

bool FolderPresence::exists(const std::string& parent, std::string_view name) {
    const size_t nameAt = parent.size() + 1;
    if (parent_ != parent || path_.size() != nameAt + name.size() || path_.compare(nameAt, name.size(), name) != 0) {
        unwatch();
        forget();
        parent_ = parent;
        path_.assign(parent).append(1, '/').append(name);
    }
    if (knownMissing_) {
        if (quiet()) return false;
        knownMissing_ = false;
    }
    if (isFolder(path_)) {
        unwatch();  // nothing to wait for while it is there
        return true;
    }
    if (unwatchable_ || !watch()) {
        unwatchable_ = true;
        return false;
    }
    // A folder made after the look-up above and before the watch began is seen by this one;
    // anything made later is reported by the watch.
    if (!isFolder(path_) && nothingNamed(path_)) {
        knownMissing_ = true;
        return false;
    }
    unwatch();
    if (isFolder(path_)) return true;
    unwatchable_ = true;  // a link to nowhere, or a file of that name: its target is not watched
    return false;
}

}  // namespace moon::boot
