#pragma once

// Real HTTPS servers for the download tests, started by the test on free loopback ports only:
// nginx (HTTP/2, ETag, ranges, a rate-limited folder, redirects) and a python3 fault server
// (fault_server.py: truncation, resets, wrong lengths, chunked bodies, drip, stalls, status
// sequences, bad ranges, a gate, a log of request headers). Both present a server certificate for
// 127.0.0.1, ::1 and localhost from a throw-away CA made with openssl for this test process;
// clients trust only that CA.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/files.h"

namespace zorvik::testing {

// A private folder under the system's temporary folder, removed with the object.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& prefix = "zorvik-net");
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct TestCertificates {
    std::filesystem::path caFile;       // the CA clients trust
    std::filesystem::path otherCAFile;  // a CA that signed nothing the servers present
    std::filesystem::path serverCertificate, serverKey;
    // Made once per process.
    static const TestCertificates& shared();
};

// Deterministic content of `size` bytes; different seeds give different files.
Bytes patternBytes(std::size_t size, unsigned seed = 1);
void writeBytes(const std::filesystem::path& path, const Bytes& bytes);

class NginxServer {
public:
    NginxServer();
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // Files served at "/" (the "slow/" folder under it is rate-limited to 200 KB/s, "crawl/" to
    // 200 bytes a second). Besides
    // them: "/redirect-same/<path>" answers 302 to the same origin, "/redirect-localhost/<path>"
    // 302 to https://localhost on the same port, "/redirect-loop" 302 to itself.
    const std::filesystem::path& root() const { return root_; }
    int port() const { return port_; }
    std::string origin() const;  // "https://127.0.0.1:<port>/"
    std::string url(const std::string& path) const { return origin() + path; }
    // The path (with query) of every request answered so far, oldest first.
    std::vector<std::string> requestedPaths() const;

private:
    TemporaryFolder folder_;
    std::filesystem::path root_;
    int port_ = 0;
    pid_t pid_ = -1;
};

class FaultServer {
public:
    FaultServer();
    ~FaultServer();
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    const std::filesystem::path& root() const { return root_; }
    int port() const { return port_; }
    std::string origin() const;
    std::string url(const std::string& pathAndQuery) const { return origin() + pathAndQuery; }

    // The requests received so far, oldest first: {"path": ..., "headers": {...}}.
    std::vector<nlohmann::json> requests() const;
    std::size_t requestCount(const std::string& pathAndQuery) const;
    // Releases the requests held by "gate=<name>".
    void openGate(const std::string& name) const;

private:
    TemporaryFolder folder_;
    std::filesystem::path root_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace zorvik::testing
