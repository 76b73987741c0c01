// A real nginx on loopback for tests: a temporary prefix with its own configuration, logs and
// document root, free ports picked at start, an optional HTTPS server whose certificate comes
// from a test CA made by the openssl tool. Every wait is bounded; the destructor stops nginx
// (SIGTERM, SIGKILL after a grace period) and removes the prefix.
//
//   moon::testing::NginxFixture nginx({.locations = "location /files/ { alias @ROOT@/; }", .tls = true});
//   write(nginx.root() / "a.bin", bytes);
//   get(nginx.url("/files/a.bin"));  get(nginx.tlsUrl("/files/a.bin"), nginx.caFile());
//
// Access log lines (format kAccessLogFormat) let a test see what requests arrived.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace moon::testing {

// Runs a program (searched in PATH) with its output discarded; its exit status, or -1.
int runProgram(const std::vector<std::string>& argv);

// A certificate authority made for one test run: PEM certificate and key.
struct TestCa {
    std::filesystem::path cert;
    std::filesystem::path key;

    // Makes a CA called name in dir.
    static TestCa make(const std::filesystem::path& dir, std::string_view name);
    // Issues a server certificate for host (a DNS name); writes stem.pem and stem.key in dir.
    void issue(const std::filesystem::path& dir, std::string_view stem, std::string_view host) const;
};

class NginxFixture {
public:
    // "$request_method $request_uri $server_protocol "$http_range" $status $body_bytes_sent"
    static constexpr const char* kAccessLogFormat =
        "$request_method $request_uri $server_protocol \"$http_range\" $status $body_bytes_sent";

    struct Options {
        // Server-level directives (locations) used by every server. "@ROOT@" stands for the
        // document root, "@PORT@" for the plain port, "@DIR@" for the prefix.
        std::string locations;
        // http-level directives (map, upstream), same substitutions.
        std::string http;
        // Adds an HTTPS server with the same locations; its certificate names tlsHost.
        bool tls = false;
        std::string tlsHost = "localhost";
        std::chrono::milliseconds startLimit{10000};
    };

    explicit NginxFixture(Options options);
    ~NginxFixture();
    NginxFixture(const NginxFixture&) = delete;
    NginxFixture& operator=(const NginxFixture&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    const std::filesystem::path& root() const { return root_; }
    int port() const { return port_; }
    int tlsPort() const { return tlsPort_; }
    // http://127.0.0.1:port + path (path begins with "/").
    std::string url(std::string_view path) const;
    // https://host:tlsPort + path.
    std::string tlsUrl(std::string_view path, std::string_view host = "localhost") const;
    // The test CA that signed the HTTPS server's certificate.
    const std::filesystem::path& caFile() const { return ca_.cert; }

    // Lines of the access log so far.
    std::vector<std::string> accessLog() const;
    // Waits (bounded) until the access log has at least n lines; returns them.
    std::vector<std::string> waitForAccessLog(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;
    void clearAccessLog() const;
    std::string errorLog() const;

    // Stops nginx; the destructor does it too.
    void stop();

    // A TCP port on 127.0.0.1 that was free a moment ago.
    static int freePort();

private:
    void writeConfig(const Options& options) const;
    bool launch(std::chrono::milliseconds limit);

    std::filesystem::path dir_;
    std::filesystem::path root_;
    TestCa ca_;
    int port_ = 0;
    int tlsPort_ = 0;
    pid_t pid_ = -1;
};

}  // namespace moon::testing
