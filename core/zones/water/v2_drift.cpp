/*
 * Evaluates a zone's drift as two independent sines of time, each scaled by its amplitude and
 * rounded to whole pixels only when wholePixels is set; the scene-node constructor fills the
 * fields that the evaluators read.
 */
#include "core/zones/water/v2_drift.h"

#include <cmath>

#include "base/constants.h"

namespace zorvik {

V2Drift::V2Drift(const SceneNode& node) {
    amplitude = node.number("displacementPx", 0);
    period = node.number("period", 0);
    phase = node.number("phase", 0);
    const SceneNode vertical = node.member("vertical");
    verticalAmplitude = vertical.number("displacementPx", 0);
    verticalPeriod = vertical.number("period", period);
    verticalPhase = vertical.number("phase", 0);
}

double V2Drift::offset(double time) const {
    const double x = amplitude * std::sin(tau * time / period + phase);
    return wholePixels ? std::round(x) : x;
}

double V2Drift::verticalOffset(double time) const {
    const double y = verticalAmplitude * std::sin(tau * time / verticalPeriod + verticalPhase);
    return wholePixels ? std::round(y) : y;
}

double V2Drift::peakSpeed() const {
    return tau * (std::abs(amplitude / period) + std::abs(verticalAmplitude / verticalPeriod));
}

}  // namespace zorvik
