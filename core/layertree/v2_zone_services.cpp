#include "core/layertree/v2_zone_services.h"

#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_firefly_scene.h"
#include "core/layertree/v2_motion.h"
#include "core/layertree/v2_scene_resources.h"
#include "core/package/loaded_scene.h"
#include "core/package/manifest_v2.h"
#include "core/package/motion_error.h"
#include "core/zones/field/v2_field_zone.h"
#include "core/zones/rain/v2_zone_rain.h"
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

// The diagnostics switches that change a field zone's effective settings.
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

}  // namespace

V2ZoneScene V2ZoneServices::zoneScene(const V2Motion& motion) {
    V2ZoneScene z;
    const V2Motion::Facts& facts = motion.facts();
    const std::shared_ptr<const LoadedScene>& scene = motion.scene();
    const ManifestV2* v2 = scene ? scene->v2() : nullptr;
    z.isV2 = motion.isV2();
    z.legacyWater = v2 ? v2->waterZone() : facts.scene.member("waterSurface");
    z.loop = facts.loopSeconds;
    z.period = facts.period;
    z.viewSize = motion.size();
    z.artwork = motion.artworkRect();
    z.pointsPerDp = motion.pointsPerDp();
    z.regionRect = [&motion](const SceneNode& region) { return motion.regionRect(region); };
    z.fireflyRadii = [&motion](const SceneNode& entry) { return fireflyPassScene(motion, entry).radii; };
    z.motionTuning = motion.tuning().motion;
    z.foamTuning = motion.tuning().foam;
    z.foamTiles = V2Diagnostics::foamTiles();
    z.fieldOverrides = fieldOverrides();
    z.backgroundWidth = facts.artwork.width;
    if (scene) {
        z.themeId = scene->manifest().id;
        z.flowData = v2 ? &v2->zoneFlowData : nullptr;
        z.image = [scene](const std::string& key) -> ImageRef {
            const auto found = scene->images().find(key);
            return found == scene->images().end() ? nullptr : found->second;
        };
        z.assetSize = [scene](const std::string& key) -> std::optional<Size> {
            const auto found = scene->manifest().assets.find(key);
            if (found == scene->manifest().assets.end()) return std::nullopt;
            return Size{static_cast<double>(found->second.width), static_cast<double>(found->second.height)};
        };
    }
    return z;
}

V2ZoneInputs V2ZoneServices::zoneInputs(const ZoneRequest& request, const V2ZoneScene& scene) {
    V2ZoneInputs in;
    in.scene = &scene;
    in.still = request.still;
    in.stillIdentity = request.still ? imageIdentityText(*request.still) : "none";
    in.backdrop = request.backdrop;
    in.flowURL = request.flowURL;
    in.spec = request.zoneNode;
    in.resources = request.resources;
    in.firefly = request.fireflyNode;
    in.id = request.id;
    in.scale = request.scale;
    in.swimmer = request.swimmerPass;
    return in;
}

V2ZoneServices V2ZoneServices::standard() {
    V2ZoneServices services = unavailable();
    services.make = [](const ZoneRequest& request) -> V2ZoneRef {
        const V2ZoneScene scene = zoneScene(*request.motion);
        return V2Zone::make(zoneInputs(request, scene));
    };
    services.initSpec = [](const ZoneRequest& request) -> V2ZoneRef {
        const V2ZoneScene scene = zoneScene(*request.motion);
        return V2Zone::initSpec(zoneInputs(request, scene));
    };
    services.initField = [](const FieldRequest& field) -> V2ZoneRef {
        ZoneRequest request;
        request.motion = field.motion;
        request.still = field.still;
        request.zoneNode = field.zoneNode;
        request.resources = field.resources;
        request.scale = field.scale;
        const V2ZoneScene scene = zoneScene(*field.motion);
        return V2FieldZone::make(zoneInputs(request, scene));
    };
    services.initRain = [](const RainRequest& r) -> V2ZoneRef {
        return V2RainZone::make(
            {r.model, r.pane, r.manifestId, r.resources, r.artwork, r.pointsPerDp, r.scale, r.rootBounds});
    };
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
