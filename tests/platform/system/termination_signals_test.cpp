// SIGTERM ends a program whose main thread never gets back to its event loop within the bounded
// time, with status 0, once the file write on its way has landed; a write that would take longer
// keeps the old file whole.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "base/files.h"
#include "platform/system/termination_signals.h"
#include "tests/helpers/temporary_folder.h"

namespace zorvik {
namespace {

using Clock = std::chrono::steady_clock;

struct Ended {
    int status = -1;         // the exit status; -1 when it did not end within the wait
    double seconds = -1;     // from SIGTERM to its end
};

// Starts the probe, sends SIGTERM once it is busy, and waits up to 20 s for it to end.
Ended terminateBusyProbe(const std::filesystem::path& file, double writeAfter) {
    int out[2];
    if (pipe(out) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        const std::string after = std::to_string(writeAfter);
        execl(ZORVIK_TERMINATION_PROBE, ZORVIK_TERMINATION_PROBE, file.c_str(), after.c_str(), nullptr);
        _exit(127);
    }
    close(out[1]);
    // "ready": its handlers are in place and the write is on its way.
    pollfd readable{out[0], POLLIN, 0};
    char said[8] = {};
    const bool ready = poll(&readable, 1, 30000) > 0 && read(out[0], said, sizeof said - 1) > 0;
    close(out[0]);
    Ended ended;
    const auto signalled = Clock::now();
    kill(pid, SIGTERM);
    while (ready && std::chrono::duration<double>(Clock::now() - signalled).count() < 20) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended.seconds = std::chrono::duration<double>(Clock::now() - signalled).count();
            ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return ended;
        }
        usleep(5000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return ended;
}

TEST(TerminationSignals, ABusyProgramEndsInBoundedTimeAndItsFilesStayWhole) {
    const struct {
        const char* name;
        double writeAfter;     // how long the write on its way takes
        const char* content;   // what the file says after the end
    } cases[] = {
        {"a write that lands in time", 0.1, "new"},
        {"a write still on its way at the end", 5, "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryFolder folder("zorvik-termination");
        const auto file = folder / "settings.json";
        writeFileAtomically(file, std::string("old"));
        const Ended ended = terminateBusyProbe(file, c.writeAfter);
        EXPECT_EQ(ended.status, 0);
        // Within the deadline, with a margin for a loaded machine.
        EXPECT_GE(ended.seconds, 0);
        EXPECT_LT(ended.seconds, TerminationSignals::deadlineSeconds + 1.0);
        const Bytes bytes = readFileCapped(file, 64);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.content);
    }
}

}  // namespace
}  // namespace zorvik
