// Phase file and journal written as a new file, synced and renamed over the old one, so each is
// always wholly the old or wholly the new text; every move is repeatable, so a switch or a
// rollback cut short anywhere is finished by running it again.
#include "resources/update_store.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <set>
#include <stdexcept>
#include <unistd.h>

#include <fmt/format.h>

#include "resources/update_steps.h"
#include "resources/update_trash.h"
#include "resources/update_workers.h"

namespace moon::resources {
namespace {

// Replaces live files with a staged set by renaming, keeps the files that were displaced, and can
// put them back. A switch checks its targets and prepares directories, then records the journal,
// then the phase, and only then moves files. The phase on disk decides whether recover runs the
// journal's moves forward, backward or not at all. Directories touched by the moves are synced
// before the next phase is recorded, because that phase says the moves need no repeating. A second
// switch during a trial extends the existing journal, so one rollback undoes both.
constexpr const char* kState = "state";
constexpr const char* kJournal = "journal";
constexpr const char* kPrevious = "previous";
constexpr const char* kStaging = "staging";
constexpr const char* kIncoming = "incoming";
constexpr const char* kJournalHead = "moonhost update journal 1";
constexpr const char* kLive = ":";  // set field of an entry that is already live

// Splits at the last slash: "a/b/c.txt" gives "a/b" and "c.txt". A bare "c.txt" gives an empty
// parent, which Parents resolves to its base directory.
std::pair<std::string, std::string> parentAndLeaf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {"", path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

// Paths are kept one per line: bytes that would break a line or a field are %-escaped.
std::string escape(const std::string& s) {
    // Space is escaped too because it separates the journal's fields, and % because unescape reads
    // it as the start of a pair: "a b%" becomes "a%20b%25".
    std::string out;
    for (unsigned char c : s) {
        if (c <= 0x20 || c == '%' || c == 0x7f) out += fmt::format("%{:02x}", c);
        else out += char(c);
    }
    return out;
}

std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A % counts as an escape only with two characters after it: in "a%20" i is 1 and 1 + 2 <
        // 4 holds, so the pair becomes a space and is skipped. A shorter tail is copied as it
        // stands.
        if (s[i] == '%' && i + 2 < s.size()) {
            out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// A final newline adds no empty last line: "a\nend\n" gives "a" and "end", so readJournal can
// compare the last element with its end marker. Empty lines in between are kept.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

// A missing file reads as empty text, which the constructor takes as no update in progress and
// readJournal refuses as incomplete. Any other failure throws.
std::string readSmallFile(const TreeDir& dir, const std::string& name, const std::string& shown) {
    int fd = dir.openFile(name, O_RDONLY);
    if (fd < 0) {
        if (errno == ENOENT) return {};
        failErrno("Could not read file", shown, errno);
    }
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            failErrno("Could not read file", shown, err);
        }
        if (n == 0) break;
        out.append(buf, size_t(n));
    }
    ::close(fd);
    return out;
}

// Written under a new name, synced, then renamed over `name` and the directory synced.
void replaceFile(const TreeDir& dir, const std::string& name, const std::string& text, const std::string& shown) {
    std::string tmp = name + ".new";
    int fd = dir.openFile(tmp, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) failErrno("Could not write file", shown, errno);
    size_t done = 0;
    // write may accept only part of the text, so the loop goes on from what was taken.
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            failErrno("Could not write file", shown, err);
        }
        done += size_t(n);
    }
    // The contents must reach the disk before the rename does; otherwise a power cut could leave
    // the final name on an unfinished file. The directory sync after the rename then makes the new
    // name itself durable.
    if (fsync(fd) != 0) {
        int err = errno;
        ::close(fd);
        failErrno("Could not sync file", shown, err);
    }
    ::close(fd);
    dir.rename(tmp, dir, name, shown);
    dir.sync(shown);
}

using DirList = std::vector<std::pair<const TreeDir*, std::string>>;

// Each sync waits on the disk: a few workers share the list.
void syncDirs(const DirList& dirs) {
    // Each index has its own slot, so workers record failures without a lock. The first failure in
    // list order is thrown once all the work has been handed back.
    std::vector<std::string> failures(dirs.size());
    runShared(dirs.size(), syncWorkers(), 4, [&](size_t i) {
        try {
            dirs[i].first->sync(dirs[i].second);
        } catch (const std::exception& e) {
            failures[i] = e.what();
        }
    });
    for (const auto& f : failures)
        if (!f.empty()) throw std::runtime_error(f);
}

