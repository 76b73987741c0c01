// The nginx test fixture: temporary prefix, configuration, certificates, start and stop.
#include "resources/nginx_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// Gives a test its own nginx in a temporary directory: it makes certificates with the openssl
// program if TLS is wanted, writes the configuration, starts the server and waits until its ports
// accept connections. The constructor returns only with a running server or throws; the destructor
// stops it and deletes the directory. A pid_ below zero means there is no process to stop. The log
// readers work on files in that directory, so read them while the fixture lives.
extern char** environ;

namespace moon::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// With tiedToParent the child gets SIGKILL when this process dies, so a test that crashes or is
// killed by its time-out leaves no server behind.
pid_t spawn(const std::vector<std::string>& argv, bool quiet, bool tiedToParent = false) {
    // The pointers refer to argv's own strings, and exec needs the closing null. The list is built
    // before the fork, so the child only has to use it.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (tiedToParent) {
        const pid_t parent = getpid();
        pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            // If the parent died before prctl took effect, no signal would come; a changed parent
            // pid reveals that.
            if (getppid() != parent) _exit(127);
            execvp(args[0], args.data());
            // Reached only when exec fails. _exit skips the exit handlers and buffered output
            // copied from the parent. The caller still gets a valid pid here and sees the failure
            // as exit status 127.
            _exit(127);
        }
        return pid;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Waits for pid to exit within limit; its exit status, or -1 (then it was killed).
int waitExit(pid_t pid, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        // waitpid has no time-out of its own, so it is polled every 5 ms. A process ended by a
        // signal counts as -1, like a failed wait.
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(5ms);
    }
    kill(pid, SIGKILL);
    // Collects the killed child so no zombie remains, trying again when a signal interrupts the
    // wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return -1;
}

// Tests for a listener by connecting and closing at once; no request is sent.
bool accepts(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Each search resumes behind the inserted value, so a value containing its own key is not expanded
// again. Keys later in the list are still replaced inside values inserted earlier.
std::string substitute(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
    for (auto& [key, value] : values)
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    return text;
}

}  // namespace

// Blocks for up to 60 seconds. The result is 0 on success, the program's own status on failure,
// and -1 if it did not start, was killed or ran out of time.
int runProgram(const std::vector<std::string>& argv) {
    pid_t pid = spawn(argv, true);
    if (pid < 0) return -1;
    return waitExit(pid, 60s);
}

// The certificate is self-signed and valid for two days. -nodes leaves the key unencrypted, so
// openssl does not stop to ask for a passphrase.
TestCa TestCa::make(const fs::path& dir, std::string_view name) {
    TestCa ca{dir / (std::string(name) + ".pem"), dir / (std::string(name) + ".key")};
    int rc = runProgram({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                         "-nodes", "-keyout", ca.key.string(), "-out", ca.cert.string(), "-days", "2", "-subj",
                         "/CN=" + std::string(name)});
    if (rc != 0) throw std::runtime_error("openssl could not make the test CA " + std::string(name));
    return ca;
}

void TestCa::issue(const fs::path& dir, std::string_view stem, std::string_view host) const {
    const std::string s(stem);
    const auto serverKey = dir / (s + ".key"), csr = dir / (s + ".csr"), pem = dir / (s + ".pem"),
               ext = dir / (s + ".ext");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // openssl reads it. The host goes into subjectAltName because TLS clients match names there.
    std::ofstream(ext) << "subjectAltName=DNS:" << host << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
    int rc = runProgram({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                         "-keyout", serverKey.string(), "-out", csr.string(), "-subj", "/CN=" + std::string(host)});
    // Signing needs the request file from the first step, so it is skipped when that step failed.
    if (rc == 0)
        rc = runProgram({"openssl", "x509", "-req", "-in", csr.string(), "-CA", cert.string(), "-CAkey", key.string(),
                         "-CAcreateserial", "-out", pem.string(), "-days", "2", "-extfile", ext.string()});
    if (rc != 0) throw std::runtime_error("openssl could not issue the certificate for " + std::string(host));
}

// Binds to port 0, reads back the kernel's choice and closes the socket. The port is therefore
// free again on return and not reserved, which is why the constructor retries.
int NginxFixture::freePort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0) close(fd);
    if (port == 0) throw std::runtime_error("no free loopback port");
    return port;
}

NginxFixture::NginxFixture(Options options) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/moon-nginx-XXXXXX";
    // mkdtemp replaces the six X in place, so pattern holds the real directory name afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary nginx prefix");
    dir_ = pattern;
    root_ = dir_ / "root";
    fs::create_directories(root_);
    fs::create_directories(dir_ / "tmp");
    if (options.tls) {
        ca_ = TestCa::make(dir_, "moon-test-ca");
        // The stem "server" must match the server.pem and server.key named in writeConfig.
        // Certificates do not depend on the port, so they are made once, before the retries.
        ca_.issue(dir_, "server", options.tlsHost);
    }
    // A port picked free can be taken before nginx binds it: try a few times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = freePort();
        tlsPort_ = options.tls ? freePort() : 0;
        writeConfig(options);
        if (launch(options.startLimit)) return;
    }
    // The log lies inside dir_, so it is read before the removal. The destructor does not run when
    // a constructor throws, so the directory must be deleted here.
    std::string log = errorLog();
    fs::remove_all(dir_);
    throw std::runtime_error("nginx did not start: " + log);
}

