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

std::vector<std::pair<std::int64_t, std::int64_t>> V2BlinkTiming::trackFrameRuns() const {
    if (frames <= 0) return {{0, 0}};
    std::vector<std::pair<std::int64_t, std::int64_t>> runs{{0, 0}, {frames - 1, frames - 1}};
    const double reach = (doubleBlink ? 2.1 : 1.0) * duration;
    const auto wrapped = [&](std::int64_t i) { return ((i % frames) + frames) % frames; };
    for (const SceneNode& event : events.times) {
        if (!event.isNumber()) continue;
        const double start = event.numberValue() * span();
        const std::int64_t lo = static_cast<std::int64_t>(std::floor(start * fps)) - 1;
        const std::int64_t hi = static_cast<std::int64_t>(std::ceil((start + reach) * fps)) + 1;
        // Frames lo ... hi taken modulo the span's frames, so a window that runs over the span's
        // end continues at its start.
        if (hi - lo + 1 >= frames) {
            runs.emplace_back(0, frames - 1);
        } else if (wrapped(lo) <= wrapped(hi)) {
            runs.emplace_back(wrapped(lo), wrapped(hi));
        } else {
            runs.emplace_back(wrapped(lo), frames - 1);
            runs.emplace_back(0, wrapped(hi));
        }
    }
    std::sort(runs.begin(), runs.end());
    std::vector<std::pair<std::int64_t, std::int64_t>> merged;
    for (const auto& run : runs) {
        if (!merged.empty() && run.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, run.second);
        else
            merged.push_back(run);
    }
    return merged;
}

std::int64_t V2BlinkTiming::trackTimeCount() const {
    std::int64_t count = 1;  // the closing sample
    for (const auto& [first, last] : trackFrameRuns()) count += last - first + 1;
    return count;
}

std::vector<double> V2BlinkTiming::trackTimes() const {
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(trackTimeCount()));
    for (const auto& [first, last] : trackFrameRuns())
        for (std::int64_t i = first; i <= last; ++i) times.push_back(frameTime(i));
    times.push_back(span());
    return times;
}

}  // namespace zorvik
