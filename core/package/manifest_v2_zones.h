#pragma once

#include <string>

#include "core/package/manifest_v2_state.h"

namespace zorvik {

// True when a / b lies within 1e-9 of a whole number (halves rounded away from zero).
bool isWholeQuotient(double a, double b);

// Checks one zone entry of mode "water" whose common keys have passed, stores its flow field in
// state.zoneFlowData under `id` and, for the first water zone, the scene's "waterSurface".
void readWaterZone(ManifestV2State& state, const SceneNode& zone, const std::string& id);

}  // namespace zorvik