// Parent directories below one base, opened once each. `all` lists them for syncing after
// moves; `grown` only those in which a directory was made.
class Parents {
public:
    // Keeps a reference to the base, which must outlive this object. DirList likewise holds
    // pointers into dirs_, so a list must not be used after its Parents is gone.
    Parents(const TreeDir& base, std::string shown) : base_(base), shown_(std::move(shown)) {}
    // Empty TreeDir when absent and not created.
    const TreeDir& get(const std::string& parent, bool create) {
        // A cached absence is final only for callers that do not create; with create set the path
        // is opened again and the map entry replaced. References handed out earlier stay valid
        // because std::map does not move its nodes.
        auto it = dirs_.find(parent);
        if (it != dirs_.end() && (it->second.valid() || !create)) return it->second;
        bool made = false;
        auto segs = splitPath(parent);
        TreeDir d = base_.openPath(segs, create, shown_ + "/" + parent, &made);
        // A directory made here is only durable once the directory holding it is synced.
        if (made)
            for (size_t n = 0; n < segs.size(); ++n) {
                // openPath does not say which segment it made, so every holder is noted: for
                // "a/b/c" these are "", "a" and "a/b". Opening them here also puts them in dirs_,
                // so all() covers them as well.
                std::string prefix;
                for (size_t k = 0; k < n; ++k) prefix += (k ? "/" : "") + segs[k];
                get(prefix, false);
                grown_.insert(prefix);
            }
        return dirs_[parent] = std::move(d);
    }
    void all(DirList& out) const {
        for (auto& [rel, d] : dirs_)
            if (d.valid()) out.emplace_back(&d, shown_ + "/" + rel);
    }
    void grown(DirList& out) const {
        for (auto& rel : grown_)
            if (auto it = dirs_.find(rel); it != dirs_.end() && it->second.valid())
                out.emplace_back(&it->second, shown_ + "/" + rel);
    }

private:
    const TreeDir& base_;
    std::string shown_;
    std::map<std::string, TreeDir> dirs_;
    std::set<std::string> grown_;
};

}  // namespace

// These words are the on-disk form of the phase and the constructor matches them when reading, so
// changing one makes existing phase files unreadable.
const char* phaseName(UpdateStore::Phase phase) {
    switch (phase) {
        case UpdateStore::Phase::Switching: return "switching";
        case UpdateStore::Phase::Trial: return "trial";
        case UpdateStore::Phase::Booting: return "booting";
        case UpdateStore::Phase::RollingBack: return "rolling-back";
        case UpdateStore::Phase::None: break;
    }
    return "none";
}

UpdateStore::UpdateStore(const std::string& persistentDir) : dir_(persistentDir) {
    root_ = TreeDir::openRoot(persistentDir, true);
    std::string seg[] = {kFolder};
    folder_ = root_.openPath(seg, true, shown(""));
    std::string text = readSmallFile(folder_, kState, shown(kState));
    if (text.empty()) return;
    auto ls = lines(text);
    std::string word, name;
    unsigned long long gen = 0;
    char wordBuf[32] = {}, nameBuf[256] = {};
    // Two fields are enough because the set name may be empty. The name is read up to the first
    // whitespace and at most 255 characters, so it has to be a single word within that length.
    if (ls.empty() || std::sscanf(ls[0].c_str(), "%31s %llu %255s", wordBuf, &gen, nameBuf) < 2)
        throw std::runtime_error(fmt::format("'{}' is unreadable: {}", shown(kState), text.substr(0, 80)));
    word = wordBuf;
    for (auto p : {Phase::Switching, Phase::Trial, Phase::Booting, Phase::RollingBack})
        if (word == phaseName(p)) phase_ = p;
    // An unknown word stops here instead of passing as None, since recover would then clear the
    // journal and the previous set.
    if (phase_ == Phase::None) throw std::runtime_error(fmt::format("'{}' names no phase: {}", shown(kState), word));
    generation_ = gen;
    setName_ = nameBuf;
}

// Opens without creating, so asking leaves no folder behind.
bool UpdateStore::present(const std::string& persistentDir) {
    if (persistentDir.empty()) return false;
    TreeDir root = TreeDir::openRoot(persistentDir, false);
    return root.valid() && root.stat(kFolder).kind != TreeDir::Kind::None;
}

