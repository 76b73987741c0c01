// Crash injection on the real client: moonhost stages and commits a set, and is killed with
// SIGKILL at every step of the commit in turn, then at every step of the start that finishes
// the switch, of the first start of the new set and of a rollback. After each kill the client
// starts again, and the live tree must be wholly the old set or wholly the new one (every
// file's digest against both manifests), with nothing left half done. Then the boot guard end
// to end: a set whose bootstrap-required module raises is put back, a good one kept.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "resources/file_digest.h"

namespace fs = std::filesystem;
using namespace moon::resources;

namespace {

using Files = std::map<std::string, std::string>;  // relative path -> content

const Files kOld = {
    {"src/Lua/game/Version.lua", "return 1\n"},
    {"src/Lua/game/Data.lua", "return { level = 1 }\n"},
};
const Files kNew = {
    {"src/Lua/game/Version.lua", "return 2\n"},
    {"src/Lua/game/Data.lua", "return { level = 2 }\n"},
    {"src/Lua/game/extra/Bonus.lua", "return 'bonus'\n"},
    {"src/Vellum/Lua/probe/Probe.lua", "return 'probe'\n"},
};

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
}

std::string sha(const std::string& s) {
    return digestBytes({reinterpret_cast<const uint8_t*>(s.data()), s.size()}, DigestKind::Sha256);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        if (end > pos) out.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

struct HostRun {
    bool killed = false;
    int exitCode = -1;
    std::string log;
};

class UpdateCrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/moon-update-crash-XXXXXX";
        work = mkdtemp(tmpl);
        streaming = work / "client";
        fs::copy(fs::path(MOON_SOURCE_DIR) / "tests/resources/fixtures/update_client", streaming,
                 fs::copy_options::recursive);
        fs::create_directories(streaming / "src/Vellum");
        fs::copy(fs::path(MOON_SOURCE_DIR) / "scripts/Vellum", streaming / "src/Vellum/Lua", fs::copy_options::recursive);
        writeFile(streaming / "versionnumber", "1.0.0");
        makeSource("new", kNew);
    }
    void TearDown() override { fs::remove_all(work); }

    void makeSource(const std::string& name, const Files& files) {
        std::string manifest;
        for (const auto& [path, content] : files) {
            writeFile(work / name / path, content);
            manifest += sha(content) + " " + std::to_string(content.size()) + " " + path + "\n";
        }
        writeFile(work / name / "manifest", manifest);
    }

    // A fresh persistent directory holding the old set.
    fs::path freshData(const std::string& name) {
        fs::path data = work / ("data-" + name);
        fs::remove_all(data);
        for (const auto& [path, content] : kOld) writeFile(data / path, content);
        return data;
    }

    HostRun host(const fs::path& data, const std::string& updateSource = {}, const std::string& killAt = {},
             const fs::path& trace = {}) {
        fs::path log = work / "run.log";
        fs::remove(log);
        const std::string s = streaming.string(), p = data.string(), l = log.string();
        std::vector<const char*> argv;
        if (*MOON_EMULATOR) argv.push_back(MOON_EMULATOR);  // a cross build's client
        for (const char* a : {MOONHOST_BINARY, "run", "--streaming", s.c_str(), "--persistent", p.c_str(),
                              "--virtual-clock", "--frames", "30", "--quiet", "--log-file", l.c_str()})
            argv.push_back(a);
        argv.push_back(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            setenv("UPDATE_SOURCE", updateSource.c_str(), 1);
            if (!killAt.empty()) setenv("MOONHOST_UPDATE_KILL_AT", killAt.c_str(), 1);
            else unsetenv("MOONHOST_UPDATE_KILL_AT");
            if (!trace.empty()) setenv("MOONHOST_UPDATE_TRACE", trace.c_str(), 1);
            else unsetenv("MOONHOST_UPDATE_TRACE");
            // The sanitizers' own leak report is not what these runs check.
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            execv(argv[0], const_cast<char* const*>(argv.data()));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        HostRun r;
        r.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.log = readFile(log);
        return r;
    }

    // Every passing of a step point in one run, in order.
    std::vector<std::string> trace(const fs::path& data, const std::string& updateSource = {},
                                   const std::string& killAt = {}) {
        fs::path t = work / "trace";
        fs::remove(t);
        HostRun r = host(data, updateSource, killAt, t);
        EXPECT_TRUE(killAt.empty() ? r.exitCode == 0 : r.killed) << r.log;
        return lines(readFile(t));
    }

    // "old" or "new" when every file matches one manifest, else what is mixed.
    std::string liveSet(const fs::path& data) {
        auto matches = [&](const Files& set, const Files& absentFrom) {
            for (const auto& [path, content] : set)
                if (sha(readFile(data / path)) != sha(content) || !fs::is_regular_file(data / path)) return false;
            for (const auto& [path, content] : absentFrom)
                if (!set.count(path) && fs::exists(data / path)) return false;
            return true;
        };
        if (matches(kOld, kNew)) return "old";
        if (matches(kNew, kOld)) return "new";
        std::string mixed = "mixed:";
        for (const auto& [path, content] : kNew) mixed += " " + path + "=" + readFile(data / path);
        return mixed;
    }

    // Starts the client again and checks the outcome: the expected set runs, nothing is left
    // half done and no previous set lingers after its first start.
    HostRun restartAndCheck(const fs::path& data, const std::string& expected, const std::string& context) {
        HostRun r = host(data);
        EXPECT_EQ(r.exitCode, 0) << context << "\n" << r.log;
        EXPECT_EQ(liveSet(data), expected) << context << "\n" << r.log;
        std::string version = expected == "new" ? "version>>> 2" : "version>>> 1";
        EXPECT_NE(r.log.find(version), std::string::npos) << context << "\n" << r.log;
        EXPECT_FALSE(fs::exists(data / ".update-sets/state")) << context << ": " << readFile(data / ".update-sets/state");
        EXPECT_FALSE(fs::exists(data / ".update-sets/previous")) << context;
        EXPECT_FALSE(fs::exists(data / ".update-sets/journal")) << context;
        return r;
    }

    static size_t indexOf(const std::vector<std::string>& points, const std::string& p) {
        return size_t(std::find(points.begin(), points.end(), p) - points.begin());
    }

    fs::path work, streaming;
};

