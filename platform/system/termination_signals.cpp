/*
 * Turns termination signals into a pipe byte for the event loop and arms a detached watcher that
 * ends the process itself when the orderly end is too slow. install() makes the pipe and the
 * semaphore and starts the watcher before it sets the handler, so a signal never finds them unset.
 * The handler writes a byte and posts the semaphore; the loop watches fd() and calls drain(); the
 * watcher waits on the semaphore, sleeps, gives the file queue a short wait and exits.
 */
#include "platform/system/termination_signals.h"

#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <thread>

#include "base/file_queue.h"

namespace zorvik {
namespace {

// Read end at [0], write end at [1]; both are non-blocking, so on a full pipe the handler's write
// fails instead of hanging, and the semaphore still wakes the watcher.
int pipeEnds[2] = {-1, -1};
// Posted by the handler (sem_post is safe in a signal handler), awaited by the watcher.
sem_t signalled;

void onSignal(int) {
    // write and sem_post may change errno under the code the signal interrupted, so it is put
    // back.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = write(pipeEnds[1], &byte, 1);
    sem_post(&signalled);
    errno = saved;
}

void watch() {
    // Retries only on EINTR; any other failure falls through and starts the countdown at once.
    while (sem_wait(&signalled) != 0 && errno == EINTR) {
    }
    const auto start = std::chrono::steady_clock::now();
    // With the defaults, 1.2 - 0.3 = 0.9 s for the orderly end, then at most 0.3 s for the file
    // queue.
    const auto end = start + std::chrono::duration<double>(TerminationSignals::deadlineSeconds -
                                                           TerminationSignals::fileWorkSeconds);
    // The orderly end, through the event loop, ends the process before this wakes.
    std::this_thread::sleep_until(end);
    // Shared with the queued task, so the promise stays valid even when the wait below gives up
    // before the task runs.
    auto landed = std::make_shared<std::promise<void>>();
    std::future<void> done = landed->get_future();
    dispatchFileWork([landed] { landed->set_value(); });
    const bool whole = done.wait_for(std::chrono::duration<double>(TerminationSignals::fileWorkSeconds)) ==
                       std::future_status::ready;
    std::fprintf(stderr,
                 "zorvik: still busy %.1f s after the termination signal: ending now (%s)\n",
                 TerminationSignals::deadlineSeconds - TerminationSignals::fileWorkSeconds,
                 whole ? "the files written so far have landed" : "a file write still on its way keeps the old file");
    std::fflush(stderr);
    // _exit skips atexit handlers and static destructors, so nothing more runs once the deadline
    // has passed; the status is 0.
    _exit(0);
}

}  // namespace

bool TerminationSignals::install() {
    // A second call returns true without a second pipe or watcher.
    if (pipeEnds[0] >= 0) return true;
    if (pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    if (sem_init(&signalled, 0, 0) != 0) return false;
    std::thread(watch).detach();
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // SA_RESTART makes system calls the handler interrupts restart instead of failing with EINTR.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
    return true;
}

int TerminationSignals::fd() {
    return pipeEnds[0];
}

void TerminationSignals::drain() {
    char bytes[16];
    // Reads until the pipe is empty; being non-blocking, read then returns -1 and the loop ends
    // instead of waiting.
    while (pipeEnds[0] >= 0 && read(pipeEnds[0], bytes, sizeof bytes) > 0) {
    }
}

}  // namespace zorvik
