// One scripted exchange with socat as the server: it reads the client's frame into a file,
// answers with one frame and hangs up.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "net/socket_fixture.h"

extern char** environ;

namespace moon::net::testing {
namespace {

using std::chrono::milliseconds;
using Bytes = std::vector<uint8_t>;

// Whether a socket listens on 127.0.0.1:port, read from the kernel's table of TCP sockets.
bool listening(int port) {
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    char want[32];
    std::snprintf(want, sizeof want, "0100007F:%04X", port);
    std::getline(tcp, line);  // header
    while (std::getline(tcp, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (local == want && state == "0A") return true;
    }
    return false;
}

class Socat {
public:
    Socat(int port, const std::string& script) {
        std::string listen = "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr";
        std::string system = "SYSTEM:" + script;
        const char* argv[] = {"socat", "-T5", listen.c_str(), system.c_str(), nullptr};
        if (posix_spawnp(&pid_, "socat", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    }
    ~Socat() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

class SocatTest : public SocketTest {};

TEST_F(SocatTest, ScriptedExchange) {
    auto dir = std::filesystem::path(MOON_BINARY_DIR) / "tests" / "net";
    std::filesystem::create_directories(dir);
    auto out = dir / "socat_exchange.bin";
    std::filesystem::remove(out);
    int port = unusedPort();
    // socat parses its address text, so the shell script goes through a file.
    auto script = dir / "socat_exchange.sh";
    std::ofstream(script) << "head -c 4 > '" << out.string() << "'\nprintf '\\003\\000pong'\nsleep 0.2\n";
    Socat socat(port, "sh " + script.string());
    ASSERT_TRUE(socat.started());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!listening(port) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(10));
    ASSERT_TRUE(listening(port));

    SocketManager::connect("127.0.0.1", port);
    ASSERT_TRUE(pumpUntil([&] { return count(Event::Connect) == 1; }));
    compose({'p', 'i', 'n'});
    SocketManager::send(4);
    ASSERT_TRUE(pumpUntil([&] { return count(Event::Disconnect) == 1; }));
    EXPECT_EQ(received(), (std::vector<Bytes>{{'p', 'o', 'n', 'g'}}));
    std::ifstream in(out, std::ios::binary);
    Bytes written((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(written, (Bytes{2, 'p', 'i', 'n'}));
}

}  // namespace
}  // namespace moon::net::testing
