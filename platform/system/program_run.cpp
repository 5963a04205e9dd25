#include "platform/system/program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "base/files.h"

extern char** environ;

namespace zorvik {
namespace {

using Clock = std::chrono::steady_clock;

// From SIGTERM to SIGKILL at the deadline; then how long the kill may take to be reaped.
constexpr auto kTerminationGrace = std::chrono::milliseconds(500);
constexpr auto kKillWait = std::chrono::seconds(2);
constexpr auto kLongestPoll = std::chrono::milliseconds(25);

// The file to run: `name` itself when it holds a slash, else the first executable regular file of
// that name in the PATH's folders (empty entries, the current folder, are skipped).
std::optional<std::string> findProgram(const std::string& name, const std::vector<std::string>& environment) {
    if (name.find('/') != std::string::npos) return name;
    std::string path = "/usr/local/bin:/usr/bin:/bin";
    for (const auto& entry : environment)
        if (entry.starts_with("PATH=")) path = entry.substr(5);
    for (std::size_t start = 0; start < path.size();) {
        const auto end = std::min(path.find(':', start), path.size());
        if (end > start) {
            const std::string file = path.substr(start, end - start) + "/" + name;
            struct stat info {};
            if (::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(file.c_str(), X_OK) == 0)
                return file;
        }
        start = end + 1;
    }
    return std::nullopt;
}

// Sleeps until `until`, or less when a stop is requested.
void sleepUntil(Clock::time_point until, const std::stop_token& stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_until(lock, stop, until, [] { return false; });
}

// The child's wait status once it has ended (and is reaped); none while it runs.
std::optional<int> reap(pid_t child) {
    int status = 0;
    pid_t done;
    do done = ::waitpid(child, &status, WNOHANG);
    while (done < 0 && errno == EINTR);
    if (done == child) return status;
    if (done < 0) return 0;  // reaped elsewhere: nothing left to wait for
    return std::nullopt;
}

// Whether the child has ended, leaving it unreaped: its id, and so its process group's, stays
// taken until it is, so a signal to the group cannot reach a process that reused the id.
bool hasEnded(pid_t child) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
}

void signalGroup(pid_t child, int signal) {
    if (::kill(-child, signal) != 0) ::kill(child, signal);
}

// Ends the child's process group: SIGTERM and a grace when `graceful`, then SIGKILL. True once the
// child is reaped.
bool endGroup(pid_t child, bool graceful, const std::stop_token& stop) {
    if (graceful) {
        signalGroup(child, SIGTERM);
        const auto graceEnd = Clock::now() + kTerminationGrace;
        while (!hasEnded(child) && Clock::now() < graceEnd && !stop.stop_requested())
            sleepUntil(std::min(Clock::now() + std::chrono::milliseconds(10), graceEnd), stop);
    }
    // Also when the child went at SIGTERM: what it started may not have.
    signalGroup(child, SIGKILL);
    const auto waitEnd = Clock::now() + kKillWait;
    for (;;) {
        if (reap(child)) return true;
        if (Clock::now() >= waitEnd) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string secondsText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", value);
    return text;
}

}  // namespace

ProgramRun runProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                      double deadlineSeconds, std::stop_token stop) {
    ProgramRun run;
    if (arguments.empty()) return run;
    const std::string& name = arguments.front();
    const auto file = findProgram(name, environment);
    if (!file) {
        run.result = ProgramRun::Result::notInstalled;
        return run;
    }
    // Everything the child needs is made before the fork: between fork and exec a child of a
    // threaded process may make only async-signal-safe calls.
    std::vector<char*> argv, envp;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    const FileDescriptor null(::open("/dev/null", O_RDWR | O_CLOEXEC));
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);  // the parent is gone already
        ::setpgid(0, 0);
        if (null) {
            ::dup2(null.get(), STDIN_FILENO);
            ::dup2(null.get(), STDOUT_FILENO);
            ::dup2(null.get(), STDERR_FILENO);
        }
        // A signal this process ignores or blocks would stay so through exec.
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        for (int number = 1; number < 32; ++number)
            if (number != SIGKILL && number != SIGSTOP) ::sigaction(number, &defaults, nullptr);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(file->c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    if (child < 0) {
        run.status = errno;
        run.problem = name + " could not be started (" + std::strerror(run.status) + ")";
        return run;
    }
    // Here too, so the group exists before any signal is sent to it.
    ::setpgid(child, child);

    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(std::max(0.0, deadlineSeconds)));
    auto interval = std::chrono::milliseconds(1);
    for (;;) {
        if (const auto status = reap(child)) {
            if (WIFSIGNALED(*status)) {
                run.result = ProgramRun::Result::signalled;
                run.status = WTERMSIG(*status);
                run.problem = name + " was ended by signal " + std::to_string(run.status);
            } else {
                run.result = ProgramRun::Result::exited;
                run.status = WIFEXITED(*status) ? WEXITSTATUS(*status) : 0;
                if (run.status != 0) run.problem = name + " exited with status " + std::to_string(run.status);
            }
            return run;
        }
        const bool stopping = stop.stop_requested();
        if (stopping || Clock::now() >= deadline) {
            const bool reaped = endGroup(child, !stopping, stop);
            run.result = stopping ? ProgramRun::Result::stopped : ProgramRun::Result::timedOut;
            run.problem = name +
                          (stopping ? " was stopped before it finished"
                                    : " did not finish within " + secondsText(deadlineSeconds)) +
                          (reaped ? "" : ", and could not be ended");
            return run;
        }
        sleepUntil(std::min(Clock::now() + interval, deadline), stop);
        interval = std::min(interval * 2, kLongestPoll);
    }
}

std::vector<std::string> processEnvironment() {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
    return entries;
}

}  // namespace zorvik
