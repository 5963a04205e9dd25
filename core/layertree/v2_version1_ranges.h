#pragma once

#include <string_view>

#include "core/json/scene_node.h"

namespace zorvik {

// A version-1 scene is not validated when it loads, yet the tree sizes tables, loops and
// layers by its counts, seeds, loop multipliers, durations and dp sizes. Each of these, when
// present, must lie in the range a version-2 manifest allows for it; otherwise MotionError
// invalid, before anything is built.
void checkVersion1Ranges(const SceneNode& scene, double loopSeconds);

// Whether one entry of a section ("foam", "atmosphere", …) passes the ranges the check above
// holds it to. Operations that never fail leave such an entry out instead of refusing the scene.
bool version1EntryInRange(std::string_view section, const SceneNode& entry, double loopSeconds);

}  // namespace zorvik
