#include "core/zones/v2_frame_rate_meter.h"

#include <algorithm>

namespace zorvik {

void V2FrameRateMeter::record(double hostTime) {
    if (frames == 0) first = hostTime;
    last = hostTime;
    ++frames;
    times_[next_] = hostTime;
    next_ = (next_ + 1) % capacity;
}

double V2FrameRateMeter::recent(double now) const {
    if (frames < 2 || !(now > first)) return 0;
    const double from = now - window;
    // The times are in ring order, newest just before next_: count back until one is too old.
    const std::size_t kept = static_cast<std::size_t>(std::min<std::int64_t>(frames, capacity));
    std::size_t inWindow = 0;
    for (std::size_t i = 1; i <= kept; ++i) {
        const double t = times_[(next_ + capacity - i) % capacity];
        if (t <= from) break;
        if (t <= now) ++inWindow;
    }
    // Frames since the first one: the first frame opens the span, it is not a frame of it.
    const bool spanStartsAtFirst = first > from;
    if (spanStartsAtFirst && inWindow > 0) --inWindow;
    const double span = spanStartsAtFirst ? now - first : window;
    return static_cast<double>(inWindow) / span;
}

double V2FrameRateMeter::average() const {
    if (frames < 2 || !(last > first)) return 0;
    return static_cast<double>(frames - 1) / (last - first);
}

}  // namespace zorvik
