#pragma once

#include <vector>

#include "core/json/scene_node.h"

namespace zorvik {

// True only for at least three points (objects read through "u" and "v", missing members as 0)
// forming a simple polygon: no edge shorter than 1e-9 (the closing edge included), no two
// non-adjacent edges touching or crossing, and a shoelace area magnitude above 1e-10. The manifest
// reader checks sway masks with it before any zone exists.
bool isSimplePolygon(const std::vector<SceneNode>& points);

}  // namespace zorvik
