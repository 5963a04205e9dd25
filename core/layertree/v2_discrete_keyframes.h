#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/layers/keyframe_animation.h"

namespace zorvik {

// Per-frame values on a fixed frame grid turned into one stepping keyframe animation, so that
// the compositor, not the main thread, plays the sampled tracks.
struct V2DiscreteKeyframes {
    // The most samples one track may hold before its closing frame: an hour at 12 per second.
    static constexpr std::int64_t maxSamples = 43'200;

    // 0/fps, 1/fps, ... (n-1)/fps with n = ceil(duration × fps), then duration itself to close
    // the loop. Throws MotionError::invalid, before allocating anything, when duration or fps is
    // not finite, duration is negative, fps is not positive or n exceeds maxSamples.
    static std::vector<double> sampleTimes(double duration, double fps);

    // A discrete animation of keyPath over the values at the times (seconds). Runs of equal
    // values collapse to their first frame; the closing frame always stays, so the step timing
    // is unchanged while the animation stays small. Paths compare by their elements, contents by
    // identity. The caller sets the repeat and attaches it. Throws LayerError when the lists are
    // empty or of different lengths.
    static KeyframeAnimation discreteAnimation(const std::string& keyPath, const std::vector<AnimationValue>& values,
                                               const std::vector<double>& times, double duration);
};

}  // namespace zorvik
