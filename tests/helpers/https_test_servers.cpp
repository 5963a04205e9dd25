/*
 * Starts real HTTPS servers on loopback for tests and makes the certificates they share.
 * TestCertificates::shared builds a CA and a server certificate once per process with openssl in a
 * folder that lives until exit, and both servers take their certificate and key from it.
 * NginxServer writes its config into its own temporary folder, probes for a free port, starts
 * nginx in the foreground and polls until the port accepts, retrying on a fresh port when nginx
 * dies or stays silent. FaultServer starts a python3 script that reports its port on the first
 * line of its stdout, and reads requests back from requests.log in its root. Both destructors send
 * SIGTERM, then SIGKILL if the child has not exited.
 */
#include "helpers/https_test_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace zorvik::testing {

namespace fs = std::filesystem;

namespace {

void writeText(const fs::path& path, const std::string& text) {
    // Truncates any earlier content; the stream state is checked only after the write, so a failed
    // open or a failed write both throw.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void runShell(const std::string& command) {
    // std::system returns non-zero both when the shell cannot run and when the command exits with
    // a failure status.
    if (std::system(command.c_str()) != 0) throw std::runtime_error("command failed: " + command);
}

// A port the kernel had free a moment ago; the caller retries when someone else took it since.
int freeLoopbackPort() {
    // The port stays zero from value-initialisation, so bind lets the kernel pick one and
    // getsockname reads back which.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("no free loopback port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // A blocking connect to loopback succeeds only once something listens on the port, which is
    // the readiness test used for nginx.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

pid_t spawn(const std::vector<std::string>& arguments, int stdoutFD) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdin is /dev/null; stderr is not redirected, so it stays shared with the test
    // process.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (stdoutFD >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFD, 1);
    else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    // The pointers refer into `arguments`, which outlives the posix_spawnp call, so no copies are
    // needed.
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp searches PATH for argv[0] and returns an error number rather than setting
    // errno.
    const int result = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) throw std::runtime_error("cannot start " + arguments[0]);
    return pid;
}

void stop(pid_t pid) {
    // Guards against kill(0) and kill(-1), which would signal the whole process group or every
    // permitted process.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    // Up to 200 polls of 10 ms, about two seconds, for a clean exit before SIGKILL; the final
    // blocking waitpid reaps the child either way.
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

std::string nginxConfig(const fs::path& dir, const fs::path& root, int port) {
    const auto& certificates = TestCertificates::shared();
    const std::string p = std::to_string(port);
    std::ostringstream c;
    // master_process and daemon off keep nginx as the very process spawn returned, so waitpid and
    // stop reach it.
    c << "master_process off;\ndaemon off;\n"
      << "pid " << (dir / "nginx.pid").string() << ";\n"
      << "error_log " << (dir / "error.log").string() << " warn;\n"
      << "events { worker_connections 256; }\n"
      << "http {\n"
      << "  log_format uris '$request_uri';\n"
      << "  access_log " << (dir / "access.log").string() << " uris;\n"
      << "  client_body_temp_path " << (dir / "tmp").string() << ";\n"
      << "  proxy_temp_path " << (dir / "tmp").string() << ";\n"
      << "  fastcgi_temp_path " << (dir / "tmp").string() << ";\n"
      << "  uwsgi_temp_path " << (dir / "tmp").string() << ";\n"
      << "  scgi_temp_path " << (dir / "tmp").string() << ";\n"
      << "  default_type application/octet-stream;\n"
      << "  sendfile on;\n"
      << "  server {\n"
      << "    listen 127.0.0.1:" << p << " ssl http2;\n"
      << "    server_name localhost;\n"
      << "    ssl_certificate " << certificates.serverCertificate.string() << ";\n"
      << "    ssl_certificate_key " << certificates.serverKey.string() << ";\n"
      << "    root " << root.string() << ";\n"
      << "    etag on;\n"
      << "    location /slow/ { limit_rate 200k; }\n"
      << "    location /crawl/ { limit_rate 200; }\n"
      << "    location ~ ^/redirect-same/(.*)$ { return 302 https://127.0.0.1:" << p << "/$1; }\n"
      << "    location ~ ^/redirect-localhost/(.*)$ { return 302 https://localhost:" << p << "/$1; }\n"
      << "    location = /redirect-loop { return 302 https://127.0.0.1:" << p << "/redirect-loop; }\n"
      << "  }\n"
      << "}\n";
    // Every path nginx writes (pid, logs, temp folders) lies under `dir`, so nothing lands outside
    // the server's own folder.
    return c.str();
}

fs::path sourceDir() { return fs::path(ZORVIK_TEST_HELPERS_DIR); }

}  // namespace