NginxFixture::~NginxFixture() {
    // The server must be gone before its files are. The error_code form keeps a failed removal
    // from throwing out of the destructor.
    stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

void NginxFixture::writeConfig(const Options& options) const {
    const std::vector<std::pair<std::string, std::string>> values{
        {"@ROOT@", root_.string()}, {"@DIR@", dir_.string()}, {"@PORT@", std::to_string(port_)}};
    const std::string d = dir_.string();
    std::ofstream conf(dir_ / "nginx.conf", std::ios::trunc);
    // Run by root, nginx would hand its workers to an unprivileged user who cannot read the
    // private prefix; keep them as the current user.
    if (geteuid() == 0)
        if (const passwd* pw = getpwuid(geteuid())) conf << "user " << pw->pw_name << ";\n";
    // "daemon off" keeps nginx as the very process that was spawned, so pid_ stays valid for
    // waiting and signalling. Logs, pid file and temporary paths all point into the private
    // directory.
    conf << "worker_processes 1;\ndaemon off;\npid " << d << "/nginx.pid;\nerror_log " << d << "/error.log info;\n"
         << "events { worker_connections 256; }\nhttp {\n"
         << "  default_type application/octet-stream;\n"
         << "  log_format moon '" << kAccessLogFormat << "';\n"
         << "  access_log " << d << "/access.log moon;\n"
         << "  client_body_temp_path " << d << "/tmp/body;\n  proxy_temp_path " << d << "/tmp/proxy;\n"
         << "  fastcgi_temp_path " << d << "/tmp/fastcgi;\n  uwsgi_temp_path " << d << "/tmp/uwsgi;\n"
         << "  scgi_temp_path " << d << "/tmp/scgi;\n"
         << "  keepalive_timeout 5s;\n"
         << substitute(options.http, values) << "\n"
         << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    server_name localhost;\n    root " << root_.string()
         << ";\n"
         << substitute(options.locations, values) << "\n  }\n";
    // The TLS server repeats the same root and locations. @PORT@ in them still stands for the
    // plain HTTP port, as both servers share one set of values.
    if (options.tls) {
        conf << "  server {\n    listen 127.0.0.1:" << tlsPort_ << " ssl;\n    server_name " << options.tlsHost
             << ";\n    ssl_certificate " << d << "/server.pem;\n    ssl_certificate_key " << d << "/server.key;\n"
             << "    root " << root_.string() << ";\n"
             << substitute(options.locations, values) << "\n  }\n";
    }
    conf << "}\n";
}

bool NginxFixture::launch(std::chrono::milliseconds limit) {
    std::error_code ec;
    // Drops the log of an earlier attempt, so errorLog() tells about the latest start only.
    fs::remove(dir_ / "error.log", ec);
    pid_ = spawn({"nginx", "-p", dir_.string(), "-c", (dir_ / "nginx.conf").string(), "-e", (dir_ / "error.log").string()},
                 false, true);
    if (pid_ < 0) return false;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // waitpid has already collected the process, so its pid may be reused; clearing it
            // keeps stop() from signalling a stranger.
            pid_ = -1;
            return false;
        }
        // With TLS on, both ports must answer before the server counts as ready.
        if (accepts(port_) && (tlsPort_ == 0 || accepts(tlsPort_))) return true;
        std::this_thread::sleep_for(10ms);
    }
    stop();
    return false;
}

void NginxFixture::stop() {
    if (pid_ < 0) return;
    kill(pid_, SIGTERM);
    // Allows five seconds after SIGTERM, then waitExit kills the process. Clearing pid_ afterwards
    // makes a second stop() do nothing.
    waitExit(pid_, 5s);
    pid_ = -1;
}

std::string NginxFixture::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::string NginxFixture::tlsUrl(std::string_view path, std::string_view host) const {
    return "https://" + std::string(host) + ":" + std::to_string(tlsPort_) + std::string(path);
}

// A log that does not exist yet reads as empty text and gives no lines.
std::vector<std::string> NginxFixture::accessLog() const {
    std::vector<std::string> lines;
    std::istringstream in(readText(dir_ / "access.log"));
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// nginx logs a request when it has finished with it, so a client can hold the answer before the
// line is there. On time-out the lines found so far are returned, so callers must check the count.
std::vector<std::string> NginxFixture::waitForAccessLog(size_t n, std::chrono::milliseconds limit) const {
    auto deadline = std::chrono::steady_clock::now() + limit;
    auto lines = accessLog();
    while (lines.size() < n && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
        lines = accessLog();
    }
    return lines;
}

void NginxFixture::clearAccessLog() const {
    // nginx appends, so cutting the file to nothing starts the log afresh.
    std::error_code ec;
    // A missing log is ignored through ec.
    fs::resize_file(dir_ / "access.log", 0, ec);
}

std::string NginxFixture::errorLog() const { return readText(dir_ / "error.log"); }

}  // namespace moon::testing
