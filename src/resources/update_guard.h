// The boot guard of updates: before any script is read it finishes a half-done switch or
// rollback and starts the trial of a newly committed set; after the bootstrap it keeps the new
// set (the bootstrap returned) or puts the previous one back (it raised). See update_set.h.
#pragma once

#include <string>

namespace moon::resources {

class UpdateGuard {
public:
    // Never raises: a failure is logged and the start goes on with the tree as it is.
    static void atStart(const std::string& persistentDir);
    // Only the first part of atStart (finishing a half-done switch or rollback), for tools that
    // read the persistent tree before the boot does; atStart does it again at no cost.
    static void recover(const std::string& persistentDir);
    static void bootFinished(bool ok);

    // Which trial this process runs (tests reset it).
    struct ClassWide {
        std::string dir;
        unsigned long long generation = 0;
        bool trial = false;
    };
    static ClassWide& classwide();
};

}  // namespace moon::resources