TEST_F(UpdateCrashTest, EveryStepOfACommitLeavesTheOldOrTheNewSet) {
    auto commitPoints = trace(freshData("trace"), (work / "new").string());
    ASSERT_EQ(liveSet(work / "data-trace"), "new");
    // Two files replaced, two added: two copies kept, four moves.
    for (const char* p : {"verified#1", "journal#1", "switching#1", "backed-up#2", "installed#4", "switched#1", "trial#1",
                          "staging-cleared#1"})
        EXPECT_NE(indexOf(commitPoints, p), commitPoints.size()) << p;
    size_t decided = indexOf(commitPoints, "switching#1");
    for (size_t i = 0; i < commitPoints.size(); ++i) {
        const std::string& p = commitPoints[i];
        fs::path data = freshData("commit");
        HostRun r = host(data, (work / "new").string(), p);
        ASSERT_TRUE(r.killed) << p << "\n" << r.log;
        HostRun restart = restartAndCheck(data, i < decided ? "old" : "new", "killed at " + p);
        // Killed between the decision and the end of the moves: the next start says it finished them.
        bool halfDone = i >= decided && i < indexOf(commitPoints, "trial#1");
        EXPECT_EQ(restart.log.find("UpdateSet>>> finished switching to update set 'crash-test'") != std::string::npos,
                  halfDone)
            << p << "\n" << restart.log;
        if (i < decided) {
            // The set is still staged: committing it again works.
            HostRun retry = host(data, (work / "new").string());
            EXPECT_EQ(retry.exitCode, 0) << retry.log;
            EXPECT_EQ(liveSet(data), "new") << "commit again after " << p;
        }
    }
}

TEST_F(UpdateCrashTest, EveryStepOfTheStartThatFinishesASwitch) {
    // Killed half-way through the moves; the next start finishes them, and is killed in turn.
    fs::path probe = freshData("probe");
    host(probe, (work / "new").string(), "installed#2");
    auto recoveryPoints = trace(probe);
    ASSERT_EQ(liveSet(probe), "new");
    ASSERT_NE(indexOf(recoveryPoints, "installed#2"), recoveryPoints.size());  // two moves were left
    ASSERT_NE(indexOf(recoveryPoints, "booting#1"), recoveryPoints.size());
    for (const auto& p : recoveryPoints) {
        fs::path data = freshData("recover");
        ASSERT_TRUE(host(data, (work / "new").string(), "installed#2").killed);
        HostRun r = host(data, {}, p);
        ASSERT_TRUE(r.killed) << p << "\n" << r.log;
        // Killed once the first start of the new set has begun: it never finished, so the
        // start after it runs the previous set.
        bool trialBegun = indexOf(recoveryPoints, p) >= indexOf(recoveryPoints, "booting#1");
        bool confirmed = p.rfind("confirmed", 0) == 0;
        restartAndCheck(data, trialBegun && !confirmed ? "old" : "new", "recovery killed at " + p);
    }
}

