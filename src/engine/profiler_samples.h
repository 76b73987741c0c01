// Named samples that scripts open and close around their own work: while a trace is being
// recorded (profiler.h), each closed sample is one slice on the calling thread's track, nested
// as they were opened. Main thread only. A name is kept once for the life of the process,
// since the trace stores only its address.
#pragma once

#include <string_view>

namespace moon::engine {

class ProfilerSamples {
public:
    static constexpr int kMaxDepth = 256;

    // Opens a sample (throws std::length_error when kMaxDepth are open: a begin without end).
    static void begin(std::string_view name);
    // Closes the innermost sample (throws std::logic_error when none is open).
    static void end();
    static int depth();
    // Forgets the open samples.
    static void reset();
};

}  // namespace moon::engine
