// Staging, verification against the manifest and the hand-over to the store's switch.
#include "resources/update_set.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "engine/application.h"
#include "resources/path_sanitizer.h"
#include "resources/update_manifest.h"
#include "resources/update_steps.h"
#include "resources/update_store.h"
#include "resources/update_tree.h"
#include "resources/update_workers.h"

namespace moon::resources {
namespace {

// Stages files for a named update set and, on commit, checks them against a manifest before the
// store switches them in. Both stage methods go through stageFrom, which writes a temporary file
// and renames it into the set's staging folder. commit settles unfinished store work, compares the
// two file lists, hashes and syncs the files, syncs their folders and only then calls switchIn. A
// set object holds just a name and a directory; the staged files live on disk, so a later object
// with the same name and directory can commit them.
constexpr const char* kStaging = "staging";
constexpr const char* kIncoming = "incoming";

// '/' is not in the accepted alphabet, so a valid name is a single path segment; "." and ".."
// would pass the character test and are refused by hand.
bool validName(const std::string& n) {
    if (n.empty() || n.size() > 64 || n == "." || n == "..") return false;
    return std::all_of(n.begin(), n.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-';
    });
}

std::string mib(uint64_t bytes) { return fmt::format("{:.1f} MiB", double(bytes) / double(1 << 20)); }

// One write may take fewer bytes than asked, so the loop goes on from where it stopped; an
// interrupted call is simply repeated.
void writeAll(int fd, const uint8_t* data, size_t size, const std::string& shown) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failErrno("Could not write file", shown, errno);
        data += n;
        size -= size_t(n);
    }
}

struct Checked {
    std::string problem;  // empty when the file matches
};

// Opens, measures, hashes and syncs one staged file.
Checked checkOne(const TreeDir& staging, const std::string& set, const ManifestEntry& want, const std::string& shown) {
    // The file name is split off so that the folders are opened first and the file is then opened
    // relative to the last of them. The false passed to openPath means a missing folder is not
    // created here.
    auto segs = splitPath(set + "/" + want.path);
    std::string leaf = segs.back();
    segs.pop_back();
    TreeDir parent = staging.openPath(segs, false, shown);
    int fd = parent.valid() ? parent.openFile(leaf, O_RDONLY) : -1;
    if (fd < 0) return {fmt::format("'{}' could not be opened: {}", want.path, std::strerror(errno))};
    struct stat st {};
    Checked out;
    if (fstat(fd, &st) != 0) {
        // The size is compared before hashing, so a file of the wrong length is refused without
        // being read.
        out.problem = fmt::format("'{}' could not be read: {}", want.path, std::strerror(errno));
    } else if (uint64_t(st.st_size) != want.size) {
        out.problem = fmt::format("'{}' has {} bytes, the manifest says {}", want.path, st.st_size, want.size);
    } else {
        // A digest that cannot be computed becomes this file's problem text, so the descriptor is
        // still closed and the other files are still checked.
        try {
            std::string got = digestFile(fd, want.kind, shown);
            if (got != want.digest)
                out.problem = fmt::format("'{}' has {} {}, the manifest says {}", want.path, digestName(want.kind), got,
                                          want.digest);
            else if (fsync(fd) != 0)
                out.problem = fmt::format("'{}' could not be synced: {}", want.path, std::strerror(errno));
        } catch (const std::exception& e) {
            out.problem = e.what();
        }
    }
    ::close(fd);
    return out;
}

// Each file's sync waits on the disk: a few workers share the list.
std::vector<Checked> checkAll(const TreeDir& staging, const std::string& set, const std::vector<ManifestEntry>& files,
                              const std::string& shownBase) {
    // One slot per file, sized up front: workers write to different elements and need no lock, and
    // the problems come out in manifest order whichever worker finishes first.
    std::vector<Checked> results(files.size());
    runShared(files.size(), syncWorkers(), 16, [&](size_t i) {
        results[i] = checkOne(staging, set, files[i], shownBase + "/" + files[i].path);
    });
    return results;
}

std::string joinProblems(const std::vector<std::string>& problems) {
    std::string out;
    // At most ten problems are spelled out: 13 give ten of them and "; and 3 more".
    size_t shownCount = std::min<size_t>(problems.size(), 10);
    for (size_t i = 0; i < shownCount; ++i) out += (i ? "; " : "") + problems[i];
    if (problems.size() > shownCount) out += fmt::format("; and {} more", problems.size() - shownCount);
    return out;
}

}  // namespace

UpdateSet::ClassWide& UpdateSet::classwide() {
    static ClassWide c;
    return c;
}

UpdateSet::UpdateSet(const std::string& name) : UpdateSet(name, engine::Application::persistentDataPath()) {}

UpdateSet::UpdateSet(const std::string& name, const std::string& persistentDir) : name_(name), dir_(persistentDir) {
    if (!validName(name))
        throw std::invalid_argument(
            fmt::format("UpdateSet name '{}' must be 1 to 64 letters, digits, '.', '_' or '-'", name));
    if (dir_.empty()) throw std::runtime_error("UpdateSet: there is no persistent directory");
}

