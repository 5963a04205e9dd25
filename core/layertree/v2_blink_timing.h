#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/layertree/v2_motion.h"
#include "core/layertree/v2_scene_grid.h"

namespace zorvik {

// One blink's timing on its 30-per-second frame grid, read once from its node. A blink's span
// may last a day (2.6 million frames), so nothing here holds a value per frame: a frame's
// visibility is computed when asked, and the keyframe tracks sample only the frames around the
// blink windows, which gives the same discrete animation as sampling every frame and pruning
// the repeats (outside its windows a blink's lid stands still).
struct V2BlinkTiming {
    static constexpr double fps = 30;
    static constexpr double visibleClosure = 0.005;

    V2Motion::EventTimes events;
    double duration = 0.9;
    bool doubleBlink = false;
    std::int64_t frames = 0;  // ceil(span × 30): the frames of one span, without the closing sample

    static V2BlinkTiming of(const SceneNode& blink, double loopSeconds);

    double span() const { return events.span; }
    double closure(double time) const { return V2Motion::blinkClosure(events, duration, doubleBlink, time); }
    // The frame of `time` within its span: the slot modulo the frame count when the span is whole
    // frames, else the slot of the time folded into its span, so a span of 12.01 s keeps step
    // with its loop.
    std::int64_t frameIndex(double time) const;
    // The time of frame i (i / 30).
    static double frameTime(std::int64_t frame) { return static_cast<double>(frame) / fps; }
    // A blink is under way in a frame whose closure exceeds 0.005.
    bool visible(std::int64_t frame) const { return closure(frameTime(frame)) > visibleClosure; }

    // The sample times a track needs: the frames around every blink window (one frame of margin
    // either side), frame 0 and the closing sample at the span, in ascending order.
    std::vector<double> trackTimes() const;
    // How many times trackTimes gives, counted without making them.
    std::int64_t trackTimeCount() const;

private:
    // The frames trackTimes samples, as ascending, disjoint runs (first, last).
    std::vector<std::pair<std::int64_t, std::int64_t>> trackFrameRuns() const;
};

}  // namespace zorvik
