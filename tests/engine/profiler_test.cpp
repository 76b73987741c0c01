// The profiler: nothing kept while off, slices and counters on each thread's own track while
// on, the event cap, and the written Trace Event JSON.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "engine/profiler.h"

namespace moon::engine {
namespace {

std::string writeTrace() {
    const auto path = std::filesystem::temp_directory_path() / ("moon-profile-" + std::to_string(::getpid()) + ".json");
    EXPECT_TRUE(Profiler::write(path.string()));
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    std::filesystem::remove(path);
    return ss.str();
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(Profiler, OffRecordsNothing) {
    Profiler::start();
    Profiler::stop();
    {
        ProfileScope s("while off");
        EXPECT_FALSE(s.active());
        Profiler::counter("off counter", 1);
    }
    std::thread([] { Profiler::nameThread("idle worker"); }).join();
    const std::string trace = writeTrace();
    EXPECT_EQ(count(trace, "idle worker"), 0u);
    EXPECT_EQ(count(trace, "while off"), 0u);
    EXPECT_EQ(count(trace, "off counter"), 0u);
}

TEST(Profiler, SlicesNestOnTheirThreadsTrack) {
    Profiler::nameThread("main");
    Profiler::start();
    {
        ProfileScope outer("outer");
        outer.arg("kb_before", 12.5);
        outer.arg("kb_after", 10);
        outer.arg("dropped", 1);  // a third argument is not kept
        ProfileScope inner("inner");
        Profiler::counter("heap", 42);
    }
    std::thread([] {
        Profiler::nameThread("test worker");
        ProfileScope s("on the worker");
    }).join();
    Profiler::stop();
    const std::string trace = writeTrace();
    // The outer slice is written before the inner one, which starts later or at the same time.
    const size_t outer = trace.find("\"name\":\"outer\"");
    const size_t inner = trace.find("\"name\":\"inner\"");
    ASSERT_NE(outer, std::string::npos) << trace;
    ASSERT_NE(inner, std::string::npos) << trace;
    EXPECT_LT(outer, inner);
    EXPECT_NE(trace.find("\"args\":{\"kb_before\":12.5,\"kb_after\":10}"), std::string::npos) << trace;
    EXPECT_EQ(count(trace, "dropped\":1"), 0u);
    EXPECT_NE(trace.find("\"ph\":\"C\",\"pid\":1,\"tid\":"), std::string::npos);
    EXPECT_NE(trace.find("\"name\":\"test worker\""), std::string::npos);
    // The worker's slice carries another tid than the main thread's slices.
    auto tidOf = [&](const std::string& name) {
        size_t at = trace.rfind("\"tid\":", trace.find("\"name\":\"" + name + "\""));
        return std::stoi(trace.substr(at + 6));
    };
    EXPECT_NE(tidOf("on the worker"), tidOf("outer"));
    EXPECT_EQ(tidOf("inner"), tidOf("outer"));
}

TEST(Profiler, StartClearsAndTheCapDropsTheRest) {
    Profiler::start();
    { ProfileScope s("first run"); }
    Profiler::start(100);
    for (int i = 0; i < 105; ++i) Profiler::slice("many", 1, 2, {});
    Profiler::stop();
    const std::string trace = writeTrace();
    EXPECT_EQ(count(trace, "first run"), 0u);
    EXPECT_EQ(count(trace, "\"name\":\"many\""), 100u);
    EXPECT_NE(trace.find("\"droppedEvents\":5"), std::string::npos);
}

TEST(Profiler, UnwritablePathFails) { EXPECT_FALSE(Profiler::write("/nonexistent-dir/trace.json")); }

}  // namespace
}  // namespace moon::engine