TEST_F(UpdateCrashTest, EveryStepOfAFirstStartAndOfARollback) {
    fs::path probe = freshData("probe");
    ASSERT_EQ(host(probe, (work / "new").string()).exitCode, 0);
    auto bootPoints = trace(probe);
    EXPECT_EQ(bootPoints, (std::vector<std::string>{"booting#1", "confirmed#1"}));
    for (const auto& p : bootPoints) {
        fs::path data = freshData("boot");
        ASSERT_EQ(host(data, (work / "new").string()).exitCode, 0);
        ASSERT_TRUE(host(data, {}, p).killed) << p;
        restartAndCheck(data, p == "confirmed#1" ? "new" : "old", "first start killed at " + p);
    }

    // A start that finds the first start unfinished rolls back; it is killed at every step.
    fs::path rb = freshData("rollback-probe");
    ASSERT_EQ(host(rb, (work / "new").string()).exitCode, 0);
    ASSERT_TRUE(host(rb, {}, "booting#1").killed);
    auto rollbackPoints = trace(rb);
    ASSERT_EQ(liveSet(rb), "old");
    for (const char* p : {"rolling-back#1", "restored#2", "removed#2", "rolled-back#1"})
        EXPECT_NE(indexOf(rollbackPoints, p), rollbackPoints.size()) << p;
    for (const auto& p : rollbackPoints) {
        fs::path data = freshData("rollback");
        ASSERT_EQ(host(data, (work / "new").string()).exitCode, 0);
        ASSERT_TRUE(host(data, {}, "booting#1").killed);
        ASSERT_TRUE(host(data, {}, p).killed) << p;
        restartAndCheck(data, "old", "rollback killed at " + p);
    }
}

TEST_F(UpdateCrashTest, BootGuardPutsBackASetWhoseBootstrapRaises) {
    makeSource("bad", {{"src/Lua/Config.lua", "error('broken config')\n"}, {"src/Lua/game/Version.lua", "return 3\n"}});
    fs::path data = freshData("bad");
    HostRun commit = host(data, (work / "bad").string());
    ASSERT_EQ(commit.exitCode, 0) << commit.log;
    EXPECT_NE(commit.log.find("update>>> committed, previous kept:\ttrue"), std::string::npos) << commit.log;
    HostRun first = host(data);
    EXPECT_NE(first.log.find("broken config"), std::string::npos) << first.log;
    EXPECT_NE(first.log.find("UpdateSet>>> update set 'crash-test' failed its first start; the previous scripts are "
                             "back from the next start"),
              std::string::npos)
        << first.log;
    HostRun second = host(data);
    EXPECT_NE(second.log.find("version>>> 1"), std::string::npos) << second.log;
    EXPECT_NE(second.log.find("previous>>> false"), std::string::npos) << second.log;
    EXPECT_EQ(liveSet(data), "old");
    EXPECT_FALSE(fs::exists(data / "src/Lua/Config.lua"));

    // A set whose binding-layer library raises at its end fails its first start as well.
    makeSource("badlib", {{"src/Vellum/Lua/Vellum.lua",
                           readFile(streaming / "src/Vellum/Lua/Vellum.lua") + "\nerror('broken library')\n"}});
    fs::path lib = freshData("badlib");
    ASSERT_EQ(host(lib, (work / "badlib").string()).exitCode, 0);
    HostRun libStart = host(lib);
    EXPECT_NE(libStart.log.find("broken library"), std::string::npos) << libStart.log;
    EXPECT_NE(libStart.log.find("UpdateSet>>> update set 'crash-test' failed its first start"), std::string::npos)
        << libStart.log;
    EXPECT_FALSE(fs::exists(lib / "src/Vellum/Lua/Vellum.lua"));

    // A good set: its first start keeps it and drops the previous set.
    fs::path good = freshData("good");
    ASSERT_EQ(host(good, (work / "new").string()).exitCode, 0);
    HostRun started = host(good);
    EXPECT_NE(started.log.find("version>>> 2"), std::string::npos) << started.log;
    EXPECT_NE(started.log.find("previous>>> false"), std::string::npos) << started.log;
    EXPECT_EQ(started.log.find("UpdateSet>>>"), std::string::npos) << started.log;
    EXPECT_FALSE(fs::exists(good / ".update-sets/previous"));
}

}  // namespace
