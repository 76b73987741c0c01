// Script callbacks that raise, one kind per row, on a booted client: the error is logged once
// per raising call with the script's traceback, frames go on, and the service that called the
// script works again at once.
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <thread>

#include "boot_fixture.h"
#include "engine/native_messages.h"
#include "net/loopback_server.h"
#include "net/socket_manager.h"
#include "resources/file_utils.h"
#include "resources/nginx_fixture.h"
#include "resources/web_download.h"

namespace {

using moon::boot::ScriptClient;
using moon::net::SocketManager;
using moon::net::testing::LoopbackServer;
using moon::net::testing::serverFrame;
namespace fs = std::filesystem;
namespace engine = moon::engine;
using namespace std::chrono_literals;

class ContainmentTest : public BootTest {
protected:
    void SetUp() override {
        BootTest::SetUp();
        moon::resources::WebDownload::reset();
        SocketManager::setProbeHost("127.0.0.1");
        boot();
        ASSERT_NE(ScriptClient::mainState(), nullptr);
        ASSERT_TRUE(errors.empty()) << errors[0];
        eval("RAISED = 0 AGAIN = 0 "
             "function raiser(what) return function() RAISED = RAISED + 1 error('raised by ' .. what) end end "
             "function again() AGAIN = AGAIN + 1 end "
             "return true");
    }
    void TearDown() override {
        BootTest::TearDown();
        EXPECT_TRUE(SocketManager::waitForWorker(5s));
        moon::resources::WebDownload::reset();
    }
    int global(const std::string& name) { return std::stoi(eval("return " + name)); }
    // Physics-step frames with real time passing for the workers, until cond or 10 s.
    bool framesUntil(const std::string& cond) {
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (eval("return (" + cond + ") and 'y' or 'n'") != "y") {
            if (std::chrono::steady_clock::now() > deadline) return false;
            frame(engine::Time::kFixedDeltaTime);
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    int errorsFrom(const std::string& what) const {
        int n = 0;
        for (auto& e : errors)
            if (e.find("raised by " + what) != std::string::npos && e.find("stack traceback:") != std::string::npos) ++n;
        return n;
    }
    // After a raising call: every raise logged once, frames still run, nothing else failed.
    void expectContained(const std::string& what) {
        int raised = global("RAISED");
        EXPECT_GE(raised, 1);
        EXPECT_EQ(errorsFrom(what), raised);
        EXPECT_EQ(int(errors.size()), raised) << errors.back();
        int64_t before = engine::Time::frameCount();
        for (int i = 0; i < 3; ++i) frame();
        EXPECT_EQ(engine::Time::frameCount(), before + 3);
    }
};

moon::testing::NginxFixture& nginx() {
    static moon::testing::NginxFixture n([] {
        moon::testing::NginxFixture::Options o;
        o.locations = "location /files/ { alias @ROOT@/; }\nlocation /slow/ { alias @ROOT@/; limit_rate 64k; }";
        return o;
    }());
    static bool written = [] {
        std::ofstream(n.root() / "a.bin", std::ios::binary) << std::string(1000, 'a');
        std::ofstream(n.root() / "slow.bin", std::ios::binary) << std::string(24000, 's');
        return true;
    }();
    (void)written;
    return n;
}

TEST_F(ContainmentTest, DownloadCallbacks) {
    struct Row {
        const char* what;
        const char* start;  // Lua; DL is the component, DIR the target folder
    } rows[] = {
        {"completion", "DL:Download(URL .. '/files/a.bin', DIR .. '/a.bin', raiser('completion'), nil, false)"},
        {"failure completion", "DL:Download(URL .. '/files/none.bin', DIR .. '/n.bin', raiser('failure completion'), nil, false)"},
        {"progress", "DL:Download(URL .. '/slow/slow.bin', DIR .. '/s.bin', function() DONE = true end, raiser('progress'), false)"},
    };
    eval("URL = '" + nginx().url("") + "' DIR = '" + root + "' DL = Engine.GameObject.New('dl'):AddComponent(WebDownload) return true");
    for (auto& row : rows) {
        SCOPED_TRACE(row.what);
        errors.clear();
        eval(std::string("RAISED = 0 AGAIN = 0 DONE = false ") + row.start + " return true");
        ASSERT_TRUE(framesUntil(row.what == std::string("progress") ? "DONE" : "RAISED > 0"));
        expectContained(row.what);
        // The slot is free again: the next Download is accepted and completes.
        EXPECT_EQ(eval("return tostring(DL:Download(URL .. '/files/a.bin', DIR .. '/again.bin', again, nil, false))"), "true");
        ASSERT_TRUE(framesUntil("AGAIN == 1"));
        EXPECT_EQ(fs::file_size(root + "/again.bin"), 1000u);
    }
}

TEST_F(ContainmentTest, SocketCallbacks) {
    LoopbackServer server(AF_INET);
    const std::string port = std::to_string(server.port());
    auto connect = [&] {
        eval("SocketManager.connect('127.0.0.1', " + port + ") return true");
        return server.accept();
    };
    eval("RECV = {} SocketManager.setup(RECV) return true");

    // onConnect raises: the connection is still reported open and frames flow.
    eval("SocketManager.onConnect = raiser('onConnect') SocketManager.onRecv = raiser('onRecv')"
         " SocketManager.onDisconnect = raiser('onDisconnect') return true");
    ASSERT_TRUE(connect());
    ASSERT_TRUE(framesUntil("RAISED == 1"));
    expectContained("onConnect");

    // onRecv raises for each frame; every frame is still delivered, one error each.
    errors.clear();
    eval("RAISED = 0 return true");
    auto frames = serverFrame({'a'});
    auto second = serverFrame({'b'});
    frames.insert(frames.end(), second.begin(), second.end());
    server.write(frames);
    ASSERT_TRUE(framesUntil("RAISED == 2"));
    EXPECT_EQ(eval("return string.char(RECV[1])"), "b");
    expectContained("onRecv");

    // onDisconnect raises: the step is back at idle and connect works again.
    errors.clear();
    eval("RAISED = 0 return true");
    server.closePeer();
    ASSERT_TRUE(framesUntil("RAISED == 1"));
    expectContained("onDisconnect");
    EXPECT_EQ(SocketManager::step(), 0);
    eval("SocketManager.onConnect = again return true");
    ASSERT_TRUE(connect());
    ASSERT_TRUE(framesUntil("AGAIN == 1"));
}

TEST_F(ContainmentTest, UnpackCallbacksMessagesSceneLoadsAndWaits) {
    fs::create_directories(root + "/zipsrc/d");
    write(root + "/zipsrc/d/one.txt", "1");
    write(root + "/zipsrc/two.txt", "2");
    ASSERT_EQ(moon::testing::runProgram({"sh", "-c", "cd '" + root + "/zipsrc' && zip -qr ../a.zip d two.txt"}), 0);
    eval("LZMA = Vellum.GetType('LZMA') ROOT = '" + root + "' return true");
    struct Row {
        const char* what;
        const char* start;  // Lua that makes the raising call happen within a few frames
    } rows[] = {
        {"unzipFile completion",
         "LZMA.unzipFile(ROOT .. '/a.zip', ROOT .. '/u1', nil, raiser('unzipFile completion'), function() end):Start()"},
        {"unzip completion",
         "LZMA.unzip('file://' .. ROOT .. '/a.zip', ROOT .. '/u2', nil, raiser('unzip completion'), function() end):Start()"},
        {"native message", "function onExternalInterface() raiser('native message')() end"},
        // The runtime holds the tree's OnLevelWasLoaded, which records into LEVELS.
        {"scene loaded",
         "local insert = table.insert "
         "table.insert = function(t, v) if t == LEVELS then table.insert = insert raiser('scene loaded')() end "
         "return insert(t, v) end"},
        {"coroutine", "coroutine.start(function() coroutine.step() raiser('coroutine')() end)"},
    };
    engine::SceneManager::registerScene(1, "next", nullptr);
    for (auto& row : rows) {
        SCOPED_TRACE(row.what);
        errors.clear();
        eval(std::string("RAISED = 0 ") + row.start + " return true");
        if (row.what == std::string("native message")) engine::NativeMessages::send("Main", "onExternalInterface", "{}");
        if (row.what == std::string("scene loaded")) engine::SceneManager::LoadScene(1, engine::LoadSceneMode::Additive);
        ASSERT_TRUE(framesUntil("RAISED == 1"));
        expectContained(row.what);
    }
    // The unpacker is used again successfully after its raising completions.
    eval("OK = nil LZMA.unzipFile(ROOT .. '/a.zip', ROOT .. '/u3', nil, function(ok) OK = ok end, function() end):Start()"
         " return true");
    ASSERT_TRUE(framesUntil("OK == true"));
    EXPECT_EQ(moon::resources::FileUtils::read(root + "/u3/two.txt"), "2");
}

// A progress callback that raises is a failure of the unpack, handed to the completion.
TEST_F(ContainmentTest, RaisingUnpackProgressEndsTheUnpackWithItsText) {
    ASSERT_EQ(moon::testing::runProgram({"sh", "-c", "cd '" + root + "' && echo 2 > two.txt && zip -q a.zip two.txt"}), 0);
    eval("LZMA = Vellum.GetType('LZMA') ROOT = '" + root + "' "
         "LZMA.unzipFile(ROOT .. '/a.zip', ROOT .. '/u', nil, function(ok, err) RESULT = tostring(ok) .. '|' .. err end,"
         " raiser('progress')):Start() return true");
    ASSERT_TRUE(framesUntil("RESULT ~= nil"));
    EXPECT_EQ(eval("return RESULT:match('^[^|]+|[^\\n]+')"), "false|[string \"eval\"]:1: raised by progress");
    EXPECT_TRUE(errors.empty()) << errors[0];
}

}  // namespace
