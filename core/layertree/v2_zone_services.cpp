#include "core/layertree/v2_zone_services.h"

#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_motion.h"
#include "core/layertree/v2_scene_resources.h"
#include "core/package/loaded_scene.h"
#include "core/package/manifest_v2.h"
#include "core/package/motion_error.h"
#include "core/zones/v2_frame_batch.h"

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

namespace {

V2FieldOverrides fieldOverrides() {
    V2FieldOverrides o;
    o.rate = V2Diagnostics::fieldRate();
    o.scale = V2Diagnostics::fieldScale();
    if (const auto color = V2Diagnostics::fieldColor())
        o.color = *color == V2Diagnostics::FieldColor::p3 ? V2FieldColor::p3 : V2FieldColor::srgb;
    o.finish = V2Diagnostics::fieldFinish() == V2Diagnostics::FieldFinish::direct ? V2FieldFinish::direct
                                                                                  : V2FieldFinish::native;
    return o;
}

V2ZoneRef fieldZone(const V2ZoneServices::FieldRequest& request) {
    const V2Motion& motion = *request.motion;
    // Field zones exist only in version-2 scenes; the tree asks for them only there.
    const std::shared_ptr<const LoadedScene>& scene = motion.scene();
    const ManifestV2* v2 = scene ? scene->v2() : nullptr;
    if (!v2) throw MotionError::invalid();
    V2FieldZoneRequest r;
    r.node = *request.zoneNode;
    r.scenePeriod = v2->period;
    r.viewport = motion.size();
    r.artwork = motion.artworkRect();
    r.painting = request.still;
    r.paintingIdentity = request.still ? imageIdentityText(*request.still) : "none";
    r.sceneImage = [scene](const std::string& key) -> ImageRef {
        const auto found = scene->images().find(key);
        return found == scene->images().end() ? nullptr : found->second;
    };
    r.scale = request.scale;
    r.overrides = fieldOverrides();
    if (request.resources) {
        r.passes = &request.resources->fieldPasses;
        r.pools = &request.resources->zoneSurfaces;
    }
    return V2Zone::initField(r);
}

}  // namespace

V2ZoneServices V2ZoneServices::standard() {
    V2ZoneServices services = unavailable();
    services.initField = fieldZone;
    services.makeFrameBatch = []() -> Submit {
        auto batch = V2FrameBatch::make();
        return [batch](const std::vector<ZoneRender>& renders, bool exact, bool allowRetry,
                       std::function<void()> update) {
            return batch->submit(renders, exact, allowRetry, std::move(update));
        };
    };
    return services;
}

}  // namespace zorvik
