// Lua test harness for the native modules: state set-up, subprocesses, case runner.
#include "lua_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "modules/modules.h"

// Gives Lua test scripts a state with the struct and pb modules and a global host table, then runs
// the cases a script returns. The constructor builds that state once; runCases loads a script into
// it and calls its cases under a traceback handler. Cases start programs through host.run, which
// hands over to runProcess. State and scratch folder last as long as the harness, so scripts run
// on one instance share globals and files.
extern char** environ;

namespace moon::modules::test {
namespace fs = std::filesystem;

namespace {

std::string makeTempDir(const char* prefix) {
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
    // string; afterwards it holds the folder's real name. Removing the folder is up to the caller.
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// host.run(argv, input) -> status, stdout, stderr
int hostRun(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    size_t inputLen = 0;
    const char* input = luaL_optlstring(L, 2, "", &inputLen);
    std::vector<std::string> argv;
    // The list ends at the first nil, so a hole in the Lua table cuts off the arguments behind it.
    for (int i = 1;; ++i) {
        lua_rawgeti(L, 1, i);
        if (lua_isnil(L, -1)) break;
        argv.emplace_back(luaL_checkstring(L, -1));
        lua_pop(L, 1);
    }
    ProcessResult r;
    bool failed = false;
    try {
        r = runProcess(argv, std::string(input, inputLen));
    } catch (const std::exception& e) {
        lua_pushstring(L, e.what());
        failed = true;
    }
    if (failed) return lua_error(L);  // raised outside the try scope, no C++ frame to unwind
    lua_pushinteger(L, r.status);
    lua_pushlstring(L, r.out.data(), r.out.size());
    lua_pushlstring(L, r.err.data(), r.err.size());
    return 3;
}

// Registers the opener without running it; the first require of the name calls it, with no search
// for a file.
void preload(lua_State* L, const char* name, lua_CFunction open) {
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    lua_pushcfunction(L, open);
    lua_setfield(L, -2, name);
    lua_pop(L, 2);
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input,
                         std::chrono::milliseconds timeout) {
    // Standard streams go through files, so large outputs cannot stall on a full pipe.
    const fs::path dir = makeTempDir("moon-proc-");
    const fs::path in = dir / "in", out = dir / "out", err = dir / "err";
    // The temporary stream is closed at the end of this statement, so the input is on disk before
    // the child opens it.
    std::ofstream(in, std::ios::binary) << input;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    // The pointers borrow from argv's strings, which stay alive through the spawn. The array needs
    // the null entry at its end.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ProcessResult result;
    if (rc != 0) {
        fs::remove_all(dir);
        throw std::runtime_error("cannot start " + argv.at(0));
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    // With WNOHANG, zero means the child is still running, so the loop polls every 2 ms until it
    // ends or the deadline passes.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // The blocking wait reaps the killed child so no zombie is left; -1 then marks the
            // timeout, replacing the status of the kill.
            waitpid(pid, &status, 0);
            status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The raw wait status is not the exit code: exit(3) has to be unpacked to 3. Death by a signal
    // gives -1, like a timeout.
    result.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read after the child has ended, so a process killed at the deadline still returns what it
    // had written.
    result.out = readAll(out);
    result.err = readAll(err);
    fs::remove_all(dir);
    return result;
}

LuaHarness::LuaHarness() : L_(luaL_newstate()), scratch_(makeTempDir("moon-modules-")) {
    luaL_openlibs(L_);
    preload(L_, "struct", luaopen_struct);
    preload(L_, "pb", luaopen_pb);

    const std::string testDir = std::string(MOON_SOURCE_DIR) + "/tests/modules";
    lua_getglobal(L_, "package");
    // Replaces the search path instead of extending it, so Lua files are found in tests/modules
    // alone: require "x" looks for x.lua there.
    lua_pushstring(L_, (testDir + "/?.lua").c_str());
    lua_setfield(L_, -2, "path");
    lua_pop(L_, 1);

    lua_newtable(L_);
    lua_pushcfunction(L_, hostRun);
    lua_setfield(L_, -2, "run");
    lua_pushstring(L_, (testDir + "/fixtures").c_str());
    lua_setfield(L_, -2, "fixtures");
    lua_pushstring(L_, scratch_.c_str());
    lua_setfield(L_, -2, "scratch");
    lua_pushstring(L_, MOON_PROTOC);
    lua_setfield(L_, -2, "protoc");
    lua_setglobal(L_, "host");
}

LuaHarness::~LuaHarness() {
    // Closing the state first runs the remaining finalizers while the scratch folder still exists.
    // The error code overload below keeps a failed removal from throwing out of the destructor.
    lua_close(L_);
    std::error_code ec;
    fs::remove_all(scratch_, ec);
}

int LuaHarness::runCases(const std::string& script) {
    const std::string path = std::string(MOON_SOURCE_DIR) + "/tests/modules/" + script;
    lua_getglobal(L_, "debug");
    lua_getfield(L_, -1, "traceback");
    // Drops the debug table, leaving just the traceback function. Its index stays valid for the
    // pcalls below because everything else is pushed above it.
    lua_remove(L_, -2);
    const int traceback = lua_gettop(L_);
    if (luaL_loadfile(L_, path.c_str()) != 0 || lua_pcall(L_, 0, 1, traceback) != 0) {
        const char* message = lua_tostring(L_, -1);
        ADD_FAILURE() << script << ": " << (message ? message : "(error is not a string)");
        lua_settop(L_, 0);
        return 0;
    }
    const int cases = lua_gettop(L_);
    int count = 0;
    for (int i = 1;; ++i) {
        lua_rawgeti(L_, cases, i);
        // The first entry that is not a table ends the list.
        if (!lua_istable(L_, -1)) break;
        lua_rawgeti(L_, -1, 1);
        const std::string name = lua_isstring(L_, -1) ? lua_tostring(L_, -1) : "?";
        lua_pop(L_, 1);
        lua_rawgeti(L_, -1, 2);
        // A failing case is recorded and the loop goes on, so it still counts as run. A return of
        // 0 therefore means that the script failed to load or run, or listed no cases.
        if (lua_pcall(L_, 0, 0, traceback) != 0) {
            const char* message = lua_tostring(L_, -1);
            ADD_FAILURE() << script << " / " << name << ":\n" << (message ? message : "(error is not a string)");
        }
        // Cuts the stack back to the case list, dropping the entry and a possible error message,
        // so each round starts at the same height.
        lua_settop(L_, cases);
        ++count;
    }
    lua_settop(L_, 0);
    return count;
}

}  // namespace moon::modules::test
