// The named steps of an update switch, for crash tests. Each durable step of a commit, a
// recovery, a rollback or a confirmed boot passes a point here, in order.
//
// MOONHOST_UPDATE_TRACE=FILE appends every passing to FILE as "name#count" (the count of
// passings of that name in this process), so a test driver learns every point a run reaches.
// MOONHOST_UPDATE_KILL_AT=name#count makes the process kill itself with SIGKILL at that
// passing, as a power cut or the system's low-memory killer would, leaving the disk as it is.
#pragma once

#include <string_view>

namespace moon::resources {

void updateStep(std::string_view name);

// Forgets the counts and reads the environment again (tests).
void resetUpdateSteps();

}  // namespace moon::resources