TemporaryFolder::TemporaryFolder(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the trailing XXXXXX in place, so the string buffer must be writable, which
    // data() gives since C++17.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() { removeItemQuietly(path_); }

const TestCertificates& TestCertificates::shared() {
    // Declared before `certificates`, so it is built first and, as statics are destroyed in
    // reverse order, removed after them at exit.
    static TemporaryFolder folder("zorvik-ca");
    // If any openssl step throws, the static stays uninitialised and the next call to shared()
    // runs the whole lambda again.
    static const TestCertificates certificates = [] {
        const fs::path d = folder.path();
        writeText(d / "server.ext",
                  "subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                  "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n");
        const std::string q = " >/dev/null 2>&1";
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        const std::string ca = " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign";
        const std::string in = "cd '" + d.string() + "' && ";
        // Both CAs and the server certificate are valid for two days and use P-256 keys without
        // passphrases; q hides openssl's output.
        runShell(in + "openssl req -x509" + ec + " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Zorvik Test CA'" + ca + q);
        runShell(in + "openssl req -x509" + ec + " -keyout other.key -out other.pem -days 2 -subj '/CN=Zorvik Other CA'" + ca + q);
        runShell(in + "openssl req" + ec + " -keyout server.key -out server.csr -subj /CN=localhost" + q);
        runShell(in + "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
                      "-extfile server.ext -out server.pem" + q);
        TestCertificates made;
        made.caFile = d / "ca.pem";
        made.otherCAFile = d / "other.pem";
        made.serverCertificate = d / "server.pem";
        made.serverKey = d / "server.key";
        return made;
    }();
    return certificates;
}

Bytes patternBytes(std::size_t size, unsigned seed) {
    Bytes bytes(size);
    // The state depends only on seed, so the same size and seed always yield the same bytes.
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        // Each byte is the top eight bits of a 32-bit linear congruential state that wraps modulo
        // 2^32 through unsigned arithmetic.
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

void writeBytes(const fs::path& path, const Bytes& bytes) {
    // Creates missing parent folders first, so nested paths such as root/slow/name work.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// folder_ is declared before root_, so it already exists when root_ is computed from its path.
NginxServer::NginxServer() : folder_("zorvik-nginx"), root_(folder_.path() / "www") {
    fs::create_directories(root_ / "slow");
    fs::create_directories(folder_.path() / "tmp");
    // Another process may take the port between our probe and nginx's bind: then try another.
    for (int attempt = 0; attempt < 20; ++attempt) {
        port_ = freeLoopbackPort();
        const auto config = folder_.path() / "nginx.conf";
        writeText(config, nginxConfig(folder_.path(), root_, port_));
        pid_ = spawn({"nginx", "-e", (folder_.path() / "error.log").string(), "-p", folder_.path().string(), "-c",
                      config.string()},
                     -1);
        // Up to 500 polls of 10 ms, about five seconds, per attempt; with 20 attempts the
        // constructor gives up after roughly 100 seconds.
        for (int i = 0; i < 500; ++i) {
            // nginx exits by itself when it cannot bind; reaping it here and clearing pid_ makes
            // the stop below return at once.
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            if (accepts(port_)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Reached when nginx stays up without accepting in time; it is stopped before a new port
        // is tried.
        stop(pid_);
        pid_ = -1;
    }
    throw std::runtime_error("nginx did not start");
}

NginxServer::~NginxServer() { stop(pid_); }

std::vector<std::string> NginxServer::requestedPaths() const {
    std::vector<std::string> paths;
    std::ifstream log(folder_.path() / "access.log");
    // One line per answered request, holding only $request_uri as set by the log_format; a missing
    // log yields an empty list.
    for (std::string line; std::getline(log, line);) paths.push_back(line);
    return paths;
}

// The trailing slash means url() expects paths without a leading slash.
std::string NginxServer::origin() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

FaultServer::FaultServer() : folder_("zorvik-faults"), root_(folder_.path() / "www") {
    fs::create_directories(root_);
    // Created empty so requests() reads nothing, rather than failing to open, before any request
    // has been logged.
    writeText(root_ / "requests.log", "");
    const auto& certificates = TestCertificates::shared();
    int pipeFDs[2];
    // O_CLOEXEC keeps the read end out of the child; the dup2 onto stdout clears the flag on the
    // copy the child keeps.
    if (::pipe2(pipeFDs, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // The system interpreter: version-manager shims cost a second or more per start.
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    pid_ = spawn({python, (sourceDir() / "fault_server.py").string(), root_.string(),
                  certificates.serverCertificate.string(), certificates.serverKey.string()},
                 pipeFDs[1]);
    ::close(pipeFDs[1]);
    std::string line;
    char c;
    while (::read(pipeFDs[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(pipeFDs[0]);
    // atoi yields 0 for an empty or non-numeric line, so "43817\n" gives 43817 and any failed
    // start gives a value caught below.
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) {
        stop(pid_);
        throw std::runtime_error("the fault server did not start");
    }
}

FaultServer::~FaultServer() { stop(pid_); }

std::string FaultServer::origin() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

std::vector<nlohmann::json> FaultServer::requests() const {
    std::ifstream in(root_ / "requests.log");
    std::vector<nlohmann::json> out;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    return out;
}

std::size_t FaultServer::requestCount(const std::string& pathAndQuery) const {
    std::size_t count = 0;
    for (const auto& request : requests())
        if (request["path"] == "/" + pathAndQuery) ++count;
    return count;
}

// Creates an empty "<name>.open" file in the server's root.
void FaultServer::openGate(const std::string& name) const { writeText(root_ / (name + ".open"), ""); }

}  // namespace zorvik::testing