std::string UpdateStore::shown(const std::string& relative) const {
    std::string base = dir_ + "/" + kFolder;
    return relative.empty() ? base : base + "/" + relative;
}

// The members change only after the file is replaced; if that throws, the object keeps its earlier
// phase.
void UpdateStore::writeState(Phase phase, uint64_t generation, const std::string& name) {
    replaceFile(folder_, kState, fmt::format("{} {} {}\n", phaseName(phase), generation, name), shown(kState));
    phase_ = phase;
    generation_ = generation;
    setName_ = name;
}

// The phase file goes first and its removal is synced before the rest. Cut short after that, the
// next recover finds leftovers without a phase and finishes the clearing; in the other order a
// phase could remain whose journal is gone. The caller passes the step name because confirm,
// rollback and recover share this code.
void UpdateStore::clearRecords(const char* step) {
    folder_.unlink(kState, shown(kState));
    folder_.sync(shown(""));
    phase_ = Phase::None;
    updateStep(step);
    folder_.unlink(kJournal, shown(kJournal));
    discard(folder_, kPrevious, shown(kPrevious));
    folder_.sync(shown(""));
}

void UpdateStore::discard(const TreeDir& from, const std::string& name, const std::string& shownName) {
    if (from.stat(name).kind == TreeDir::Kind::None) return;
    // The clock, the process and a count make a name no earlier process has left behind.
    static unsigned serial = 0;
    std::string seg[] = {kTrashName};
    TreeDir trash = folder_.openPath(seg, true, shown(kTrashName));
    auto now = std::chrono::system_clock::now().time_since_epoch();
    std::string target = fmt::format("{}.{}.{}.{}", name, std::chrono::duration_cast<std::chrono::nanoseconds>(now).count(),
                                     ::getpid(), ++serial);
    // The trash lies inside the same folder, so even a large tree leaves in one rename. Syncing
    // the directory it left is up to the caller.
    from.rename(name, trash, target, shownName);
    emptyTrashSoon(shown(""));
}

// A set that is already gone is no error, so this can be repeated after an interrupted switch.
void UpdateStore::discardStaged(const std::string& set) {
    std::string seg[] = {kStaging};
    TreeDir staging = folder_.openPath(seg, true, shown(kStaging));
    discard(staging, set, shown(std::string(kStaging) + "/" + set));
    staging.sync(shown(kStaging));
}

// The head, a generation line and "end" are the least a journal can hold, hence the minimum of
// three lines. The generation line is not interpreted; entries lie between it and the end marker.
std::vector<UpdateStore::Entry> UpdateStore::readJournal() const {
    std::string text = readSmallFile(folder_, kJournal, shown(kJournal));
    auto ls = lines(text);
    if (ls.size() < 3 || ls[0] != kJournalHead || ls.back() != "end")
        throw std::runtime_error(fmt::format("'{}' is missing or incomplete", shown(kJournal)));
    std::vector<Entry> out;
    for (size_t i = 2; i + 1 < ls.size(); ++i) {
        const std::string& l = ls[i];
        // In "1 setA data/x" the spaces are at 1 and 6, so the set is the 4 characters from 2 and
        // the path starts at 7. An empty line has no second space and is refused before l[0] is
        // looked at.
        size_t s1 = l.find(' '), s2 = s1 == std::string::npos ? s1 : l.find(' ', s1 + 1);
        if (s2 == std::string::npos || (l[0] != '0' && l[0] != '1'))
            throw std::runtime_error(fmt::format("'{}' line {} is unreadable", shown(kJournal), i + 1));
        Entry e;
        e.hadOld = l[0] == '1';
        e.set = l.substr(s1 + 1, s2 - s1 - 1);
        if (e.set == kLive) e.set.clear();
        e.path = unescape(l.substr(s2 + 1));
        out.push_back(std::move(e));
    }
    return out;
}

// Writes one line per entry, such as "1 setA data/a%20b", or "0 : data/x" for a file already live.
// Only the path is escaped, so a set name must hold no whitespace.
void UpdateStore::writeJournal(uint64_t generation, const std::vector<Entry>& entries) {
    std::string text = fmt::format("{}\n{}\n", kJournalHead, generation);
    for (const auto& e : entries)
        text += fmt::format("{} {} {}\n", e.hadOld ? 1 : 0, e.set.empty() ? kLive : e.set, escape(e.path));
    text += "end\n";
    replaceFile(folder_, kJournal, text, shown(kJournal));
}

