#pragma once

#include "core/package/json/scene_node.h"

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

    V2Drift() = default;
    V2Drift(double amplitude, double period, double phase, double verticalAmplitude, double verticalPeriod,
            double verticalPhase)
        : amplitude(amplitude), period(period), phase(phase), verticalAmplitude(verticalAmplitude),
          verticalPeriod(verticalPeriod), verticalPhase(verticalPhase) {}
    // Reads "displacementPx", "period", "phase" and the same three under "vertical"; the vertical
    // period defaults to the horizontal one.
    explicit V2Drift(const SceneNode& node);

    double offset(double time) const;
    double verticalOffset(double time) const;

    friend bool operator==(const V2Drift&, const V2Drift&) = default;
};

}  // namespace zorvik
