// UpdateSet: a set of new files for the persistent tree, staged apart from the live files and
// made live whole or not at all; the previous files are kept until the new set has started once.
//
// ---- Using it ------------------------------------------------------------------------------
//
//   UpdateSet set("hotfix-42");                       // scripts: UpdateSet.New("hotfix-42")
//   set.stage("src/Lua/game/Greeting.lua", bytes);    // paths relative to the persistent dir
//   set.stageFile("src/Lua/big.lua", downloadedPath);
//   set.commit("<sha256 hex> 58 src/Lua/game/Greeting.lua\n<md5 hex> 9000 src/Lua/big.lua\n");
//
// The manifest (resources/update_manifest.h) lists every staged file with its size and digest.
// The live tree keeps the layout the script locator reads (src/Lua/..., src/Vellum/Lua/...):
// files are moved into place, nothing is read through an indirection.
//
// ---- On disk -------------------------------------------------------------------------------
//
// Below the persistent directory P, in P/.update-sets/ (a path no update may name):
//   staging/NAME/PATH   files staged by UpdateSet(NAME), at their live relative PATH
//   incoming/           a file being staged, renamed into staging/ once complete
//   journal             the entries of the last switch: "<had-old> <set or ':'> <path>" lines
//   previous/PATH       the live files that switch replaced, while the previous set is kept
//   trash/              folders no longer needed (a dropped previous set, an emptied staging
//                       folder), moved here in one rename and deleted by a background thread
//   state               "<phase> <generation> <set>", absent when nothing is in progress and no
//                       previous set is kept
// The journal and the state are each written to a ".new" file, synced, and renamed over the
// old one, then the folder is synced: a crash leaves either the old or the new text.
//
// ---- The switch (commit) -------------------------------------------------------------------
//   1. verify: every staged file against the manifest (missing, extra, size, digest); sync each
//      file and every staging folder; check the free space. Any refusal stops here.
//   2. prepare: create the live and previous/ parent folders; refuse live paths that are
//      folders or links or lie below a link. Nothing live has changed yet.
//   3. journal: write the journal (one entry per file, whether a live file was there).
//   4. state "switching": THE SWITCH IS DECIDED HERE. A crash before leaves the old tree (the
//      staged files stay staged); a crash after is finished by the next start (step 5 again).
//   5. move: per entry, the live file to previous/PATH (unless already there), then the staged
//      file to the live PATH (unless already moved: gone from staging). Every move is a rename
//      inside one file system, and each step checks what is already done, so running step 5
//      again after a crash anywhere in it completes it. Then the folders touched are synced.
//   6. state "trial": the new set is live; the previous set is kept.
//   7. the staging folder of the set (folders only by now) goes to the trash.
// A commit while a previous set is kept (the last commit has not started yet) adds to that
// switch: the previous set stays the one that last started.
//
// ---- The boot guard (UpdateGuard, resources/update_guard.h) --------------------------------
// Before any script is read: "switching" is finished (steps 5-7), "rolling-back" is finished;
// "trial" becomes "booting" for this start; "booting" found at start means the last start of
// the new set died before its bootstrap returned, and the previous set is put back. When the
// bootstrap returns, "booting" is dropped with previous/ (the new set stays); when it raises,
// the previous set is put back.
//
// ---- Rollback -------------------------------------------------------------------------------
//   state "rolling-back", then per entry: previous/PATH back to PATH, or PATH removed when the
//   set added it (each repeatable); folders synced; state removed; journal removed, previous/
//   to the trash.
//
// Crash tests: every step above passes a named point (resources/update_steps.h).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace moon::resources {

class UpdateSet {
public:
    // Free space kept beyond what an update needs.
    static constexpr uint64_t kSpaceMargin = 4ull << 20;

    // A set staged in the engine's persistent directory. Names are 1 to 64 letters, digits,
    // '.', '_' or '-' (not "." or ".."); the same name reaches the same staged files.
    explicit UpdateSet(const std::string& name);
    UpdateSet(const std::string& name, const std::string& persistentDir);

    const std::string& name() const { return name_; }

    // Writes one staged file. The path is checked by the archive sanitizer (no root, nothing
    // above the persistent directory, never the update folder); folders are opened without
    // following links. Refused before writing when the file would not fit.
    void stage(const std::string& relativePath, std::span<const uint8_t> bytes);
    void stageFile(const std::string& relativePath, const std::string& sourcePath);

    // Verifies, syncs and switches the staged set live (the protocol above). A refusal names the
    // file and changes nothing live.
    void commit(const std::string& manifest);

    // Removes the staged files.
    void abort();

    // Whether a previous set is kept, and putting it back (false when none is kept).
    static bool previous();
    static bool rollback();
    static bool previous(const std::string& persistentDir);
    static bool rollback(const std::string& persistentDir);

    // Class-wide: the free-space query (tests replace it; empty means the file system's).
    struct ClassWide {
        std::function<uint64_t(const std::string& dir)> freeSpace;
    };
    static ClassWide& classwide();

private:
    std::string stagedShown(const std::string& relative) const;
    void checkSpace(uint64_t needed, const std::string& what) const;
    void stageFrom(const std::string& relativePath, uint64_t size,
                   const std::function<void(int fd, const std::string& shown)>& write);

    std::string name_;
    std::string dir_;
};

}  // namespace moon::resources
