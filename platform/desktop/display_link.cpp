#include "platform/desktop/display_link.h"

#include <algorithm>

namespace zorvik::desktop {

DisplayLink::DisplayLink(double refreshRate, std::function<void()> tick)
    : refresh_(refreshRate > 0 ? refreshRate : 60),
      tick_(std::make_shared<std::function<void()>>(std::move(tick))) {
    rate_ = std::min(60.0, refresh_);
    schedule();
}

DisplayLink::~DisplayLink() { invalidate(); }

void DisplayLink::setPreferredRate(double rate) {
    if (!tick_) return;
    preferred_ = rate;
    const double next = rate > 0 ? std::min(rate, refresh_) : refresh_;
    if (next == rate_ && timer_) return;
    rate_ = next;
    schedule();
}

void DisplayLink::schedule() {
    if (timer_) MainQueue::shared().cancelTimer(timer_);
    // The timer holds the callback weakly: after invalidate() a run already taken off the queue
    // finds nothing to call.
    std::weak_ptr<std::function<void()>> weak = tick_;
    timer_ = MainQueue::shared().scheduleRepeating(1.0 / rate_, 0, [weak] {
        if (auto tick = weak.lock()) (*tick)();
    });
}

void DisplayLink::invalidate() {
    if (timer_) MainQueue::shared().cancelTimer(timer_);
    timer_ = 0;
    tick_.reset();
}

}  // namespace zorvik::desktop
