// Whether a folder exists, answered without a file-system look-up while it is known to be
// missing. Once it is found missing, an inotify watch on its parent reports any change there
// (an entry made or moved in, the parent removed, moved or its rights changed); until one is
// reported the answer stands, and after one the folder is looked up again. So a folder made at
// any time, by any thread or process, is seen by the next question, as with a look-up each time.
// Where no watch can be had, every question is a look-up.
//
// The inotify descriptor lives as long as the object: closing one waits for the kernel to retire
// its watches (hundreds of microseconds), so watches are moved, never the descriptor closed.
#pragma once

#include <string>
#include <string_view>

namespace moon::boot {

// Whether path is a folder (symbolic links followed): one look-up.
bool isFolder(const std::string& path);

class FolderPresence {
public:
    FolderPresence() = default;
    ~FolderPresence();
    FolderPresence(FolderPresence&& other) noexcept;
    FolderPresence& operator=(FolderPresence&& other) noexcept;
    FolderPresence(const FolderPresence&) = delete;
    FolderPresence& operator=(const FolderPresence&) = delete;

    // Whether parent + "/" + name is a folder (symbolic links followed).
    bool exists(const std::string& parent, std::string_view name);
    // The next question looks the folder up again, whatever the watch says.
    void forget();

private:
    bool watch();      // an empty queue and a watch on the parent as it is now
    void unwatch();
    bool quiet();      // no change reported since the watch began; a change empties the queue
    void drain();

    std::string parent_, path_;
    int inotify_ = -1;  // made on the first watch
    int watch_ = -1;    // the parent's watch, while the folder is missing
    bool knownMissing_ = false;
    bool unwatchable_ = false;  // no watch for this folder: a look-up each time
};

}  // namespace moon::boot
