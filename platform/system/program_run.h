#pragma once

// Another program run to its end within a bound, for the desktop's tools the application calls
// (update-desktop-database). Such a tool reads the user's files, and one of them can stall it for
// good (a FIFO waits for a writer, a hung mount never answers): so the wait has a deadline, after
// which the program is ended and reaped. It runs in a process group of its own, ended as a whole,
// and the kernel kills it when the thread that started it ends, so a process that ends without
// ending it (a crash, the termination watcher's forced end) leaves no orphan behind. No shell is
// involved.

#include <stop_token>
#include <string>
#include <vector>

namespace zorvik {

struct ProgramRun {
    enum class Result {
        exited,        // ended by itself; `status` is its exit status
        signalled,     // ended by a signal that was not ours; `status` is the signal
        notInstalled,  // the program is not on the PATH
        notStarted,    // it could not be started; `status` is errno
        timedOut,      // still running at the deadline, and ended
        stopped,       // the caller asked to stop it, and it was ended
    };
    Result result = Result::notStarted;
    int status = 0;
    // What went wrong, in a few words after the program's name ("update-desktop-database did not
    // finish within 5 s"); empty when it exited with status 0 or is not installed.
    std::string problem;
};

// Runs `arguments` (the program, looked up in the PATH of `environment` unless it holds a slash,
// then its arguments) with `environment` ("NAME=value" entries), no input and its output
// discarded, and waits until it ends, `deadlineSeconds` pass or `stop` is requested. At the
// deadline it gets SIGTERM and, when still running after a short grace, SIGKILL; a stop kills it
// at once. Every wait here is bounded: a program that even SIGKILL cannot end (stuck in the
// kernel on a dead mount) is given up after two more seconds, and the problem says so.
ProgramRun runProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                      double deadlineSeconds, std::stop_token stop = {});

// This process's environment as "NAME=value" entries. Read it on the main thread, the only one
// that changes the environment, and hand the copy to work on other threads.
std::vector<std::string> processEnvironment();

}  // namespace zorvik
