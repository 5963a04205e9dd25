#include "platform/system/single_instance.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "tests/app/links/process_support.h"
#include "tests/helpers/temporary_folder.h"

namespace zorvik {
namespace {

using test::countPrefix;
using test::readLines;
using test::waitForLines;

// Every process of a test runs with its own runtime folder, so the channel lives in
// <runtime>/zorvik and no test meets another's primary.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(runtime(), folder.path());
        ::chmod(runtime().c_str(), 0700);
    }

    std::filesystem::path runtime() const { return folder.path() / "run"; }
    std::filesystem::path channel() const { return runtime() / "zorvik"; }
    std::filesystem::path socketPath() const { return channel() / InstanceChannel::socketName; }
    std::filesystem::path record() const { return folder.path() / "record"; }
    std::map<std::string, std::string> environment() const {
        auto variables = std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", runtime().string()},
                                                            {"XDG_CACHE_HOME", (folder.path() / "cache").string()},
                                                            {"ZORVIK_PROBE_RECORD", record().string()}};
        for (const auto& [name, value] : overrides) variables[name] = value;
        return variables;
    }
    std::map<std::string, std::string> overrides;
    pid_t launch(const std::vector<std::string>& arguments,
                 const std::optional<std::filesystem::path>& errors = std::nullopt) {
        return processes.start(ZORVIK_INSTANCE_PROBE, arguments, environment(), errors);
    }
    // Starts a primary and waits until it serves.
    pid_t startPrimary(const std::vector<std::string>& arguments = {}) {
        const std::size_t before = countPrefix(readLines(record()), "primary ");
        const pid_t pid = launch(arguments);
        EXPECT_TRUE(waitForLines(record(), [&](const auto& lines) { return countPrefix(lines, "primary ") > before; }));
        return pid;
    }
    // A later launch with these arguments; its exit status.
    std::optional<int> forward(const std::vector<std::string>& arguments) {
        return processes.wait(launch(arguments), 10);
    }

    test::TemporaryFolder folder;
    test::Processes processes;
};

// A raw client: connects and sends the bytes; what it hears before the server closes, or none
// when nothing came within `seconds`.
std::optional<std::string> rawExchange(const std::string& path, const std::string& bytes, double seconds) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    if (!bytes.empty()) [[maybe_unused]]
        const auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string heard;
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(seconds * 1000)) <= 0) {
            ::close(fd);
            return std::nullopt;
        }
        char buffer[64];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        heard.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return heard;
}

TEST_F(SingleInstanceTest, LaterLaunchesHandTheirArgumentsToThePrimaryInOrder) {
    const pid_t primary = startPrimary({"zorvik://v1/apply?theme=own", "--settings"});
    EXPECT_EQ(forward({"zorvik://v1/apply?theme=a", "--settings", "junk", "--gallery",
                       "zorvik://v1/apply?theme=..%2F..", "https://example.org/", "--welcome"}),
              0);
    EXPECT_EQ(forward({"zorvik://v9"}), 0);
    EXPECT_EQ(forward({}), 0);
    ASSERT_TRUE(waitForLines(record(), [](const auto& lines) { return lines.size() >= 5; }));
    const auto lines = readLines(record());
    EXPECT_EQ(lines[1], "launch url zorvik://v1/apply?theme=own apply own");
    EXPECT_EQ(lines[2],
              "url zorvik://v1/apply?theme=a apply a | settings | gallery | "
              "url zorvik://v1/apply?theme=..%2F.. refuse ../.. | url https://example.org/ ignore | welcome");
    EXPECT_EQ(lines[3], "url zorvik://v9 gallery");
    EXPECT_EQ(lines[4], "(nothing)");

    EXPECT_EQ(forward({"--probe-quit"}), 0);
    EXPECT_EQ(processes.wait(primary, 10), 0);
}

