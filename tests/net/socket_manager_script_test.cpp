// SocketManager driven by a script through the real registry and Main's physics-step tick,
// against a loopback server.
#include <sys/socket.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "boot/boot_fixture.h"
#include "net/loopback_server.h"
#include "net/socket_manager.h"

namespace {

using moon::boot::ScriptClient;
using moon::net::SocketManager;
using moon::net::testing::LoopbackServer;
using moon::net::testing::serverFrame;
using Bytes = std::vector<uint8_t>;

class SocketScriptTest : public BootTest {
protected:
    // The probe host is set before boot so that no connection depends on an outside name, and the
    // test script is loaded after it because it needs the main script state.
    void SetUp() override {
        BootTest::SetUp();
        SocketManager::setProbeHost("127.0.0.1");
        boot();
        ASSERT_NE(ScriptClient::mainState(), nullptr);
        std::ifstream in(std::string(MOON_SOURCE_DIR) + "/tests/net/socket_manager_test.lua");
        std::stringstream text;
        text << in.rdbuf();
        // Defines the SocketScript table that the tests call through eval.
        ScriptClient::mainState()->DoString(text.str(), "socket_manager_test");
    }
    void TearDown() override {
        BootTest::TearDown();  // quit and destruction both stop the service
        // Runs after the base teardown has stopped the service, and checks that the worker really
        // ends.
        EXPECT_TRUE(SocketManager::reset(std::chrono::seconds(5)));
    }

    // Frames of one physics step each, with real time passing for the worker.
    bool stepUntil(const std::string& trace, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        // Compares the whole trace, so the expected text must list every event since the start. An
        // extra or reordered event never matches and ends in the timeout.
        while (eval("return SocketScript.trace()") != trace) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // Advancing by one fixed delta gives one physics step per frame; the short sleep gives
            // the worker real time to do its socket work.
            frame(moon::engine::Time::kFixedDeltaTime);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
};

TEST_F(SocketScriptTest, ScriptConnectsSendsReceivesAndSeesTheDisconnect) {
    LoopbackServer server(AF_INET);
    eval("SocketScript.start('127.0.0.1', " + std::to_string(server.port()) + ") return true");
    ASSERT_TRUE(server.accept());
    ASSERT_TRUE(stepUntil("connect"));
    // The script does the sending. The length byte is the message size less one, so "hi" is
    // preceded by 1.
    EXPECT_EQ(server.read(3), (Bytes{1, 'h', 'i'}));
    Bytes reply = serverFrame({'p', 'o', 'n', 'g'});
    Bytes second = serverFrame({'x'});
    reply.insert(reply.end(), second.begin(), second.end());
    // Both frames go out in one write with the close right behind, so they must be delivered
    // before the disconnect is reported.
    server.write(reply);
    server.closePeer();
    ASSERT_TRUE(stepUntil("connect,recv:pong,recv:x,disconnect")) << eval("return SocketScript.trace()");
    // "x" replaced only key 1 of "pong". to_string sees a number here, so the text compared is the
    // character code 103.
    EXPECT_EQ(eval("return SocketScript.recv[4]"), std::to_string('g'));  // left by the longer message
    EXPECT_EQ(eval("return table.concat(SocketScript.checks, ',')"), "badLengthsFail=true");
}

TEST_F(SocketScriptTest, RegistryConventions) {
    // All checks come back as one string, so a failure shows which of them differs.
    EXPECT_EQ(eval("return SocketScript.contract()"),
              "connectOneArgument=no overload for method takes '1' arguments,sameCallback=true,cleared=true,"
              "bufferLength=256,sameBuffer=true,writtenInPlace=77,plainClass=true");
}

}  // namespace
