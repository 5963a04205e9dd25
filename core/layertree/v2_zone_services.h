#pragma once

// What a layer tree asks of the zone subsystem, as one value handed to the tree's initialiser:
// the zone factory and initialisers, and a frame batch for the posters of the static
// presentation. The tree makes zones and renders posters only through these, so hosts and tests
// choose the implementation; `unavailable()` is what a build without GPU zones uses.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/geometry.h"
#include "core/json/scene_node.h"
#include "core/zones/v2_zone.h"
#include "platform/graphics/image.h"

namespace zorvik {

class V2Motion;
class V2SceneResources;
class V2RainGlass;
class V2SwimmerPass;

struct V2ZoneServices {
    // The inputs of the zone factory and of the water-type initialiser, in their order.
    struct ZoneRequest {
        const V2Motion* motion = nullptr;
        ImageRef still;
        SurfaceRef backdrop;  // the artwork layer's surface of the still, when it has one in memory
        std::filesystem::path flowURL;
        const SceneNode* zoneNode = nullptr;     // none: the legacy water surface
        V2SceneResources* resources = nullptr;
        const SceneNode* fireflyNode = nullptr;  // an atmosphere entry of kind "FIREFLY"
        std::string id;
        double scale = 1;
        std::shared_ptr<V2SwimmerPass> swimmerPass;
    };
    struct FieldRequest {
        const SceneNode* zoneNode = nullptr;  // "mode": "field"
        const V2Motion* motion = nullptr;
        ImageRef still;
        V2SceneResources* resources = nullptr;
        double scale = 1;
    };
    struct RainRequest {
        const V2RainGlass* model = nullptr;
        int pane = 0;
        std::string manifestId;
        V2SceneResources* resources = nullptr;
        Rect artwork;
        double pointsPerDp = 1;
        double scale = 1;
        Rect rootBounds;
    };
    // One zone with its render time (seconds of scene time).
    using ZoneRender = std::pair<V2ZoneRef, double>;
    // Runs the update at once, renders each zone into its pool and publishes each one on the
    // main thread when the GPU has finished it.
    using Submit = std::function<bool(const std::vector<ZoneRender>& renders, bool exact, bool allowRetry,
                                      std::function<void()> update)>;

    // Each may throw; a factory or initialiser that gives no zone returns null.
    std::function<V2ZoneRef(const ZoneRequest&)> make;
    std::function<V2ZoneRef(const ZoneRequest&)> initSpec;
    std::function<V2ZoneRef(const FieldRequest&)> initField;
    std::function<V2ZoneRef(const RainRequest&)> initRain;
    // A new frame batch, held by the submit function it returns.
    std::function<Submit()> makeFrameBatch;

    // No GPU zones: a scene that would get one (a manifest zone, a legacy water surface, a
    // rain or firefly zone) is refused with MotionError unsupported rather than shown without
    // it; a scene without any builds normally.
    static V2ZoneServices unavailable();
    // The GPU zones: water, sway, drift, breath, field, rain, swimmer and firefly zones and the
    // legacy water surface, built for real.
    static V2ZoneServices standard();
    // What the zone constructors read of a tree's motion, view and caches (one place).
    static V2ZoneScene zoneScene(const V2Motion& motion);
    static V2ZoneInputs zoneInputs(const ZoneRequest& request, const V2ZoneScene& scene);
};

}  // namespace zorvik
