// termination_probe <file> <write-after-seconds>: a program whose main thread never returns to
// its loop. It installs the termination signals, hands the file queue a write of "new" into
// <file> that takes <write-after-seconds> to come, prints "ready", then spins. The test sends
// SIGTERM and times the end.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "base/file_queue.h"
#include "base/files.h"
#include "platform/system/termination_signals.h"

int main(int argc, char** argv) {
    using namespace zorvik;
    if (argc != 3) return 2;
    if (!TerminationSignals::install()) return 3;
    const std::filesystem::path file = argv[1];
    const double after = std::atof(argv[2]);
    dispatchFileWork([file, after] {
        std::this_thread::sleep_for(std::chrono::duration<double>(after));
        writeFileAtomically(file, std::string("new"));
    });
    std::puts("ready");
    std::fflush(stdout);
    // Busy, as a main thread building a scene is: never back at an event loop.
    volatile unsigned long spins = 0;
    for (;;) spins = spins + 1;
}
