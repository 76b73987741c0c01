// The registry's bad-input probe: calls every registered function with argument lists it
// refuses (wrong counts, wrong kinds, objects that are gone) and assigns refused values to
// every class-wide variable, checking that each call fails with the registry's text and that
// nothing crashes. A call whose arguments would be accepted is never made, so host state is
// untouched.
#pragma once

#include <string>
#include <vector>

namespace moon::vellum {

class ScriptState;

struct ProbeResult {
    int calls = 0;                      // refused calls made
    std::vector<std::string> problems;  // calls that did not fail as the registry says
};

// tuplesPerCount: how many generated argument lists per argument count.
ProbeResult probeRegistry(ScriptState& state, int tuplesPerCount = 6);

}  // namespace moon::vellum
