// HostToIOS: exactly one line per call, the neutral answers on every call.
#include <gtest/gtest.h>

#include "engine/log.h"
#include "net/host_to_ios.h"

namespace {

using moon::net::HostToIOS;

// Captures log output through a listener while calling HostToIOS, then compares the lines with the
// expected text in call order. Repeating the two queries shows that they log and answer the same
// way on a second call.
TEST(HostToIOS, ExactLinesAndAnswers) {
    std::vector<std::string> lines;
    // The listener holds a reference to lines, so it is removed before the vector goes away. A
    // line of another kind gets a suffix and fails the comparison.
    int id = moon::engine::Log::addListener([&](std::string_view t, std::string_view, moon::engine::LogKind k) {
        lines.push_back(std::string(t) + (k == moon::engine::LogKind::Info ? "" : " (not info)"));
    });
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(HostToIOS::getIDFA(), "");
        EXPECT_FALSE(HostToIOS::isPhoneX());
    }
    HostToIOS::CallStatic("open", "{}");
    HostToIOS::CallStatic("", "");
    // A long payload shows that the line is not truncated.
    HostToIOS::CallStatic("x", std::string(100000, 'j'));
    moon::engine::Log::removeListener(id);
    // Two rounds of two queries plus three CallStatic calls make seven.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "call getIDFA");
    EXPECT_EQ(lines[1], "call isPhoneX");
    EXPECT_EQ(lines[2], "call getIDFA");
    EXPECT_EQ(lines[3], "call isPhoneX");
    EXPECT_EQ(lines[4], "CallStatic methodName=open jsonStr={}");
    EXPECT_EQ(lines[5], "CallStatic methodName= jsonStr=");
    EXPECT_EQ(lines[6], "CallStatic methodName=x jsonStr=" + std::string(100000, 'j'));
}

}  // namespace
