#pragma once

#include "core/json/scene_node.h"

namespace zorvik {

// The version-1 "waterSurface" node reaches the zone constructor without any reader having
// checked it. Refuses, with MotionError invalid (the version-1 failure), a node that would give
// NaN frames, hang on foam or overflow the zone rectangle: every period it names (its own, the
// loop times "loopsPerPeriod", sway, gust and vertical periods), its fps and feathers must be
// finite and above 0; "displacementPx" 0...120; foam counts whole 0...64; seeds and colours
// whole numbers within 32 bits; band and ripple sizes above 0.
void validateLegacyWater(const SceneNode& node, double loop);

}  // namespace zorvik
