#pragma once

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <functional>

#include "bench/process_counters.h"
#include "base/dispatch.h"
#include "base/host_time.h"
#include "platform/desktop/x11/x_connection.h"

namespace zorvik::bench {

// Qt's loop serving the main queue and our X connection, as the application's loop does, so an
// idle window really sleeps and its wake-ups are the ones the application would have.
class QtMainLoop {
public:
    explicit QtMainLoop(desktop::XConnection& x) : x_(x), events_(x.fd(), QSocketNotifier::Read) {
        timers_.setSingleShot(true);
        timers_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timers_, &QTimer::timeout, [this] { drain(); });
        QObject::connect(&events_, &QSocketNotifier::activated, [this] { drain(); });
        MainQueue::shared().setWaker([this] {
            if (!posted_.exchange(true)) QMetaObject::invokeMethod(&timers_, [this] { drain(); }, Qt::QueuedConnection);
        });
    }
    ~QtMainLoop() { MainQueue::shared().setWaker(nullptr); }
    QtMainLoop(const QtMainLoop&) = delete;
    QtMainLoop& operator=(const QtMainLoop&) = delete;

    void run(double seconds) {
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
        drain();
        loop.exec();
    }
    bool runUntil(const std::function<bool()>& done, double seconds) {
        const double end = hostTime() + seconds;
        while (!done() && hostTime() < end) run(0.01);
        return done();
    }
    void drain() {
        posted_ = false;
        MainQueue::shared().runPending();
        x_.processEvents();
        if (const auto wait = MainQueue::shared().secondsUntilNextTimer())
            timers_.start(static_cast<int>(std::ceil(*wait * 1000)));
        else
            timers_.stop();
    }

private:
    desktop::XConnection& x_;
    QTimer timers_;
    QSocketNotifier events_;
    std::atomic<bool> posted_{false};
};

// What a process did while it was left alone: its CPU seconds and the growth of `count()`.
struct IdleSpan {
    double cpu = 0;
    long long counted = 0;
};

// Runs Qt's loop and reads this process's CPU and `count()` at two timer wake-ups `seconds` apart
// inside it, so the loop's own start and end, and the counters' reads of /proc, fall outside the
// span: what is left is what the process did while idle, plus one wake-up. The allocator is
// settled first (settleAllocator).
inline IdleSpan measureIdleSpan(double seconds, const std::function<long long()>& count) {
    settleAllocator();
    IdleSpan span;
    double cpu = 0;
    long long before = 0;
    QEventLoop loop;
    constexpr int leadMillis = 250;
    QTimer::singleShot(leadMillis, &loop, [&] {
        before = count();
        cpu = ownCPU();
    });
    QTimer::singleShot(leadMillis + static_cast<int>(seconds * 1000), &loop, [&] {
        span.cpu = ownCPU() - cpu;
        span.counted = count() - before;
        loop.quit();
    });
    loop.exec();
    return span;
}

}  // namespace zorvik::bench
