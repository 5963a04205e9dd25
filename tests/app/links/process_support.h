/*
 * Starts child processes with posix_spawnp, giving each the parent's environment merged with
 * overrides, and records every pid it starts. wait polls with WNOHANG until the child ends or a
 * deadline passes; kill sends SIGKILL and then waits. The destructor kills and reaps any pid still
 * recorded, so a test that fails early leaves no child running. readLines, waitForLines and
 * countPrefix let a test poll a file that children append to until its lines meet a condition.
 */
#pragma once

// Child processes for the tests that need real ones: started with extra environment, their exit
// awaited with a deadline, and killed if a test leaves them behind.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zorvik::test {

class Processes {
public:
    ~Processes() {
        for (const pid_t pid : running_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // Starts `program` with `arguments`, this process's environment plus `environment`, and
    // standard error into `errors` when given.
    pid_t start(const std::string& program, const std::vector<std::string>& arguments,
                const std::map<std::string, std::string>& environment,
                const std::optional<std::filesystem::path>& errors = std::nullopt) {
        std::vector<std::string> argumentTexts{program};
        argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
        std::map<std::string, std::string> variables;
        // Entries without '=' are dropped. Overrides then replace inherited values of the same
        // name, and the map keeps the resulting NAME=value list sorted by name.
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            const auto equals = text.find('=');
            if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
        for (const auto& [name, value] : environment) variables[name] = value;
        std::vector<std::string> environmentTexts;
        for (const auto& [name, value] : variables) environmentTexts.push_back(name + "=" + value);

        std::vector<char*> argv, envp;
        // argv and envp point into argumentTexts and environmentTexts, so those vectors must stay
        // alive and unchanged until posix_spawnp returns.
        for (auto& text : argumentTexts) argv.push_back(text.data());
        argv.push_back(nullptr);
        for (auto& text : environmentTexts) envp.push_back(text.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // O_APPEND lets several launches write into one error file without overwriting each other;
        // the file is created with mode 0600 if it is missing.
        if (errors)
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors->c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                             0600);
        pid_t pid = -1;
        const int failed = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // A failed spawn returns -1 and is never recorded, so the destructor never signals it.
        if (failed != 0) return -1;
        running_.push_back(pid);
        return pid;
    }

    // The exit status, or none when it has not ended within `seconds` (or ended by a signal: -signal).
    std::optional<int> wait(pid_t pid, double seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            int status = 0;
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            // A reaped pid leaves running_ so the destructor never kills a reused pid. For
            // example, exit(1) yields 1 and SIGKILL yields -9.
            if (done == pid) {
                std::erase(running_, pid);
                return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            }
            // When waitpid fails, for example because the pid was already reaped, this returns at
            // once instead of spinning until the deadline.
            if (done < 0 || std::chrono::steady_clock::now() > deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    void kill(pid_t pid) {
        ::kill(pid, SIGKILL);
        // If the child is still not reaped after ten seconds, it stays in running_ and the
        // destructor kills and waits for it again.
        wait(pid, 10);
    }

private:
    std::vector<pid_t> running_;
};

inline std::vector<std::string> readLines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Polls the file until its lines satisfy `done`; false after `seconds`.
inline bool waitForLines(const std::filesystem::path& file,
                         const std::function<bool(const std::vector<std::string>&)>& done, double seconds = 10) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done(readLines(file))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // This last check counts a condition met during the final sleep; with seconds at zero, it is
    // the only check.
    return done(readLines(file));
}

inline std::size_t countPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    std::size_t count = 0;
    // rfind starting at position 0 matches only at the start of the line, so "primary 12" counts
    // for the prefix "primary ".
    for (const auto& line : lines) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

}  // namespace zorvik::test
