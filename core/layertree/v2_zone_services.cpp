#include "core/layertree/v2_zone_services.h"

#include "core/layertree/v2_motion.h"
#include "core/package/motion_error.h"

namespace zorvik {

V2ZoneServices V2ZoneServices::unavailable() {
    V2ZoneServices services;
    // The legacy water surface exists only where the scene describes one; without it the
    // factory makes no zone, as the real one does.
    services.make = [](const ZoneRequest& request) -> V2ZoneRef {
        const bool legacyWater = !request.zoneNode && !request.fireflyNode && !request.swimmerPass;
        if (legacyWater && request.motion && request.motion->facts().scene.member("waterSurface").isNull())
            return nullptr;
        throw MotionError::unsupported();
    };
    services.initSpec = [](const ZoneRequest&) -> V2ZoneRef { throw MotionError::unsupported(); };
    services.initField = [](const FieldRequest&) -> V2ZoneRef { throw MotionError::unsupported(); };
    services.initRain = [](const RainRequest&) -> V2ZoneRef { throw MotionError::unsupported(); };
    services.makeFrameBatch = []() -> Submit { throw MotionError::unsupported(); };
    return services;
}

}  // namespace zorvik