// Builds text for messages only; the folders themselves are opened through the store. An empty
// relative path gives the set's own staging folder.
std::string UpdateSet::stagedShown(const std::string& relative) const {
    std::string base = fmt::format("{}/{}/{}/{}", dir_, UpdateStore::kFolder, kStaging, name_);
    return relative.empty() ? base : base + "/" + relative;
}

void UpdateSet::checkSpace(uint64_t needed, const std::string& what) const {
    uint64_t free = 0;
    // A replaced query answers instead of the file system, which lets a test simulate a full disk.
    if (classwide().freeSpace) {
        free = classwide().freeSpace(dir_);
    } else {
        struct statvfs vs {};
        if (statvfs(dir_.c_str(), &vs) != 0) failErrno("Could not query free space of", dir_, errno);
        // f_bavail counts the blocks open to unprivileged processes, in units of f_frsize.
        free = uint64_t(vs.f_bavail) * uint64_t(vs.f_frsize);
    }
    // The margin is 4 MiB, so staging 1 MiB needs at least 5 MiB free; exactly that much passes.
    if (free < needed + kSpaceMargin)
        throw std::runtime_error(fmt::format("UpdateSet '{}': not enough free space for {}: {} needed plus {} kept free, "
                                             "{} free on '{}'",
                                             name_, what, mib(needed), mib(kSpaceMargin), mib(free), dir_));
}

void UpdateSet::stageFrom(const std::string& relativePath, uint64_t size,
                          const std::function<void(int, const std::string&)>& write) {
    EntryPath p = sanitizeEntryName(relativePath);
    if (p.refused()) throw std::runtime_error(fmt::format("UpdateSet '{}': {}", name_, p.refusal));
    if (p.directory)
        throw std::runtime_error(fmt::format("UpdateSet '{}': '{}' names a folder, not a file", name_, relativePath));
    // Tests the sanitized first segment, so a spelling such as "./" before the folder name does
    // not get past it.
    if (p.segments.front() == UpdateStore::kFolder)
        throw std::runtime_error(
            fmt::format("UpdateSet '{}': '{}' lies in the update folder, which no update may write", name_, relativePath));
    std::string rel = p.relative();
    std::string shown = stagedShown(rel);
    // Runs before any folder is created or file opened, so a refusal here leaves the disk
    // untouched.
    checkSpace(size, "'" + rel + "'");

    UpdateStore store(dir_);
    std::string path[] = {kStaging, name_};
    TreeDir set = store.folder().openPath(path, true, shown);
    std::vector<std::string> parentSegs(p.segments.begin(), p.segments.end() - 1);
    TreeDir parent = set.openPath(parentSegs, true, shown);
    // A file cannot be renamed over a folder; checking now gives a clear message before any data
    // is written.
    if (parent.stat(p.segments.back()).kind == TreeDir::Kind::Directory)
        throw std::runtime_error(fmt::format("UpdateSet '{}': '{}' is already staged as a folder", name_, rel));

    // Written under incoming/ and renamed in whole: a staged name never holds half a file, and
    // a link or a second name planted in staging/ is replaced, never written through.
    std::string incomingSeg[] = {kIncoming};
    TreeDir incoming = store.folder().openPath(incomingSeg, true, shown);
    // The process id keeps two processes staging the same set from writing into one temporary
    // file.
    std::string tmp = name_ + "." + std::to_string(::getpid());
    int fd = incoming.openFile(tmp, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) failErrno("Could not write file", shown, errno);
    // When the writer throws, the temporary file is removed and the exception passes on; a file
    // staged earlier at this path stays as it was, since the rename has not happened.
    try {
        write(fd, shown);
    } catch (...) {
        ::close(fd);
        incoming.unlink(tmp, shown);
        throw;
    }
#ifdef SYNC_FILE_RANGE_WRITE
    // Start writing the data out now: the commit's sync then mostly finds it on disk already.
    (void)sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    // A delayed write error may only show up at close, so the result is checked before the rename
    // gives the file its staged name.
    if (::close(fd) != 0) failErrno("Could not write file", shown, errno);
    incoming.rename(tmp, parent, p.segments.back(), shown);
}

void UpdateSet::stage(const std::string& relativePath, std::span<const uint8_t> bytes) {
    stageFrom(relativePath, bytes.size(),
              [&](int fd, const std::string& shown) { writeAll(fd, bytes.data(), bytes.size(), shown); });
}

void UpdateSet::stageFile(const std::string& relativePath, const std::string& sourcePath) {
    int src = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (src < 0) failErrno("Could not open file", sourcePath, errno);
    struct stat st {};
    // Only a regular file has a size that the space check can use; a folder or a pipe is turned
    // away here.
    if (fstat(src, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(src);
        throw std::runtime_error(fmt::format("Could not find file '{}'.", sourcePath));
    }
    try {
        // The measured size serves the space check alone: copying goes on to the end of the
        // source, 1 MiB at a time, so a large file is never held in memory whole.
        stageFrom(relativePath, uint64_t(st.st_size), [&](int fd, const std::string& shown) {
            std::vector<uint8_t> buf(1 << 20);
            for (;;) {
                ssize_t n = ::read(src, buf.data(), buf.size());
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) failErrno("Could not read file", sourcePath, errno);
                if (n == 0) break;
                writeAll(fd, buf.data(), size_t(n), shown);
            }
        });
    } catch (...) {
        ::close(src);
        throw;
    }
    ::close(src);
}

