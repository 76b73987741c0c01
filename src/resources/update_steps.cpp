// Step counting, the trace file and the self-kill.
#include "resources/update_steps.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>

namespace moon::resources {
namespace {

// Counts how often each named step is passed and, as the environment asks, appends the passing to
// a trace file or kills the process there. The settings are read on the first step and kept in one
// shared Steps until resetUpdateSteps clears them along with the counts.
struct Steps {
    bool loaded = false;
    std::string killAt;
    std::string trace;
    std::map<std::string, int, std::less<>> counts;
};
Steps& steps() {
    static Steps s;
    return s;
}

}  // namespace

void resetUpdateSteps() { steps() = Steps(); }

void updateStep(std::string_view name) {
    Steps& s = steps();
    if (!s.loaded) {
        s.loaded = true;
        if (const char* k = std::getenv("MOONHOST_UPDATE_KILL_AT")) s.killAt = k;
        if (const char* t = std::getenv("MOONHOST_UPDATE_TRACE")) s.trace = t;
    }
    // With neither setting given, steps are not even counted.
    if (s.killAt.empty() && s.trace.empty()) return;
    auto it = s.counts.find(name);
    if (it == s.counts.end()) it = s.counts.emplace(std::string(name), 0).first;
    // The third passing of "verified" reads "verified#3", the form the kill setting must match
    // exactly.
    std::string passing = std::string(name) + "#" + std::to_string(++it->second);
    if (!s.trace.empty()) {
        int fd = ::open(s.trace.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (fd >= 0) {
            std::string line = passing + "\n";
            (void)!::write(fd, line.data(), line.size());
            ::close(fd);
        }
    }
    // The trace is written first, so it includes the fatal step. SIGKILL cannot be caught: no
    // destructor or handler runs, as in a real crash.
    if (passing == s.killAt) ::kill(::getpid(), SIGKILL);
}

}  // namespace moon::resources
