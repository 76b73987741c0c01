// The registry's bad-input probe: calls every registered function with argument lists it
// refuses (wrong counts, wrong kinds, objects that are gone, callbacks of another declared type
// of the same signature) and assigns refused values to every class-wide variable and to every
// instance variable of a live object of each class, checking that each call fails with the
// registry's text and that nothing crashes. Members of destroyed components must all answer
// "attempt to index X on a nil value". Entries registered on first use and reflected classes are
// registered first, so the probe covers the whole registry. A call whose arguments would be
// accepted is never made, so host state is untouched; the only host code that runs is the
// making of the probe's own objects (New, AddComponent), which options.mayCreate can limit.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace moon::vellum {

class ScriptState;

struct ProbeOptions {
    int tuplesPerCount = 6;  // generated argument lists per argument count
    // Classes (by script path) whose objects the probe may make; none: every class.
    std::function<bool(const std::string& cls)> mayCreate;
};

struct ProbeResult {
    int calls = 0;                      // refused calls made
    std::vector<std::string> problems;  // calls that did not fail as the registry says
    std::map<std::string, int> perClass;  // refused calls per class or module path
    // Functions and class-wide variables ("Class.member") that no refused call reached: they
    // take any arguments, or check them by hand (the probe cannot tell a refused call then).
    std::vector<std::string> uncovered;
    // Classes with instance variables but no way for the probe to make an object (no New, not a
    // component): their instance variables are probed only where a live object is in hand.
    std::vector<std::string> noObject;
    int liveObjects = 0;  // objects made to probe instance members
    int deadObjects = 0;  // destroyed components probed
};

ProbeResult probeRegistry(ScriptState& state, const ProbeOptions& options);
ProbeResult probeRegistry(ScriptState& state, int tuplesPerCount = 6);

}  // namespace moon::vellum
