#include "platform/desktop/display_link.h"

#include <algorithm>
#include <cmath>

#include "base/host_time.h"

namespace zorvik::desktop {

DisplayLink::DisplayLink(double refreshRate, std::function<void()> tick)
    : refresh_(refreshRate > 0 ? refreshRate : 60),
      tick_(std::make_shared<std::function<void()>>(std::move(tick))),
      self_(std::make_shared<DisplayLink*>(this)) {
    rate_ = std::min(60.0, refresh_);
    phase_ = lastDeadline_ = hostTime();
    schedule();
}

DisplayLink::~DisplayLink() { invalidate(); }

void DisplayLink::setPreferredRate(double rate) {
    if (!tick_) return;
    preferred_ = rate;
    const double next = rate > 0 ? std::min(rate, refresh_) : refresh_;
    if (next == rate_) return;
    rate_ = next;
    // The new rate counts its deadlines from now.
    phase_ = lastDeadline_ = hostTime();
    if (!firing_) schedule();
}

void DisplayLink::skipUntil(double hostTime) {
    if (!tick_) return;
    skipUntil_ = hostTime;
    if (!firing_) schedule();
}

void DisplayLink::schedule() {
    if (timer_) MainQueue::shared().cancelTimer(timer_);
    timer_ = 0;
    if (!tick_) return;
    const double interval = 1.0 / rate_;
    const double now = zorvik::hostTime();
    // The first deadline after the last one run (and after now: missed ones are not made up),
    // and not before the time the owner said the next work can come.
    const double earliest = std::max({lastDeadline_ + interval * 0.5, now, skipUntil_});
    const double k = std::ceil((earliest - phase_) / interval - 1e-6);
    const double deadline = phase_ + std::max(k, 0.0) * interval;
    const double regular = std::ceil((std::max(lastDeadline_ + interval * 0.5, now) - phase_) / interval - 1e-6);
    if (k > regular) skipped_ += static_cast<std::uint64_t>(k - regular);
    std::weak_ptr<DisplayLink*> weak = self_;
    timer_ = MainQueue::shared().postAfter(std::max(deadline - now, 0.0), [weak, deadline] {
        DisplayLink* link = nullptr;
        if (auto self = weak.lock()) link = *self;
        if (!link) return;
        link->lastDeadline_ = deadline;
        link->fire();
    });
}

void DisplayLink::fire() {
    timer_ = 0;
    skipUntil_ = 0;
    firing_ = true;
    // The callback may invalidate the link; it holds its own copy of the function meanwhile.
    const std::shared_ptr<std::function<void()>> tick = tick_;
    const std::weak_ptr<DisplayLink*> alive = self_;
    if (tick) (*tick)();
    if (alive.expired()) return;  // the tick stopped the link, or its owner let it go
    firing_ = false;
    schedule();
}

void DisplayLink::invalidate() {
    if (timer_) MainQueue::shared().cancelTimer(timer_);
    timer_ = 0;
    firing_ = false;
    tick_.reset();
    self_.reset();
}

}  // namespace zorvik::desktop
