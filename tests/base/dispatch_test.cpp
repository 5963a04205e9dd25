#include "base/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/file_queue.h"
#include "base/host_time.h"

namespace zorvik {
namespace {

TEST(MainQueue, RunsWorkPostedFromOtherThreadsOnTheDrainingThreadInOrder) {
    auto& queue = MainQueue::shared();
    queue.adoptCurrentThread();
    std::vector<int> order;
    std::atomic<bool> allOnMain{true};
    std::thread poster([&] {
        for (int i = 0; i < 50; ++i)
            dispatchMain([&, i] {
                order.push_back(i);
                allOnMain = allOnMain && MainQueue::shared().isMainThread();
            });
    });
    poster.join();
    ASSERT_TRUE(queue.runUntil([&] { return order.size() == 50; }, 10));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
    EXPECT_TRUE(allOnMain);
}

TEST(MainQueue, RunUntilGivesUpAfterItsTimeout) {
    const double start = hostTime();
    EXPECT_FALSE(MainQueue::shared().runUntil([] { return false; }, 0.05));
    EXPECT_GE(hostTime() - start, 0.04);
}

TEST(MainQueue, WakesItsOwnerOnEveryPost) {
    auto& queue = MainQueue::shared();
    std::atomic<int> wakes{0};
    queue.setWaker([&] { ++wakes; });
    dispatchMain([] {});
    dispatchMain([] {});
    queue.setWaker(nullptr);
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(queue.runPending(), 2u);
}

TEST(MainQueue, DelayedTasksRunOnlyOnceDueInDueOrder) {
    auto& queue = MainQueue::shared();
    queue.adoptCurrentThread();
    queue.runPending();
    std::vector<int> order;
    const double start = hostTime();
    double ranAt = 0;
    queue.postAfter(0.03, [&] { order.push_back(3); ranAt = hostTime(); });
    queue.postAfter(0.01, [&] { order.push_back(1); });
    queue.postAfter(0.01, [&] { order.push_back(2); });  // same moment: posting order
    queue.post([&] { order.push_back(0); });
    queue.runPending();
    EXPECT_EQ(order, std::vector<int>{0});
    ASSERT_TRUE(queue.secondsUntilNextTimer().has_value());
    EXPECT_LE(*queue.secondsUntilNextTimer(), 0.01);
    ASSERT_TRUE(queue.runUntil([&] { return order.size() == 4; }, 5));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_GE(ranAt - start, 0.029);
    EXPECT_FALSE(queue.secondsUntilNextTimer().has_value());
}

TEST(MainQueue, ATimerThatPostsItselfAgainRunsOncePerDrain) {
    auto& queue = MainQueue::shared();
    queue.adoptCurrentThread();
    int runs = 0;
    std::function<void()> again = [&] {
        if (++runs < 5) queue.postAfter(0, again);
    };
    queue.postAfter(0, again);
    queue.runPending();
    EXPECT_EQ(runs, 1);
    ASSERT_TRUE(queue.runUntil([&] { return runs == 5; }, 5));
}

// A repeating timer keeps absolute deadlines: runs land on multiples of its interval from the
// start, a busy stretch skips the runs it missed instead of bunching them, and cancelling (also
// from inside its own task) ends it.
TEST(MainQueue, RepeatingTimersKeepTheirPhaseSkipMissedRunsAndCancel) {
    auto& queue = MainQueue::shared();
    queue.adoptCurrentThread();
    queue.runPending();
    const double interval = 0.02;
    const double start = hostTime();
    std::vector<double> ranAt;
    const auto id = queue.scheduleRepeating(interval, 0, [&] { ranAt.push_back(hostTime()); });
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(queue.runUntil([&] { return ranAt.size() == 3; }, 5));
    for (std::size_t i = 0; i < ranAt.size(); ++i)
        EXPECT_GE(ranAt[i] - start, interval * double(i + 1) - 1e-6) << "never early, run " << i;
    // Busy for five intervals: one run catches up, then the timer waits for its next deadline.
    std::this_thread::sleep_for(std::chrono::duration<double>(interval * 5));
    const std::size_t before = ranAt.size();
    queue.runPending();
    EXPECT_EQ(ranAt.size(), before + 1);
    ASSERT_TRUE(queue.secondsUntilNextTimer().has_value());
    EXPECT_GT(*queue.secondsUntilNextTimer(), 0.0);
    queue.cancelTimer(id);
    EXPECT_FALSE(queue.secondsUntilNextTimer().has_value());
    queue.cancelTimer(id);  // twice is harmless

    int runs = 0;
    MainQueue::TimerID self = 0;
    self = queue.scheduleRepeating(0.001, 0, [&] {
        if (++runs == 2) queue.cancelTimer(self);
    });
    queue.runUntil([] { return false; }, 0.05);
    EXPECT_EQ(runs, 2);

    bool oneShotRan = false;
    queue.cancelTimer(queue.postAfter(0, [&] { oneShotRan = true; }));
    queue.runPending();
    EXPECT_FALSE(oneShotRan);
}

// Tolerance lets the loop sleep past a due time, so two timers close together share a wake-up.
TEST(MainQueue, ToleranceDefersTheWakeUp) {
    auto& queue = MainQueue::shared();
    queue.adoptCurrentThread();
    queue.runPending();
    const auto id = queue.scheduleRepeating(1.0, 3.0, [] {});
    ASSERT_TRUE(queue.secondsUntilNextTimer().has_value());
    EXPECT_GT(*queue.secondsUntilNextTimer(), 3.5);
    const auto strict = queue.postAfter(2.0, [] {});
    EXPECT_LE(*queue.secondsUntilNextTimer(), 2.0);
    queue.cancelTimer(id);
    queue.cancelTimer(strict);
}

TEST(SerialQueue, RunsOneTaskAtATimeInOrder) {
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    {
        SerialQueue queue;
        for (int i = 0; i < 100; ++i)
            queue.post([&, i] {
                if (++running > 1) overlapped = true;
                order.push_back(i);
                --running;
            });
        queue.drain();
        EXPECT_EQ(order.size(), 100u);
        queue.post([&] { order.push_back(100); });
    }  // the destructor finishes what was queued
    ASSERT_EQ(order.size(), 101u);
    for (int i = 0; i <= 100; ++i) EXPECT_EQ(order[i], i);
    EXPECT_FALSE(overlapped);
}

TEST(Background, RunsTasksConcurrentlyOffTheMainThread) {
    MainQueue::shared().adoptCurrentThread();
    // Shared with the tasks, which may still be leaving their wait when the test has seen enough.
    struct Meeting {
        std::mutex mutex;
        std::condition_variable changed;
        int arrived = 0;
        std::atomic<bool> offMain{true};
    };
    const auto meeting = std::make_shared<Meeting>();
    // Two tasks that each wait for the other can only finish when they run at the same time.
    for (int i = 0; i < 2; ++i)
        dispatchBackground([meeting] {
            meeting->offMain = meeting->offMain && !MainQueue::shared().isMainThread();
            std::unique_lock lock(meeting->mutex);
            ++meeting->arrived;
            meeting->changed.notify_all();
            meeting->changed.wait_for(lock, std::chrono::seconds(10), [&] { return meeting->arrived == 2; });
        });
    std::unique_lock lock(meeting->mutex);
    EXPECT_TRUE(meeting->changed.wait_for(lock, std::chrono::seconds(10), [&] { return meeting->arrived == 2; }));
    EXPECT_TRUE(meeting->offMain);
}

TEST(Background, DrainWaitsForRunningTasksAndTheTasksTheyPost) {
    // Each task records when it ends; the drain must return only after the last, which a running
    // task posts late.
    const auto finished = std::make_shared<std::atomic<int>>(0);
    dispatchBackground([finished] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        dispatchBackground([finished] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ++*finished;
        });
        ++*finished;
    });
    for (int i = 0; i < 8; ++i) dispatchBackground([finished] { ++*finished; });
    drainBackground();
    EXPECT_EQ(finished->load(), 10);
    drainBackground();  // nothing left: returns at once
}

