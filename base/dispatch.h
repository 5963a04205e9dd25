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

    // Names a timer for cancelTimer; 0 is never a timer.
    using TimerID = std::uint64_t;

    void post(Task task);
    // Runs the task on the main thread once `seconds` have passed (at the first drain after
    // that); timers due at the same moment run in the order they were posted.
    TimerID postAfter(double seconds, Task task);
    // Runs the task every `interval` seconds (the first time one interval from now) until
    // cancelled. Deadlines are absolute: a late run does not push the next one back, and runs
    // missed while the thread was busy are skipped, not bunched. `tolerance` lets the loop wake
    // up to that much later, so timers due close together share one wake-up.
    TimerID scheduleRepeating(double interval, double tolerance, Task task);
    // A timer that has not run (or a repeating one) is dropped; cancelling from inside its own
    // task stops a repeating timer's later runs. Unknown ids are ignored.
    void cancelTimer(TimerID id);
    // Seconds until the loop must next wake for a timer (its due time plus its tolerance; 0 when
    // overdue); none without timers. The application's loop adapter arms its own timer with it
    // after every post and drain.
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
    struct Timer {
        Task task;
        double interval = 0;  // 0: runs once
        double tolerance = 0;
    };
    using TimerKey = std::pair<double, TimerID>;  // due host time, then id (= posting order)
    TimerID addTimer(double due, Timer timer);
    // The earliest time the loop must wake at; none without timers. Under mutex_.
    std::optional<double> wakeTime() const;
    // Timers by due host time; ids rise, so equal times keep their posting order.
    std::map<TimerKey, Timer> timers_;
    std::map<TimerID, double> timerDue_;  // id -> due time, to find a timer by id
    TimerID timerSequence_ = 0;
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

// Work of which only the newest request counts, such as preparing the theme of the latest
// reload or reading the process counters for the latest tick: one task at a time on a queue; a
// task posted while another runs or waits to run waits in its place, so a burst of posts runs at
// most its first and its last, and nothing piles up behind work slower than its callers. The
// running task is not interrupted: it learns that it is stale from its caller's own token.
class LatestTaskLane : public std::enable_shared_from_this<LatestTaskLane> {
public:
    // `queue` runs the lane's tasks: the background queue's workers, or the file queue
    // (file_queue.h) for work that must keep its place among the other file work.
    static std::shared_ptr<LatestTaskLane> make(void (*queue)(Task) = dispatchBackground);
    LatestTaskLane(const LatestTaskLane&) = delete;
    LatestTaskLane& operator=(const LatestTaskLane&) = delete;

    // A task that was waiting is dropped (destroyed on this thread, unrun).
    void post(Task task);

private:
    explicit LatestTaskLane(void (*queue)(Task)) : queue_(queue) {}
    void runWaiting();
    void (*const queue_)(Task);
    std::mutex mutex_;
    std::optional<Task> waiting_;
    bool running_ = false;
};
// Blocks until every background task posted so far, and any it posted, has finished. A program
// calls it before returning from main: a task still running while statics are destroyed would
// read freed objects.
void drainBackground();

}  // namespace zorvik
