#pragma once

// A water-type zone (water and the warps), made by their kinds.

#include <memory>

#include "core/zones/v2_zone.h"
#include "core/zones/v2_zone_inputs.h"

namespace zorvik {

struct V2WaterZone {
    // "water" or a warp (any other mode text is drawn as water) from its zone node, or from the
    // legacy water node when none is given. Null when the node is the null node or the zone lies
    // outside the view. Throws MotionError: invalid for missing or mis-sized flow data and an
    // unsound version-1 water node, exportFailed for GPU objects and bitmaps that cannot be made.
    static std::shared_ptr<V2Zone> make(const V2ZoneInputs& inputs);
};

}  // namespace zorvik
