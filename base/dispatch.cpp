/*
 * Three queues share the Task type: the main thread's queue, drained by its owner, with one-shot
 * and repeating timers keyed by host time; a serial queue on a thread of its own; and a pool of
 * background workers. LatestTaskLane sits on any of the posting functions and keeps at most one
 * waiting task. Each queue takes a task out under its mutex and runs it with the mutex released,
 * so a task may post to its own queue.
 */
#include "base/dispatch.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "base/host_time.h"

namespace zorvik {

MainQueue& MainQueue::shared() {
    // Never destroyed: threads that outlive main() (a GPU device's fence ticker, a background
    // job) may still post while static destructors run.
    static MainQueue* const queue = new MainQueue;
    return *queue;
}

void MainQueue::post(Task task) {
    std::function<void()> waker;
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        waker = waker_;
    }
    posted_.notify_all();
    // The waker is copied under the lock and called after it, so a waker that posts or reads the
    // queue does not deadlock on mutex_.
    if (waker) waker();
}

MainQueue::TimerID MainQueue::addTimer(double due, Timer timer) {
    std::function<void()> waker;
    TimerID id = 0;
    {
        std::lock_guard lock(mutex_);
        id = ++timerSequence_;
        timers_.emplace(TimerKey{due, id}, std::move(timer));
        // cancelTimer() needs the due time to rebuild the key; timers_ and timerDue_ are changed
        // together, always under mutex_.
        timerDue_.emplace(id, due);
        waker = waker_;
    }
    posted_.notify_all();
    if (waker) waker();
    return id;
}

MainQueue::TimerID MainQueue::postAfter(double seconds, Task task) {
    return addTimer(hostTime() + std::max(seconds, 0.0), Timer{std::move(task), 0, 0});
}

MainQueue::TimerID MainQueue::scheduleRepeating(double interval, double tolerance, Task task) {
    // A zero or negative interval would spin the loop; a microsecond is the shortest we honour.
    interval = std::max(interval, 1e-6);
    return addTimer(hostTime() + interval, Timer{std::move(task), interval, std::max(tolerance, 0.0)});
}

void MainQueue::cancelTimer(TimerID id) {
    std::lock_guard lock(mutex_);
    const auto found = timerDue_.find(id);
    if (found == timerDue_.end()) return;
    timers_.erase(TimerKey{found->second, id});
    timerDue_.erase(found);
}

std::optional<double> MainQueue::wakeTime() const {
    std::optional<double> wake;
    // Example: timers due at 10 with tolerance 5 and at 12 with tolerance 0 give latest times 15
    // and 12, so the wake time is 12, which serves the first one too.
    for (const auto& [key, timer] : timers_) {
        // Timers are ordered by due time, so none later can need an earlier wake-up than this.
        if (wake && key.first >= *wake) break;
        const double latest = key.first + timer.tolerance;
        if (!wake || latest < *wake) wake = latest;
    }
    return wake;
}

std::optional<double> MainQueue::secondsUntilNextTimer() const {
    std::lock_guard lock(mutex_);
    const auto wake = wakeTime();
    if (!wake) return std::nullopt;
    return std::max(*wake - hostTime(), 0.0);
}

void MainQueue::setWaker(std::function<void()> waker) {
    std::lock_guard lock(mutex_);
    waker_ = std::move(waker);
}

std::size_t MainQueue::runPending() {
    // Timers count as due against the time the drain began, so one that posts itself again
    // runs once per drain rather than forever.
    const double now = hostTime();
    std::size_t ran = 0;
    for (;;) {
        Task task;
        {
            std::lock_guard lock(mutex_);
            if (owner_ == std::thread::id{}) owner_ = std::this_thread::get_id();
            // Posted tasks come before due timers, one per pass with the lock retaken, so tasks
            // posted during the drain run in the same call.
            if (!tasks_.empty()) {
                task = std::move(tasks_.front());
                tasks_.pop_front();
            } else if (!timers_.empty() && timers_.begin()->first.first <= now) {
                // extract() keeps the node, so a repeating timer is re-keyed and put back rather
                // than erased and rebuilt.
                auto node = timers_.extract(timers_.begin());
                const TimerKey key = node.key();
                Timer& timer = node.mapped();
                timerDue_.erase(key.second);
                if (timer.interval > 0) {
                    // The next deadline is the first multiple of the interval after now, counted
                    // from this one, so a repeating timer keeps its phase and never bunches up.
                    const double missed = std::floor((now - key.first) / timer.interval);
                    // Example: interval 2, due at 10, drain at 15.5: missed = floor(5.5 / 2) = 2,
                    // next = 10 + 3 × 2 = 16, and the runs due at 12 and 14 are skipped.
                    const double next = key.first + (missed + 1) * timer.interval;
                    task = timer.task;  // a copy: the timer keeps its task for later runs
                    node.key() = TimerKey{next, key.second};
                    timerDue_.emplace(key.second, next);
                    // Put back before the task runs, so cancelTimer() from inside the task finds
                    // it and stops later runs.
                    timers_.insert(std::move(node));
                } else {
                    task = std::move(timer.task);
                }
            } else {
                return ran;
            }
        }
        task();
        ++ran;
    }
}