TEST(LatestTaskLane, ABurstRunsItsFirstAndItsLastOneAtATimeAndDropsTheRestUnrun) {
    // The first task holds the lane until the burst behind it has been posted.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool open = false;
    };
    const auto gate = std::make_shared<Gate>();
    const auto ran = std::make_shared<std::vector<int>>();
    const auto running = std::make_shared<std::atomic<int>>(0);
    const auto overlapped = std::make_shared<std::atomic<bool>>(false);
    const auto lane = LatestTaskLane::make();
    lane->post([gate, ran] {
        std::unique_lock lock(gate->mutex);
        gate->entered = true;
        gate->changed.notify_all();
        gate->changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate->open; });
        ran->push_back(0);
    });
    {
        std::unique_lock lock(gate->mutex);
        ASSERT_TRUE(gate->changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate->entered; }));
    }
    // What a dropped task captured is released when a later one takes its place, unrun.
    auto captured = std::make_shared<int>(0);
    const std::weak_ptr<int> dropped = captured;
    lane->post([captured = std::move(captured), ran] { ran->push_back(-1); });
    for (int i = 1; i <= 100; ++i)
        lane->post([i, ran, running, overlapped] {
            if (++*running > 1) *overlapped = true;
            ran->push_back(i);
            --*running;
        });
    EXPECT_TRUE(dropped.expired());
    {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->changed.notify_all();
    drainBackground();
    EXPECT_EQ(*ran, (std::vector<int>{0, 100}));
    EXPECT_FALSE(*overlapped);

    // An idle lane runs a new task at once.
    lane->post([ran] { ran->push_back(101); });
    drainBackground();
    EXPECT_EQ(ran->back(), 101);
}

TEST(FileQueue, RunsItsWorkInOrderOffTheMainThreadAndHandsResultsBackInOrder) {
    MainQueue::shared().adoptCurrentThread();
    MainQueue::shared().runPending();
    struct Seen {
        std::mutex mutex;
        std::vector<int> ran;
        bool offMain = true;
    };
    const auto seen = std::make_shared<Seen>();
    std::vector<int> results;
    for (int i = 0; i < 20; ++i)
        dispatchFileWork([seen, i, &results] {
            {
                std::lock_guard lock(seen->mutex);
                seen->ran.push_back(i);
                seen->offMain = seen->offMain && !MainQueue::shared().isMainThread();
            }
            // The last result comes from work the file queue posted to itself.
            if (i == 19) dispatchFileWork([&results] { dispatchMain([&results] { results.push_back(20); }); });
            dispatchMain([&results, i] { results.push_back(i); });
        });
    drainFileWork();  // waits for the work posted from the queue too
    MainQueue::shared().runPending();
    ASSERT_EQ(results.size(), 21u);
    for (int i = 0; i <= 20; ++i) EXPECT_EQ(results[i], i);
    std::lock_guard lock(seen->mutex);
    EXPECT_EQ(seen->ran.size(), 20u);
    EXPECT_TRUE(seen->offMain);
}

TEST(HostTime, IsMonotonicSeconds) {
    const double a = hostTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double b = hostTime();
    EXPECT_GT(a, 0);
    EXPECT_GE(b - a, 0.019);
    EXPECT_LT(b - a, 5);
}

}  // namespace
}  // namespace zorvik
