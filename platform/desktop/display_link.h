#pragma once

// The frame clock of the desktop: a main-queue timer at the link's rate, on absolute deadlines
// (a late tick does not shift the next), never faster than the screen refreshes. Its callback
// runs on the main thread, like every other main-queue task. The owner may say when the next
// tick can first have work (skipUntil): the deadlines before then are passed over without
// waking the thread, and the link keeps its rate and phase for the ticks it runs.

#include <cstdint>
#include <functional>
#include <memory>

#include "base/dispatch.h"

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
    bool running() const { return timer_ != 0 || firing_; }
    // The next tick is the first deadline at or after hostTime (host seconds); an earlier time,
    // or none, ticks at the next deadline. Holds until the next tick or the next call.
    void skipUntil(double hostTime);
    // Deadlines passed over because of skipUntil.
    std::uint64_t skippedTicks() const { return skipped_; }
    // Stops for good; no tick runs after this returns.
    void invalidate();

private:
    void schedule();
    void fire();
    double refresh_;
    double preferred_ = 0;
    double rate_ = 0;
    double phase_ = 0;       // a deadline: every deadline is phase_ + k / rate_
    double lastDeadline_ = 0;
    double skipUntil_ = 0;
    bool firing_ = false;
    std::uint64_t skipped_ = 0;
    std::shared_ptr<std::function<void()>> tick_;
    std::shared_ptr<DisplayLink*> self_;  // held weakly by the queued timer
    MainQueue::TimerID timer_ = 0;
};

}  // namespace zorvik::desktop
