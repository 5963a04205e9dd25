#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace zorvik {

using Task = std::function<void()>;

// The main thread's queue. Work posted from any thread runs on the main thread, in order, when
// its owner drains the queue: the application from Qt's event loop (through the waker it
// installs), tests and headless tools by calling runPending() or runUntil() themselves.
class MainQueue {
public:
    static MainQueue& shared();

    void post(Task task);
    // Runs the task on the main thread once `seconds` have passed (at the first drain after
    // that); timers due at the same moment run in the order they were posted.
    void postAfter(double seconds, Task task);
    // Seconds until the earliest timer is due (0 when one is overdue); none without timers. The
    // application's loop adapter arms its own timer with it after every post and drain.
    std::optional<double> secondsUntilNextTimer() const;
    // Called after every post, from the posting thread; the application wakes its event loop.
    void setWaker(std::function<void()> waker);
    // Runs the tasks queued so far (and those they queue) and the timers that are due; returns
    // how many ran.
    std::size_t runPending();
    // Drains the queue until done() holds or the timeout (seconds) passes; true when done.
    bool runUntil(const std::function<bool()>& done, double timeoutSeconds);
    // The thread that first drained the queue, or that called adoptCurrentThread().
    bool isMainThread() const;
    void adoptCurrentThread();

private:
    MainQueue() = default;
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<Task> tasks_;
    // Timers by due host time; the sequence number keeps equal times in posting order.
    std::map<std::pair<double, std::uint64_t>, Task> timers_;
    std::uint64_t timerSequence_ = 0;
    std::function<void()> waker_;
    std::thread::id owner_{};
};

void dispatchMain(Task task);

// A queue that runs its tasks one at a time, in order, on a thread of its own.
class SerialQueue {
public:
    SerialQueue();
    ~SerialQueue();  // finishes the queued tasks, then joins
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void post(Task task);
    // Blocks until every task posted before this call has run.
    void drain();

private:
    void loop();
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Task> tasks_;
    bool stopping_ = false;
    bool running_ = false;
    std::thread thread_;
};

// The shared background queue: concurrent workers for loading and preparation work.
void dispatchBackground(Task task);

}  // namespace zorvik