// A launch waits for what it asked for to be done and says when the primary could not do it.
TEST_F(SingleInstanceTest, ALaunchHearsWhetherThePrimaryShowedWhatItAskedFor) {
    overrides["ZORVIK_PROBE_REPLY_DEADLINE"] = "1";
    const pid_t primary = startPrimary();
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {{"--gallery"}, 0, {}},
        {{"zorvik://v1/apply?theme=a"}, 0, {}},
        {{"--gallery", "--probe-fail"}, 1, {"Zorvik is already running but could not show the gallery."}},
        {{"--gallery", "--probe-silent"},
         1,
         {"Zorvik is already running but did not say in time whether it showed what was asked for."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
        const auto errors = folder.path() / "errors";
        std::filesystem::remove(errors);
        EXPECT_EQ(processes.wait(launch(c.arguments, errors), 20), c.status);
        EXPECT_EQ(readLines(errors), c.errors);
    }
    EXPECT_EQ(forward({"--probe-quit"}), 0);
    EXPECT_EQ(processes.wait(primary, 10), 0);
}

// A primary of an earlier build acknowledges and closes; one of a later build may send an outcome
// this build does not know. Neither keeps the launch waiting or fails it. A primary that never
// gives its outcome is waited for only so long.
TEST_F(SingleInstanceTest, TheOutcomeIsOptionalForThePrimaryAndBoundedForTheLaunch) {
    using Kind = InstanceChannel::Answer::Kind;
    const std::string path = (folder.path() / "fake.sock").string();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    const std::string message = *InstanceMessage::encode({"--gallery"});
    struct Case {
        const char* name;
        std::string answer;  // after the message; the fake closes after it unless `holds`
        bool holds;
        Kind kind;
        std::string failed;
    };
    const Case cases[] = {
        {"an earlier build", "\x01", false, Kind::acknowledged, ""},
        {"done", "\x01\x02", false, Kind::done, ""},
        {"failed", "\x01\x03the gallery", false, Kind::failed, "the gallery"},
        {"a later build's outcome", "\x01\x09", false, Kind::acknowledged, ""},
        {"never an outcome", "\x01", true, Kind::unanswered, ""},
        {"no acknowledgement", "", true, Kind::none, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::thread fake([&] {
            const int connection = ::accept(listener, nullptr, nullptr);
            std::string received;
            char buffer[256];
            while (received.size() < message.size()) {
                const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                received.append(buffer, static_cast<std::size_t>(n));
            }
            [[maybe_unused]] const auto sent = ::send(connection, c.answer.data(), c.answer.size(), MSG_NOSIGNAL);
            // Held: until the launch gives up and closes its end.
            if (c.holds) [[maybe_unused]]
                const auto closed = ::recv(connection, buffer, sizeof buffer, 0);
            ::close(connection);
        });
        const auto started = std::chrono::steady_clock::now();
        const auto answer = InstanceChannel::send(path, message, 1, 1);
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        fake.join();
        EXPECT_EQ(answer.kind, c.kind);
        EXPECT_EQ(answer.failed, c.failed);
        // The waits are one second each; a closed connection ends the wait at once.
        EXPECT_LT(waited, c.holds ? 10.0 : 0.9);
    }
    ::close(listener);
}

TEST_F(SingleInstanceTest, FourLaunchesAtOnceMakeOnePrimary) {
    std::vector<pid_t> pids;
    for (int i = 0; i < 4; ++i) pids.push_back(launch({"--gallery"}));
    ASSERT_TRUE(waitForLines(record(), [](const auto& lines) { return countPrefix(lines, "gallery") == 3; }));
    const auto lines = readLines(record());
    ASSERT_EQ(countPrefix(lines, "primary "), 1u);
    const pid_t primary = std::stoi(lines[0].substr(std::string("primary ").size()));
    ASSERT_NE(std::find(pids.begin(), pids.end(), primary), pids.end());
    for (const pid_t pid : pids) {
        if (pid == primary) continue;
        EXPECT_EQ(processes.wait(pid, 10), 0);
    }
    EXPECT_EQ(processes.wait(primary, 0), std::nullopt);  // still serving
}

// Without a runtime folder of this user's closed to others, the channel does not go to a shared
// folder where another user could take its name first (/tmp/zorvik-<uid> made by someone else
// used to turn it off): it lives in a private folder of the user's cache folder, and the log says so.
TEST_F(SingleInstanceTest, WithoutATrustedRuntimeFolderTheChannelLivesInTheCacheFolder) {
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    const auto fallback = folder.path() / "cache" / "zorvik" / (std::string("runtime-") + host);
    const auto squatted = folder.path() / "squatted";
    std::filesystem::create_directory(squatted);
    const std::string notPrivate = "XDG_RUNTIME_DIR=" + squatted.string() + " is not a private folder of this user";
    const struct Case {
        const char* name;
        std::string runtime;
        std::function<void()> prepare;
        std::string why;  // what the log says of it
    } cases[] = {
        {"unset", "", [] {}, "XDG_RUNTIME_DIR is not set"},
        {"relative", "run", [] {}, "XDG_RUNTIME_DIR=run is not a private folder of this user"},
        {"open to others", squatted.string(), [&] { ::chmod(squatted.c_str(), 0777); }, notPrivate},
        {"another user's", squatted.string(),
         [&] {
             ::chmod(squatted.c_str(), 0700);
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(squatted.c_str(), 4242, 4242), 0);
             }
         },
         notPrivate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "another user's" && ::geteuid() != 0)
            GTEST_SKIP() << "giving a folder to another user needs root";
        c.prepare();
        overrides = {{"XDG_RUNTIME_DIR", c.runtime}};
        const auto log = folder.path() / (std::string(c.name) + ".log");
        const std::size_t before = countPrefix(readLines(record()), "primary ");
        const pid_t primary = launch({}, log);
        ASSERT_TRUE(waitForLines(record(), [&](const auto& lines) { return countPrefix(lines, "primary ") > before; }));
        EXPECT_TRUE(std::filesystem::exists(fallback / InstanceChannel::socketName));
        EXPECT_FALSE(std::filesystem::exists(channel()));
        EXPECT_EQ(forward({"--gallery"}), 0);
        const auto lines = readLines(log);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "zorvik: " + c.why + "; the single-instance channel is in " + fallback.string());
        struct stat info {};
        ASSERT_EQ(::stat(fallback.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(forward({"--probe-quit"}), 0);
        EXPECT_EQ(processes.wait(primary, 10), 0);
    }
    EXPECT_EQ(countPrefix(readLines(record()), "gallery"), 4u);
}

TEST_F(SingleInstanceTest, KilledPrimaryLeavesNothingInTheWay) {
    processes.kill(startPrimary());
    ASSERT_TRUE(std::filesystem::exists(socketPath()));  // stale, and no obstacle
    const pid_t next = startPrimary();
    EXPECT_EQ(countPrefix(readLines(record()), "primary "), 2u);
    EXPECT_EQ(forward({"--gallery"}), 0);
    EXPECT_TRUE(waitForLines(record(), [](const auto& lines) { return countPrefix(lines, "gallery") == 1; }));
    processes.kill(next);
}

TEST_F(SingleInstanceTest, LockHolderThatDoesNotAnswerEndsTheLaunchWithAMessage) {
    std::filesystem::create_directory(channel());
    ::chmod(channel().c_str(), 0700);
    const int lock = ::open((channel() / InstanceChannel::lockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    const auto errors = folder.path() / "errors";
    EXPECT_EQ(processes.wait(launch({"--gallery"}, errors), 10), 1);
    EXPECT_EQ(readLines(errors), std::vector<std::string>{"Zorvik is already running but did not answer."});
    ::close(lock);
}

TEST_F(SingleInstanceTest, HostileClientsAreDroppedWhileAGoodOneIsServed) {
    startPrimary();
    const std::string path = socketPath().string();
    std::string oversized = "ZVI1";
    oversized += std::string("\x40\0\0\0", 4);                                                       // 64 arguments ...
    for (int i = 0; i < 9; ++i) oversized += std::string("\0\x20\0\0", 4) + std::string(8192, 'x');  // ... of 8 KiB
    const std::vector<std::pair<const char*, std::string>> hostile = {
        {"oversized", oversized},
        {"garbage", "GET / HTTP/1.1\r\n\r\n"},
        {"not UTF-8", std::string("ZVI1\x01\0\0\0\x02\0\0\0\xC3\x28", 14)},
        {"trailing bytes", std::string("ZVI1\0\0\0\0!", 9)},
    };
    for (const auto& [name, bytes] : hostile) EXPECT_EQ(rawExchange(path, bytes, 5), "") << name;

    // A launcher of an earlier build reads the acknowledgement, the first byte, and goes.
    const auto earlier = rawExchange(path, *InstanceMessage::encode({"--settings"}), 5);
    ASSERT_TRUE(earlier && !earlier->empty());
    EXPECT_EQ(earlier->front(), '\x01');

    // A silent client holds nothing up, and is closed at its deadline.
    std::optional<std::string> silent;
    std::thread waiting([&] { silent = rawExchange(path, "", 5); });
    EXPECT_EQ(forward({"--settings"}), 0);
    waiting.join();
    EXPECT_EQ(silent, "");
    EXPECT_EQ(readLines(record()).back(), "settings");
    EXPECT_EQ(readLines(record()).size(), 3u);
}

// As root: a process of another user cannot reach the channel; when the folder is forced open it
// connects, and the primary closes the connection without reading it.
TEST_F(SingleInstanceTest, AnotherUserCannotUseTheChannel) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch a child to another user";
    startPrimary();
    const std::string path = socketPath().string();
    const std::string message = *InstanceMessage::encode({"--gallery"});
    auto asNobody = [&](const std::function<int()>& body) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
            ::_exit(body());
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(asNobody([&] { return InstanceChannel::send(path, message, 2).taken() ? 1 : 0; }), 0);

    for (const auto& [place, mode] : std::vector<std::pair<std::filesystem::path, mode_t>>{
             {folder.path(), 0711}, {runtime(), 0711}, {channel(), 0777}, {socketPath(), 0777}})
        ASSERT_EQ(::chmod(place.c_str(), mode), 0);
    EXPECT_EQ(asNobody([&] {
                  const auto heard = rawExchange(path, message, 5);
                  return !heard ? 2 : heard->empty() ? 0 : 1;
              }),
              0);
    // A runtime folder open to others is not trusted, so it is closed again for our own launch.
    ASSERT_EQ(::chmod(runtime().c_str(), 0700), 0);
    EXPECT_EQ(forward({"--settings"}), 0);
    EXPECT_EQ(readLines(record()).back(), "settings");
    EXPECT_EQ(countPrefix(readLines(record()), "gallery"), 0u);
}

// As root: a server of another user never gets our arguments.
TEST_F(SingleInstanceTest, ClientRefusesAServerOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch a child to another user";
    ASSERT_EQ(::chmod(folder.path().c_str(), 0711), 0);
    const auto open = folder.path() / "open";
    std::filesystem::create_directory(open);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    const std::string path = (open / "foreign.sock").string();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
    ASSERT_EQ(::listen(listener, 4), 0);

    const std::string message = *InstanceMessage::encode({"--gallery"});
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
        ::_exit(InstanceChannel::send(path, message, 2).taken() ? 1 : 0);
    }
    const int connection = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(connection, 0);
    const char answer = 1;  // a server that acknowledges anything
    [[maybe_unused]] const auto sent = ::send(connection, &answer, 1, MSG_NOSIGNAL);
    char buffer[64];
    // Closed without a byte: an end of stream, or a reset when our answer was left unread.
    EXPECT_LE(::recv(connection, buffer, sizeof buffer, 0), 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(connection);
    ::close(listener);
}

}  // namespace
}  // namespace zorvik
