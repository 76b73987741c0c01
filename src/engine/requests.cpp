// Completed requests and the wait objects' conditions.
#include "engine/requests.h"

#include <cmath>

#include "engine/time.h"

namespace moon::engine {

// Loads complete inside the call, while the wait objects capture a time or frame number when made
// and compare the engine's clock state with it on each done().
ResourceRequest ResourceRequest::load(const std::string& path) {
    ResourceRequest r;
    r.asset = Resources::Load(path);
    return r;
}

// A NaN end time would make the comparison in done() false for good, so NaN counts as no wait.
WaitForSeconds::WaitForSeconds(double seconds) : until(Time::time() + (std::isnan(seconds) ? 0 : seconds)) {}
bool WaitForSeconds::done() const { return Time::time() >= until; }

WaitForFrame::WaitForFrame() : madeIn(Time::frameCount()) {}
bool WaitForFrame::done() const { return Time::frameCount() > madeIn; }

}  // namespace moon::engine
