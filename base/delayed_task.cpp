/*
 * One timer thread, made on the first runAfter() call and kept in a function-local static, holds
 * the tasks in a multimap keyed by due time, so the earliest is first and tasks due at the same
 * moment run in the order they were added. Its loop sleeps until the first deadline or a
 * notification from add() or the destructor, then runs one due task with the mutex released.
 */
#include "base/delayed_task.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace zorvik {

namespace {

class TimerThread {
public:
    TimerThread() : thread_([this] { loop(); }) {}
    ~TimerThread() {
        {
            std::lock_guard lock(mutex_);
            // Tasks still waiting at exit are dropped unrun: the loop leaves as soon as it sees
            // stopping_.
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    void add(std::chrono::steady_clock::time_point when, Task task) {
        {
            std::lock_guard lock(mutex_);
            tasks_.emplace(when, std::move(task));
        }
        changed_.notify_all();
    }

private:
    void loop() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (tasks_.empty()) {
                changed_.wait(lock);
                continue;
            }
            auto first = tasks_.begin();
            if (std::chrono::steady_clock::now() < first->first) {
                changed_.wait_until(lock, first->first);
                continue;
            }
            Task task = std::move(first->second);
            tasks_.erase(first);
            lock.unlock();
            task();
            task = nullptr;  // its captures die outside the lock too
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::multimap<std::chrono::steady_clock::time_point, Task> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace

void runAfter(double seconds, Task task) {
    static TimerThread timer;
    const auto delay = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds > 0 ? seconds : 0));
    timer.add(std::chrono::steady_clock::now() + delay, std::move(task));
}

}  // namespace zorvik
