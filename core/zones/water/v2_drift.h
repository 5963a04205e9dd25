#pragma once

#include "core/json/scene_node.h"

namespace zorvik {

// The sinusoidal displacement of a drift-mode zone: a horizontal and a vertical sine, each with
// its own amplitude (pixels), period (seconds) and phase (radians).
struct V2Drift {
    double amplitude = 0;
    double period = 0;
    double phase = 0;
    double verticalAmplitude = 0;
    double verticalPeriod = 0;
    double verticalPhase = 0;
    // The offsets step by whole pixels: a drift slower than a pixel a frame then renders only
    // when its picture has really moved, and each frame is a plain shift of the artwork.
    bool wholePixels = false;

    V2Drift() = default;
    V2Drift(double amplitude, double period, double phase, double verticalAmplitude, double verticalPeriod,
            double verticalPhase)
        : amplitude(amplitude), period(period), phase(phase), verticalAmplitude(verticalAmplitude),
          verticalPeriod(verticalPeriod), verticalPhase(verticalPhase) {}
    // Reads "displacementPx", "period", "phase" and the same three under "vertical"; the vertical
    // period defaults to the horizontal one.
    explicit V2Drift(const SceneNode& node);

    // The horizontal and vertical offsets at a time, rounded to whole pixels when wholePixels.
    double offset(double time) const;
    double verticalOffset(double time) const;
    // The fastest the two sines together ever move, pixels per second.
    double peakSpeed() const;

    friend bool operator==(const V2Drift&, const V2Drift&) = default;
};

}  // namespace zorvik
