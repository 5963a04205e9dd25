#pragma once

// The frame clock of the desktop: a repeating main-queue timer at the link's rate, on absolute
// deadlines (a late tick does not shift the next), never faster than the screen refreshes. Its
// callback runs on the main thread, like every other main-queue task.

#include <functional>
#include <memory>

#include "core/base/dispatch.h"

namespace zorvik::desktop {

class DisplayLink {
public:
    // A link for a screen that refreshes `refreshRate` times a second (60 when not positive). It
    // ticks at 60 Hz (or the refresh, when slower) until given a preferred rate.
    DisplayLink(double refreshRate, std::function<void()> tick);
    ~DisplayLink();  // invalidates
    DisplayLink(const DisplayLink&) = delete;
    DisplayLink& operator=(const DisplayLink&) = delete;

    // Ticks at `rate` from now on, at most the refresh rate; a rate at or below 0 takes the refresh.
    void setPreferredRate(double rate);
    double rate() const { return rate_; }
    double preferredRate() const { return preferred_; }
    bool running() const { return timer_ != 0; }
    // Stops for good; no tick runs after this returns.
    void invalidate();

private:
    void schedule();
    double refresh_;
    double preferred_ = 0;
    double rate_ = 0;
    std::shared_ptr<std::function<void()>> tick_;
    MainQueue::TimerID timer_ = 0;
};

}  // namespace zorvik::desktop
