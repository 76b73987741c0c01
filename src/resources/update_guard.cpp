// Boot guard over UpdateStore; each outcome is one log line.
#include "resources/update_guard.h"

#include <exception>

#include "engine/log.h"
#include "resources/update_store.h"

namespace moon::resources {

// Carries a newly switched update set through its first start. atStart settles unfinished work,
// then either rolls back a set still marked Booting or marks a Trial set Booting and notes its
// directory and generation in the shared ClassWide. bootFinished relies on that note, so it does
// nothing unless atStart began a trial in this process. Standard exceptions end in the log instead
// of reaching the caller.
UpdateGuard::ClassWide& UpdateGuard::classwide() {
    static ClassWide c;
    return c;
}

namespace {
void finishHalfDone(UpdateStore& store) {
    // Both flags are taken before recover(), which may move the store on to another phase.
    bool wasSwitching = store.phase() == UpdateStore::Phase::Switching;
    bool wasRollingBack = store.phase() == UpdateStore::Phase::RollingBack;
    store.recover();
    if (wasSwitching) engine::logInfo("UpdateSet>>> finished switching to update set '" + store.setName() + "'");
    if (wasRollingBack) engine::logInfo("UpdateSet>>> finished putting back the scripts before '" + store.setName() + "'");
}
}  // namespace

void UpdateGuard::recover(const std::string& persistentDir) {
    try {
        if (!UpdateStore::present(persistentDir)) return;
        UpdateStore store(persistentDir);
        finishHalfDone(store);
    } catch (const std::exception& e) {
        engine::logError(std::string("UpdateSet>>> ") + e.what());
    }
}

void UpdateGuard::atStart(const std::string& persistentDir) {
    ClassWide& c = classwide();
    // Replacing the whole state also clears the trial flag of an earlier call.
    c = ClassWide{persistentDir};
    try {
        if (!UpdateStore::present(persistentDir)) return;
        UpdateStore store(persistentDir);
        finishHalfDone(store);
        if (store.phase() == UpdateStore::Phase::Booting) {
            std::string name = store.setName();
            store.rollback();
            engine::logWarning("UpdateSet>>> update set '" + name +
                               "' never finished its first start; the previous scripts are back");
        } else if (store.phase() == UpdateStore::Phase::Trial) {
            // Marked before the scripts run: if the process dies during them, the next start finds
            // Booting and rolls back. Should marking throw, trial stays false and bootFinished
            // leaves the store alone.
            store.markBooting();
            c.generation = store.generation();
            c.trial = true;
        }
    } catch (const std::exception& e) {
        engine::logError(std::string("UpdateSet>>> ") + e.what());
    }
}

void UpdateGuard::bootFinished(bool ok) {
    ClassWide& c = classwide();
    if (!c.trial) return;
    // Cleared before the store is opened, so a second call does nothing even when this one fails.
    c.trial = false;
    try {
        UpdateStore store(c.dir);
        // A commit or a rollback made by the scripts during this start decides for itself.
        if (store.phase() != UpdateStore::Phase::Booting || store.generation() != c.generation) return;
        if (ok) {
            store.confirm();
        } else {
            store.rollback();
            engine::logWarning("UpdateSet>>> update set '" + store.setName() +
                               "' failed its first start; the previous scripts are back from the next start");
        }
    } catch (const std::exception& e) {
        engine::logError(std::string("UpdateSet>>> ") + e.what());
    }
}

}  // namespace moon::resources
