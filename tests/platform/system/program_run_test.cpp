// A program the application runs ends within its bound whatever it does, and leaves no process
// behind: not at its deadline, not when stopped, not when the process that started it is killed.

#include "platform/system/program_run.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "tests/helpers/process_table.h"
#include "tests/helpers/temporary_folder.h"

namespace zorvik {
namespace {

using Clock = std::chrono::steady_clock;
using Result = ProgramRun::Result;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The process ids a shell wrote to `file` ("$$ $!"); empty until it has.
std::vector<pid_t> writtenPids(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<pid_t> pids;
    for (pid_t pid; in >> pid;) pids.push_back(pid);
    return pids;
}

// Whether every process is gone within a generous bound (a killed grandchild is reaped by
// whoever adopted it, in its own time).
bool allEnd(const std::vector<pid_t>& pids) {
    const auto start = Clock::now();
    for (;;) {
        bool running = false;
        for (const pid_t pid : pids) running = running || test::processRunning(pid);
        if (!running) return true;
        if (secondsSince(start) > 10) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

class ProgramRunTest : public ::testing::Test {
protected:
    std::filesystem::path pids() const { return folder / "pids"; }
    std::filesystem::path fifo() const { return folder / "fifo"; }
    test::TemporaryFolder folder;
    const std::vector<std::string> environment = processEnvironment();
};

TEST_F(ProgramRunTest, HowAProgramEndedIsToldApart) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        Result result;
        int status;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {"success", {"true"}, Result::exited, 0, ""},
        {"an exit status", {"sh", "-c", "exit 3"}, Result::exited, 3, "sh exited with status 3"},
        {"a signal of its own", {"sh", "-c", "kill -KILL $$"}, Result::signalled, SIGKILL, "sh was ended by signal 9"},
        {"not installed", {"zorvik-no-such-program"}, Result::notInstalled, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramRun run = runProgram(c.arguments, environment, 60);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.problem, c.problem);
    }
}

// The program is found in the PATH it is given, and each argument reaches it as it is: no shell
// splits, expands or globs them.
TEST_F(ProgramRunTest, ArgumentsAndEnvironmentReachTheProgramAsGiven) {
    const auto bin = folder / "bin";
    std::filesystem::create_directories(bin);
    writeFileAtomically(bin / "zorvik-echo", std::string("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$OUT\"\n"), 0755);
    const auto out = folder / "out";
    const std::vector<std::string> arguments{"zorvik-echo", "two words", "$HOME", "*", "`id`"};
    const ProgramRun run = runProgram(arguments, {"PATH=/usr/bin:/bin:" + bin.string(), "OUT=" + out.string()}, 60);
    ASSERT_EQ(run.result, Result::exited) << run.problem;
    std::ifstream in(out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_EQ(lines, std::vector<std::string>(arguments.begin() + 1, arguments.end()));
}

// A program that never ends by itself is ended at its deadline, with whatever it started: one
// stuck opening a FIFO nobody writes (what a FIFO among a tool's input files does to it), and one
// that ignores SIGTERM, as does the child it waits for.
TEST_F(ProgramRunTest, AProgramPastItsDeadlineIsEndedWithWhatItStarted) {
    ASSERT_EQ(::mkfifo(fifo().c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::string script;  // writes its process ids to $1, then never ends by itself
    };
    const std::vector<Case> cases = {
        {"opens a FIFO", "echo $$ > \"$1\"; exec cat \"$2\""},
        {"ignores SIGTERM", "trap '' TERM; sleep 60 & echo $$ $! > \"$1\"; wait; wait"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(pids());
        const auto start = Clock::now();
        const ProgramRun run =
            runProgram({"sh", "-c", c.script, "sh", pids().string(), fifo().string()}, environment, 3);
        const double took = secondsSince(start);
        EXPECT_EQ(run.result, Result::timedOut);
        EXPECT_EQ(run.problem, "sh did not finish within 3 s");
        EXPECT_GE(took, 3.0);
        EXPECT_LT(took, 20.0) << "the deadline holds";
        const auto started = writtenPids(pids());
        ASSERT_FALSE(started.empty()) << "the program started within its three seconds";
        EXPECT_TRUE(allEnd(started));
    }
}

TEST_F(ProgramRunTest, AStopEndsTheProgramAtOnce) {
    std::stop_source stop;
    std::jthread stopper([&] {
        while (writtenPids(pids()).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        stop.request_stop();
    });
    const auto start = Clock::now();
    const ProgramRun run = runProgram({"sh", "-c", "echo $$ > \"$1\"; exec sleep 60", "sh", pids().string()},
                                      environment, 60, stop.get_token());
    EXPECT_EQ(run.result, Result::stopped);
    EXPECT_EQ(run.problem, "sh was stopped before it finished");
    EXPECT_LT(secondsSince(start), 30.0);
    EXPECT_TRUE(allEnd(writtenPids(pids())));
}

// The process that started the program is killed before it could end it (a crash, a forced
// exit): the program does not live on as an orphan.
TEST_F(ProgramRunTest, AProgramEndsWithTheProcessThatStartedIt) {
    const pid_t starter = ::fork();
    if (starter == 0) {
        runProgram({"sh", "-c", "echo $$ > \"$1\"; exec sleep 60", "sh", pids().string()}, environment, 60);
        ::_exit(0);
    }
    ASSERT_GT(starter, 0);
    const auto start = Clock::now();
    while (writtenPids(pids()).empty() && secondsSince(start) < 30)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto started = writtenPids(pids());
    ::kill(starter, SIGKILL);
    ::waitpid(starter, nullptr, 0);
    ASSERT_FALSE(started.empty());
    EXPECT_TRUE(allEnd(started));
    for (const pid_t pid : started) ::kill(pid, SIGKILL);  // not to outlive a failure
}

}  // namespace
}  // namespace zorvik
