// Folders an update no longer needs (a previous set, an emptied staging folder) are renamed
// into the trash folder in one step and deleted there by a background thread, so neither a
// commit nor the first start of a new set waits for thousands of deletions. Whatever a process
// leaves in the trash is deleted the next time the trash is emptied.
#pragma once

#include <string>

namespace moon::resources {

inline constexpr const char* kTrashName = "trash";

// Starts (or asks the running worker to repeat) deleting the folder kTrashName in `folder`.
void emptyTrashSoon(const std::string& folder);

// Waits until no worker is deleting (tests, and callers that want the space back now).
void waitForTrash();

}  // namespace moon::resources
