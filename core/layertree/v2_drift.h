#pragma once

#include <optional>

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

// Formulas shared by the drifter layers (creatures or objects crossing the scene).
struct V2Drifter {
    // How far copy `index` sits above its start, in points (negative y is up).
    static double riseOffset(const SceneNode& node, int index, double progress, double height);
    // The fade of a drifter at horizontal position u (0 left edge, 1 right edge of the artwork);
    // absent when "fadeU" does not hold exactly four numbers.
    static std::optional<double> fadeWindow(const SceneNode& node, double u);
    // The opacity of a drifter's "glow" at a time; 0 for a null glow.
    static double glowAlpha(const SceneNode& glow, double time, double loopSeconds);
};

}  // namespace zorvik