// Checks run from cheap to costly: manifest syntax, the two lists of names, free space, then
// reading each file. Problems of one stage are gathered and reported together, and a later stage
// starts only when the earlier ones found none. A failed check leaves the staged files in place,
// so the caller can stage a correction and commit again.
void UpdateSet::commit(const std::string& manifest) {
    auto refuse = [&](const std::string& why) {
        return std::runtime_error(fmt::format("UpdateSet '{}': commit refused: {}", name_, why));
    };
    std::vector<ManifestEntry> wanted;
    try {
        wanted = parseManifest(manifest);
    } catch (const std::exception& e) {
        throw refuse(e.what());
    }
    UpdateStore store(dir_);
    // An interrupted switch may still have to move files out of staging, so it is finished before
    // the staged files are listed.
    store.recover();
    std::string stagingSeg[] = {kStaging};
    TreeDir staging = store.folder().openPath(stagingSeg, true, store.shown(kStaging));
    std::string setSeg[] = {name_};
    // Opened without creating it: when the set was never staged, the handle is invalid, the list
    // stays empty and every manifest entry is reported as not staged.
    TreeDir set = staging.openPath(setSeg, false, stagedShown(""));
    std::vector<std::string> staged;
    if (set.valid()) {
        try {
            staged = set.listFiles(stagedShown(""));
        } catch (const std::exception& e) {
            throw refuse(e.what());
        }
    }
    // The binary search below needs sorted names.
    std::sort(staged.begin(), staged.end());
    if (staged.empty() && wanted.empty()) throw refuse("nothing is staged");

    std::vector<std::string> problems;
    std::map<std::string, const ManifestEntry*> byPath;
    // The pointers refer into wanted, which must not grow or be reordered while the map is in use.
    for (const auto& w : wanted) byPath[w.path] = &w;
    // Names are compared in both directions. Once both loops find nothing, the staged files and
    // the manifest list exactly the same paths, so hashing can go by the manifest alone.
    for (const auto& s : staged)
        if (!byPath.count(s)) problems.push_back(fmt::format("'{}' is staged but not in the manifest", s));
    for (const auto& w : wanted)
        if (!std::binary_search(staged.begin(), staged.end(), w.path))
            problems.push_back(fmt::format("'{}' is in the manifest but was not staged", w.path));
    if (!problems.empty()) throw refuse(joinProblems(problems));

    uint64_t total = 0;
    for (const auto& w : wanted) total += w.size;
    checkSpace(total, fmt::format("{} files", wanted.size()));

    auto results = checkAll(staging, name_, wanted, stagedShown(""));
    for (const auto& r : results)
        if (!r.problem.empty()) problems.push_back(r.problem);
    if (!problems.empty()) throw refuse(joinProblems(problems));
    // The staged folders hold the names just synced; they must be on disk before the switch.
    std::vector<std::string> folders = set.listDirectories(stagedShown(""));
    // The empty entry stands for the set folder itself, added to the folders listed below it.
    folders.insert(folders.begin(), "");
    std::vector<std::string> failures(folders.size());
    runShared(folders.size(), syncWorkers(), 4, [&](size_t i) {
        // Each worker keeps its error as text in its own slot; the calling thread throws after all
        // folders have been tried.
        try {
            set.openPath(splitPath(folders[i]), false, stagedShown(folders[i])).sync(stagedShown(folders[i]));
        } catch (const std::exception& e) {
            failures[i] = e.what();
        }
    });
    // Only the first failed folder is reported, and as a plain error rather than a refusal, since
    // the files did match the manifest.
    for (const auto& f : failures)
        if (!f.empty()) throw std::runtime_error(f);
    updateStep("verified");

    std::vector<std::string> paths;
    for (const auto& w : wanted) paths.push_back(w.path);
    // From here the store owns the change; everything before this call worked on staging only,
    // apart from the recovery at the top.
    store.switchIn(name_, paths);
}

void UpdateSet::abort() {
    UpdateStore(dir_).discardStaged(name_);
}

bool UpdateSet::previous() { return previous(engine::Application::persistentDataPath()); }
bool UpdateSet::rollback() { return rollback(engine::Application::persistentDataPath()); }

bool UpdateSet::previous(const std::string& persistentDir) {
    // Presence is tested first, so merely asking does not open a store where none exists.
    return UpdateStore::present(persistentDir) && UpdateStore(persistentDir).hasPrevious();
}

bool UpdateSet::rollback(const std::string& persistentDir) {
    if (!UpdateStore::present(persistentDir)) return false;
    UpdateStore store(persistentDir);
    // A half-done switch or rollback is settled first, so the rollback starts from a finished
    // state.
    store.recover();
    return store.rollback();
}

}  // namespace moon::resources