// Each file takes up to two renames: live to previous, then staged to live. What lies where tells
// how far an earlier run came, so a repeat does only the remaining moves.
void UpdateStore::rollForward(const std::vector<Entry>& entries) {
    std::string staging[] = {kStaging}, previous[] = {kPrevious};
    TreeDir stagingRoot = folder_.openPath(staging, true, shown(kStaging));
    TreeDir previousRoot = folder_.openPath(previous, true, shown(kPrevious));
    Parents live(root_, dir_), prev(previousRoot, shown(kPrevious)), staged(stagingRoot, shown(kStaging));
    for (const auto& e : entries) {
        // Entries made live by an earlier switch stay in the journal only for a rollback.
        if (e.set.empty()) continue;
        auto [parent, leaf] = parentAndLeaf(e.path);
        const TreeDir& from = staged.get(parent.empty() ? e.set : e.set + "/" + parent, false);
        // Gone from staging means moved already: the new file is live.
        if (!from.valid() || from.stat(leaf).kind != TreeDir::Kind::File) continue;
        const TreeDir& to = live.get(parent, true);
        if (e.hadOld) {
            const TreeDir& keep = prev.get(parent, true);
            // An existing copy in previous/ is never replaced. It is either this switch's own
            // backup from a run cut short, or the file of the last started set, while the live one
            // came from a later switch on trial.
            if (keep.stat(leaf).kind == TreeDir::Kind::None && to.stat(leaf).kind == TreeDir::Kind::File) {
                to.rename(leaf, keep, leaf, dir_ + "/" + e.path);
                updateStep("backed-up");
            }
        }
        from.rename(leaf, to, leaf, dir_ + "/" + e.path);
        updateStep("installed");
    }
    DirList touched{{&previousRoot, shown(kPrevious)}};
    live.all(touched);
    prev.all(touched);
    staged.all(touched);
    // The moves must be durable before the caller records Trial, since recover does not repeat
    // them in that phase.
    syncDirs(touched);
    updateStep("switched");
}

// Undoes every journal entry, including those with an empty set. Only files are moved or removed;
// directories made for the update stay.
void UpdateStore::rollBackward(const std::vector<Entry>& entries) {
    std::string previous[] = {kPrevious};
    TreeDir previousRoot = folder_.openPath(previous, true, shown(kPrevious));
    Parents live(root_, dir_), prev(previousRoot, shown(kPrevious));
    for (const auto& e : entries) {
        auto [parent, leaf] = parentAndLeaf(e.path);
        if (e.hadOld) {
            const TreeDir& keep = prev.get(parent, false);
            if (!keep.valid() || keep.stat(leaf).kind != TreeDir::Kind::File) continue;  // back already
            // The rename replaces the update's file in one step, and works as well when the live
            // name is empty because a switch stopped between its two moves.
            keep.rename(leaf, live.get(parent, true), leaf, dir_ + "/" + e.path);
            updateStep("restored");
        } else {
            const TreeDir& to = live.get(parent, false);
            // Nothing was there before the update, so a missing file means it was removed already
            // or never installed.
            if (!to.valid() || to.stat(leaf).kind != TreeDir::Kind::File) continue;
            to.unlink(leaf, dir_ + "/" + e.path);
            updateStep("removed");
        }
    }
    DirList touched;
    live.all(touched);
    prev.all(touched);
    syncDirs(touched);
}

// Once Switching is on disk the switch is only ever completed, never undone here. Trial and
// Booting leave the live tree and its records alone.
void UpdateStore::recover() {
    if (phase_ == Phase::Switching) {
        auto entries = readJournal();
        rollForward(entries);
        writeState(Phase::Trial, generation_, setName_);
        updateStep("trial");
        for (const auto& e : entries)
            if (!e.set.empty()) discardStaged(e.set);
    } else if (phase_ == Phase::RollingBack) {
        rollBackward(readJournal());
        clearRecords("rolled-back");
    } else if (phase_ == Phase::None) {
        // A journal or a previous set without a phase is what a finished rollback or drop
        // left behind when it was cut short.
        if (folder_.stat(kJournal).kind != TreeDir::Kind::None || folder_.stat(kPrevious).kind != TreeDir::Kind::None)
            clearRecords("cleared");
    }
    // This runs in every phase, and switchIn calls recover too, so nothing still needed may be in
    // the incoming folder at that time.
    folder_.removeTree(kIncoming, shown(kIncoming));
    std::string trashSeg[] = {kTrashName};
    TreeDir trash = folder_.openPath(trashSeg, false, shown(kTrashName));
    if (trash.valid() && !trash.names(shown(kTrashName)).empty()) emptyTrashSoon(shown(""));
}

