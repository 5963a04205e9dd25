#include "core/layertree/v2_blink_timing.h"

#include <algorithm>
#include <cmath>

namespace zorvik {

V2BlinkTiming V2BlinkTiming::of(const SceneNode& blink, double loopSeconds) {
    V2BlinkTiming timing;
    timing.events = V2Motion::eventTimes(blink, loopSeconds);
    timing.duration = blink.number("durationSeconds", 0.9);
    timing.doubleBlink = blink.boolean("doubleBlink", false);
    timing.frames = static_cast<std::int64_t>(std::ceil(timing.events.span * fps));
    return timing;
}

std::int64_t V2BlinkTiming::frameIndex(double time) const {
    if (frames <= 0) return 0;
    const double exact = span() * fps;
    if (std::abs(exact - std::round(exact)) <= 1e-9) return V2SceneGrid::frameIndex(frames, time, fps);
    const double folded = time - span() * std::floor(time / span());
    return std::clamp<std::int64_t>(V2SceneGrid::slot(folded, fps), 0, frames - 1);
}

std::vector<double> V2BlinkTiming::trackTimes() const {
    std::vector<std::int64_t> picked{0};
    if (frames > 0) picked.push_back(frames - 1);
    const double reach = (doubleBlink ? 2.1 : 1.0) * duration;
    // Frames lo ... hi taken modulo the span's frames, so a window that runs over the span's end
    // continues at its start.
    const auto pick = [&](std::int64_t lo, std::int64_t hi) {
        if (hi - lo + 1 >= frames) lo = 0, hi = frames - 1;
        for (std::int64_t i = lo; i <= hi; ++i) picked.push_back(((i % frames) + frames) % frames);
    };
    if (frames > 0)
        for (const SceneNode& event : events.times) {
            if (!event.isNumber()) continue;
            const double start = event.numberValue() * span();
            pick(static_cast<std::int64_t>(std::floor(start * fps)) - 1,
                 static_cast<std::int64_t>(std::ceil((start + reach) * fps)) + 1);
        }
    std::sort(picked.begin(), picked.end());
    picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
    std::vector<double> times;
    times.reserve(picked.size() + 1);
    for (const std::int64_t i : picked) times.push_back(frameTime(i));
    times.push_back(span());
    return times;
}

}  // namespace zorvik
