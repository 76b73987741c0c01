// The update records of one persistent directory (phase file, journal, previous set) and the
// moves between the live tree, the staged sets and the previous set. The protocol is described
// at the top of resources/update_set.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "resources/update_tree.h"

namespace moon::resources {

class UpdateStore {
public:
    enum class Phase { None, Switching, Trial, Booting, RollingBack };
    struct Entry {
        std::string set;  // the staged set the file comes from; empty once it is live
        std::string path;
        bool hadOld = false;  // a live file was there before; its copy sits in previous/
    };

    static constexpr const char* kFolder = ".update-sets";

    // Opens (creating) the folder and reads the phase.
    explicit UpdateStore(const std::string& persistentDir);
    // Whether the folder exists: a directory that never had an update has nothing to recover.
    static bool present(const std::string& persistentDir);

    Phase phase() const { return phase_; }
    uint64_t generation() const { return generation_; }
    const std::string& setName() const { return setName_; }  // the set the phase is about
    bool hasPrevious() const { return phase_ == Phase::Trial || phase_ == Phase::Booting; }

    const TreeDir& root() const { return root_; }
    const TreeDir& folder() const { return folder_; }
    std::string shown(const std::string& relative) const;  // a path for failure texts

    // Completes a half-done switch or rollback; clears leftovers when nothing is in progress.
    void recover();
    // Makes the staged set `name` (its files `paths`, already verified and synced) live. Refuses
    // before the switch begins when a live path is a directory or a link, or lies below one.
    void switchIn(const std::string& name, const std::vector<std::string>& paths);
    void markBooting();
    // Drops the previous set: the live tree stays as it is.
    void confirm();
    // Puts the previous set back; false when none is kept.
    bool rollback();
    // Drops the staged files of a set.
    void discardStaged(const std::string& set);

private:
    // Moves `name` out of `from` into the trash in one rename; the trash is emptied later.
    void discard(const TreeDir& from, const std::string& name, const std::string& shownName);
    void writeState(Phase phase, uint64_t generation, const std::string& name);
    void clearRecords(const char* step);
    std::vector<Entry> readJournal() const;
    void writeJournal(uint64_t generation, const std::vector<Entry>& entries);
    void rollForward(const std::vector<Entry>& entries);
    void rollBackward(const std::vector<Entry>& entries);

    std::string dir_;
    TreeDir root_, folder_;
    Phase phase_ = Phase::None;
    uint64_t generation_ = 0;
    std::string setName_;
};

const char* phaseName(UpdateStore::Phase phase);

}  // namespace moon::resources