// The staged files have to lie under staging/<name>/<path>, as rollForward looks for them there
// and silently passes over a missing one.
void UpdateStore::switchIn(const std::string& name, const std::vector<std::string>& paths) {
    recover();
    std::vector<Entry> entries;
    if (hasPrevious()) {
        // The previous set stays the last one that started: files an earlier switch made live
        // keep their copies in previous/ and are replaced again without a new copy.
        entries = readJournal();
        // An empty set makes rollForward skip these entries; the loop below names the new set
        // again for paths it replaces.
        for (auto& e : entries) e.set.clear();
    } else {
        discard(folder_, kPrevious, shown(kPrevious));
    }
    std::map<std::string, size_t> index;
    for (size_t i = 0; i < entries.size(); ++i) index[entries[i].path] = i;

    std::string previous[] = {kPrevious};
    TreeDir previousRoot = folder_.openPath(previous, true, shown(kPrevious));
    Parents live(root_, dir_), prev(previousRoot, shown(kPrevious));
    for (const auto& path : paths) {
        auto [parent, leaf] = parentAndLeaf(path);
        // Everything that could refuse happens now, before the switch begins.
        const TreeDir& to = live.get(parent, true);
        TreeDir::Kind kind = to.stat(leaf).kind;
        if (kind == TreeDir::Kind::Directory || kind == TreeDir::Kind::Link || kind == TreeDir::Kind::Other)
            throw std::runtime_error(fmt::format("'{}/{}' is {}; an update replaces files only", dir_, path,
                                                 kind == TreeDir::Kind::Directory ? "a directory"
                                                 : kind == TreeDir::Kind::Link    ? "a link"
                                                                                  : "not a regular file"));
        auto it = index.find(path);
        if (it != index.end()) {
            // hadOld keeps its first value. If switch one added "x" and switch two replaces it
            // during the trial, hadOld stays false although a live "x" exists, so a rollback
            // deletes it. A path listed twice also ends up here.
            entries[it->second].set = name;
        } else {
            Entry e{name, path, kind == TreeDir::Kind::File};
            index[path] = entries.size();
            entries.push_back(std::move(e));
        }
        // The backup directory is made now, so that a failure to create it comes before any file
        // has moved.
        if (entries[index[path]].hadOld) prev.get(parent, true);
    }
    // Directories made above become durable before the journal relies on them; folder_ is listed
    // because previous/ itself may be new.
    DirList grown{{&previousRoot, shown(kPrevious)}, {&folder_, shown("")}};
    live.grown(grown);
    prev.grown(grown);
    syncDirs(grown);
    uint64_t generation = generation_ + 1;
    // The journal precedes the phase, which needs it. Cut between the two, the old phase still
    // holds: from None recover clears the journal, and from Trial a rollback skips new entries
    // that have no copy in previous/ or no live file.
    writeJournal(generation, entries);
    updateStep("journal");
    writeState(Phase::Switching, generation, name);  // the switch is decided here
    updateStep("switching");
    rollForward(entries);
    writeState(Phase::Trial, generation, name);
    updateStep("trial");
    // Staged files may go only after Trial is recorded, because recovery from Switching still
    // takes them from staging.
    discardStaged(name);
    updateStep("staging-cleared");
}

// Does not check the phase, so a set must be on trial when this is called: Booting promises a
// journal that rollback will read.
void UpdateStore::markBooting() {
    writeState(Phase::Booting, generation_, setName_);
    updateStep("booting");
}

void UpdateStore::confirm() {
    if (!hasPrevious()) return;
    clearRecords("confirmed");
}

bool UpdateStore::rollback() {
    if (!hasPrevious()) return false;
    // Read before the phase changes, so an unreadable journal throws while the current phase still
    // stands.
    auto entries = readJournal();
    writeState(Phase::RollingBack, generation_, setName_);
    updateStep("rolling-back");
    rollBackward(entries);
    clearRecords("rolled-back");
    return true;
}

}  // namespace moon::resources
