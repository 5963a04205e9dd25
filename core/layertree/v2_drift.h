#pragma once

#include <optional>

#include "core/json/scene_node.h"
#include "core/zones/water/v2_drift.h"

namespace zorvik {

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
