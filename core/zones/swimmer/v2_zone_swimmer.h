#pragma once

// The zone of an underwater swimmer, made by the zone factory for a swimmer pass.

#include <memory>

#include "core/zones/v2_zone.h"
#include "core/zones/v2_zone_inputs.h"

namespace zorvik {

struct V2SwimmerZone {
    // The zone around its pass: id "swimmer-" and the swimmer's index unless the inputs name one,
    // 24 frames per second, three surfaces of the patch size, its layer on the patch at time 0.
    // Throws MotionError exportFailed when the surfaces cannot be made.
    static std::shared_ptr<V2Zone> make(const V2ZoneInputs& inputs);
};

}  // namespace zorvik