bool MainQueue::runUntil(const std::function<bool()>& done, double timeoutSeconds) {
    // The timeout is measured on the steady clock; timer wake-ups in host time are carried over to
    // it as distances from now.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(timeoutSeconds));
    for (;;) {
        runPending();
        if (done()) return true;
        std::unique_lock lock(mutex_);
        if (!tasks_.empty()) continue;
        auto wake = deadline;
        if (const auto timerWake = wakeTime()) {
            const auto untilTimer = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(std::max(*timerWake - hostTime(), 0.0)));
            wake = std::min(wake, std::chrono::steady_clock::now() + untilTimer);
        }
        // Returns only after a timeout with nothing posted and the deadline passed, draining once
        // more so done() gets a last check; a wake for a timer or a post goes round again.
        if (posted_.wait_until(lock, wake) == std::cv_status::timeout && tasks_.empty() &&
            std::chrono::steady_clock::now() >= deadline) {
            lock.unlock();
            runPending();
            return done();
        }
    }
}

bool MainQueue::isMainThread() const {
    std::lock_guard lock(mutex_);
    return owner_ == std::this_thread::get_id();
}

void MainQueue::adoptCurrentThread() {
    std::lock_guard lock(mutex_);
    owner_ = std::this_thread::get_id();
}

void dispatchMain(Task task) { MainQueue::shared().post(std::move(task)); }

SerialQueue::SerialQueue() : thread_([this] { loop(); }) {}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void SerialQueue::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    changed_.notify_all();
}

void SerialQueue::drain() {
    std::unique_lock lock(mutex_);
    // Waits until nothing is queued and nothing runs, so tasks posted by other threads during the
    // wait extend it.
    changed_.wait(lock, [this] { return tasks_.empty() && !running_; });
}

void SerialQueue::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty()) return;  // stopping and nothing left
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        running_ = true;
        lock.unlock();
        task();
        lock.lock();
        running_ = false;
        changed_.notify_all();
    }
}

namespace {

class BackgroundPool {
public:
    BackgroundPool() {
        // At least two workers, also when hardware_concurrency() reports 0 or 1.
        const unsigned count = std::max(2u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < count; ++i) workers_.emplace_back([this] { loop(); });
    }
    ~BackgroundPool() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        for (auto& worker : workers_) worker.join();
    }
    void post(Task task) {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        // Only workers wait on changed_ (drain() waits on idle_), so notify_one() wakes a worker
        // for the task.
        changed_.notify_one();
    }
    void drain() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return tasks_.empty() && running_ == 0; });
    }

private:
    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;
            Task task = std::move(tasks_.front());
            tasks_.pop_front();
            ++running_;
            lock.unlock();
            task();
            task = nullptr;  // what it captured goes before it counts as finished
            lock.lock();
            --running_;
            if (tasks_.empty() && running_ == 0) idle_.notify_all();
        }
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::condition_variable idle_;
    std::deque<Task> tasks_;
    std::size_t running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

BackgroundPool& backgroundPool() {
    // At exit the destructor lets the workers finish every queued task before joining: loop()
    // returns only once tasks_ is empty.
    static BackgroundPool pool;
    return pool;
}

}  // namespace

void dispatchBackground(Task task) {
    backgroundPool().post(std::move(task));
}

void drainBackground() {
    backgroundPool().drain();
}

std::shared_ptr<LatestTaskLane> LatestTaskLane::make(void (*queue)(Task)) {
    return std::shared_ptr<LatestTaskLane>(new LatestTaskLane(queue));
}

void LatestTaskLane::post(Task task) {
    std::optional<Task> dropped;
    bool start = false;
    {
        std::lock_guard lock(mutex_);
        // Example: while task A runs, posts of B and then C leave only C waiting, B destroyed
        // unrun on the thread that posted C; the lane runs C after A.
        dropped = std::exchange(waiting_, std::move(task));
        // Only a post that finds the lane idle schedules runWaiting(), so one loop runs at a time.
        start = !std::exchange(running_, true);
    }
    // What the dropped task captured goes outside the lock.
    dropped.reset();
    // The captured shared pointer keeps the lane alive until runWaiting() returns.
    if (start) queue_([self = shared_from_this()] { self->runWaiting(); });
}

void LatestTaskLane::runWaiting() {
    for (;;) {
        std::optional<Task> task;
        {
            std::lock_guard lock(mutex_);
            task = std::exchange(waiting_, std::nullopt);
            if (!task) {
                // running_ is cleared in the same locked step that finds the slot empty, so a
                // later post sees the lane idle and schedules it again.
                running_ = false;
                return;
            }
        }
        (*task)();
    }
}

}  // namespace zorvik
