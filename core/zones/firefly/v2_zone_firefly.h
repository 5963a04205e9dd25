#pragma once

// The zone of a flightless "FIREFLY" entry, made by the zone factory for a firefly node.

#include <memory>

#include "core/zones/v2_zone.h"
#include "core/zones/v2_zone_inputs.h"

namespace zorvik {

struct V2FireflyZone {
    // The entry's region on the view in whole backing pixels, no margin, a layer that is not
    // opaque, 24 frames per second, a period of the loop over the entry's "cyclesPerLoop", its pool
    // and firefly pass shared through the caches under one key; with caches in memory (the CPU
    // backend) the pool and the pass are made in memory for the kind's CPU pass, without the GL
    // device. Null when the region misses the view. Throws MotionError exportFailed and the GPU's
    // errors of the pool and the pass.
    static std::shared_ptr<V2Zone> make(const V2ZoneInputs& inputs);
};

}  // namespace zorvik
