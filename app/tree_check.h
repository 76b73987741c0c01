// The start-up check of a script tree: before the runtime starts, the binding layer's
// library and every module the bootstrap requires must be found by the runtime's own read
// hook (persistent copies first). Each missing one is one line naming the module, where it
// was looked for and the fix; the run goes on either way.
#pragma once

#include <string>
#include <vector>

namespace moon::app {

// Uses the engine's current persistent and streaming directories.
std::vector<std::string> checkScriptTree();

}  // namespace moon::app
