// SIGTERM ends a program whose main thread never gets back to its event loop, with status 0, once
// the file write on its way has landed; a write that would take longer keeps the old file whole.
// The probe spins for ever, so its end is the watcher's doing, which it says on its way out; how
// soon after the signal it comes is recorded (endSeconds), not held to a limit.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "base/files.h"
#include "tests/helpers/temporary_folder.h"

namespace zorvik {
namespace {

using Clock = std::chrono::steady_clock;

struct Ended {
    int status = -1;         // the exit status; -1 when it did not end within the wait
    double seconds = -1;     // from SIGTERM to its end
};

// Starts the probe (its standard error into `errors`), sends SIGTERM once it is busy, and waits up
// to 20 s for it to end.
Ended terminateBusyProbe(const std::filesystem::path& file, double writeAfter, const std::filesystem::path& errors) {
    int out[2];
    if (pipe(out) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        const int log = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (log >= 0) dup2(log, 2);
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

TEST(TerminationSignals, ABusyProgramEndsWithoutWaitingForItsWorkAndItsFilesStayWhole) {
    const struct {
        const char* name;
        double writeAfter;     // how long the write on its way takes
        const char* content;   // what the file says after the end
        const char* told;      // what the watcher says of the files, when it is sure of it
    } cases[] = {
        // Landed long before the watcher asks; whether the file queue answers it within its
        // moment is up to the scheduler, so only the file itself tells.
        {"a write that lands in time", 0.1, "new", nullptr},
        // Still asleep when the program ends: the end did not wait for it.
        {"a write still on its way at the end", 15, "old", "a file write still on its way keeps the old file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryFolder folder("zorvik-termination");
        const auto file = folder / "settings.json";
        writeFileAtomically(file, std::string("old"));
        const Ended ended = terminateBusyProbe(file, c.writeAfter, folder / "stderr.txt");
        RecordProperty(std::string("endSeconds") + (c.told ? "WriteOnItsWay" : "WriteLanded"),
                       std::to_string(ended.seconds));
        EXPECT_GE(ended.seconds, 0) << "the busy program did not end";
        EXPECT_EQ(ended.status, 0);
        const Bytes bytes = readFileCapped(file, 64);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.content);
        const Bytes saidBytes = readFileCapped(folder / "stderr.txt", 4096);
        const std::string said(saidBytes.begin(), saidBytes.end());
        EXPECT_NE(said.find("still busy"), std::string::npos) << said;
        if (c.told) {
            EXPECT_NE(said.find(c.told), std::string::npos) << said;
        }
    }
}

}  // namespace
}  // namespace zorvik
