// Runs the native modules' Lua test scripts in a plain LuaJIT state with a small "host"
// table: subprocesses (protoc as the peer), the fixture folder and a scratch folder.
#pragma once

#include <chrono>
#include <string>
#include <vector>

struct lua_State;

namespace moon::modules::test {

struct ProcessResult {
    int status = -1;  // exit code; -1 when it did not exit normally in time
    std::string out;
    std::string err;
};

// Runs argv[0] (a path) with `input` on stdin; killed when it outlives `timeout`.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30));

class LuaHarness {
public:
    LuaHarness();
    ~LuaHarness();
    LuaHarness(const LuaHarness&) = delete;
    LuaHarness& operator=(const LuaHarness&) = delete;

    lua_State* state() const { return L_; }
    const std::string& scratch() const { return scratch_; }

    // Runs tests/modules/<script>, which returns a list of {name, function} cases; every
    // case that raises is reported as a test failure. Returns the number of cases run.
    int runCases(const std::string& script);

private:
    lua_State* L_;
    std::string scratch_;
};

}  // namespace moon::modules::test
