// Script sampling profile: LuaJIT's built-in sampling profiler over one state, counted as
// folded stacks, one "outer;inner;leaf count" line per distinct stack (the input format of
// flame-graph tools). Frames are "chunk:function" ("game/Game:onFrame"), or "chunk:line" of
// the function's first line when it has no name; a sample taken while the collector or the
// compiler ran ends in "[gc]" or "[jit]".
// Main thread only, like the state it samples.
#pragma once

#include <cstdint>
#include <string>

struct lua_State;

namespace moon::vellum {

class LuaProfiler {
public:
    static constexpr int kIntervalMs = 1;

    // Asked for before the state exists; the runtime starts sampling when it creates its state.
    static void request(bool wanted);
    static bool requested();

    // Clears earlier samples and samples `L` until stop(); one state at a time.
    static void start(lua_State* L, int intervalMs = kIntervalMs);
    // Stops sampling; must run before `L` is closed. The samples stay.
    static void stop();
    static bool running();

    // Samples counted so far.
    static uint64_t sampleCount();
    // Writes the folded stacks, heaviest first; false when the file cannot be written.
    static bool write(const std::string& path);
};

// The collector's count of the state's heap, in KB (what trace slices show before and after
// script work).
double scriptHeapKb(lua_State* L);

}  // namespace moon::vellum
