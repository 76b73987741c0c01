// Sampling through the profiler's C interface: the callback runs inside the VM at a safe
// point, so it may walk the stack of the state it samples with the debug interface.
#include "vellum/lua_profiler.h"

#include <algorithm>
#include <string>
#include <cstdio>
#include <map>
#include <vector>

extern "C" {
#include <lua.h>
#include <luajit.h>
}

namespace moon::vellum {
namespace {

struct LuaProfilerState {
    bool wanted = false;
    lua_State* L = nullptr;
    std::map<std::string, uint64_t> stacks;
    uint64_t samples = 0;
};
LuaProfilerState& lps() {
    static LuaProfilerState s;
    return s;
}

constexpr int kMaxDepth = 64;

// "chunk:function", or "chunk:line" where the function has no name. The layer's loader names
// chunks by their slash path ("game/Game"); "@" and "=" prefixes are dropped.
std::string frameName(const lua_Debug& ar) {
    std::string chunk = ar.source ? ar.source : "?";
    if (!chunk.empty() && (chunk[0] == '@' || chunk[0] == '=')) chunk.erase(0, 1);
    std::string name = ar.name ? ar.name : (ar.linedefined > 0 ? std::to_string(ar.linedefined) : "main");
    std::string frame = chunk + ":" + name;
    // A space or ";" inside a frame would break the line format.
    for (char& c : frame)
        if (c == ' ' || c == ';' || c == '\n') c = '_';
    return frame;
}

void onSample(void* data, lua_State* L, int samples, int vmstate) {
    auto& s = *static_cast<LuaProfilerState*>(data);
    std::vector<std::string> frames;
    lua_Debug ar;
    for (int level = 0; level < kMaxDepth && lua_getstack(L, level, &ar); ++level) {
        if (!lua_getinfo(L, "nS", &ar)) break;
        frames.push_back(frameName(ar));
    }
    std::string stack;
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) stack += (stack.empty() ? "" : ";") + *it;
    const char* state = vmstate == 'G' ? "[gc]" : vmstate == 'J' ? "[jit]" : nullptr;
    if (state) stack += stack.empty() ? state : std::string(";") + state;
    if (stack.empty()) stack = "[host]";
    s.stacks[stack] += uint64_t(samples);
    s.samples += uint64_t(samples);
}

}  // namespace

void LuaProfiler::request(bool wanted) { lps().wanted = wanted; }
bool LuaProfiler::requested() { return lps().wanted; }

void LuaProfiler::start(lua_State* L, int intervalMs) {
    auto& s = lps();
    if (s.L) stop();
    s.stacks.clear();
    s.samples = 0;
    s.L = L;
    const std::string mode = "fi" + std::to_string(std::max(1, intervalMs));
    luaJIT_profile_start(L, mode.c_str(), onSample, &s);
}

void LuaProfiler::stop() {
    auto& s = lps();
    if (!s.L) return;
    luaJIT_profile_stop(s.L);
    s.L = nullptr;
}

double scriptHeapKb(lua_State* L) { return lua_gc(L, LUA_GCCOUNT, 0) + lua_gc(L, LUA_GCCOUNTB, 0) / 1024.0; }

bool LuaProfiler::running() { return lps().L != nullptr; }

uint64_t LuaProfiler::sampleCount() { return lps().samples; }

bool LuaProfiler::write(const std::string& path) {
    const auto& s = lps();
    std::vector<std::pair<std::string, uint64_t>> rows(s.stacks.begin(), s.stacks.end());
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    for (const auto& [stack, n] : rows) std::fprintf(f, "%s %llu\n", stack.c_str(), (unsigned long long)n);
    const bool ok = std::ferror(f) == 0;
    return std::fclose(f) == 0 && ok;
}

}  // namespace moon::vellum
