#pragma once

// A field zone's constructor and what it needs of its caller, as plain values: the layer tree
// fills the request from its motion, its scene resources and the engine's diagnostics switches,
// which all live above the zones.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/geometry.h"
#include "core/fields/v2_field_enums.h"
#include "core/fields/v2_field_overrides.h"
#include "core/json/scene_node.h"
#include "core/zones/v2_zone.h"
#include "core/zones/v2_zone_inputs.h"
#include "platform/graphics/image.h"

#include <nlohmann/json.hpp>

namespace zorvik {

class V2FieldPass;
class V2ZoneSurfacePool;

struct V2FieldZoneRequest {
    SceneNode node;           // the zone entry ("mode": "field")
    double scenePeriod = 0;   // the manifest's period, seconds
    Size viewport;            // points
    Rect artwork;             // where the master lies in the viewport, points
    ImageRef painting;        // the display's still in backing pixels, for non-opaque fields
    std::string paintingIdentity;  // text naming the painting inside zone keys
    // The scene's image for an asset key, or null when there is none.
    std::function<ImageRef(const std::string& key)> sceneImage;
    double scale = 1;  // backing pixels per point
    V2FieldOverrides overrides;
    // The apply's shared passes and pools by zone key; null (offline rendering): nothing shared.
    std::unordered_map<std::string, std::shared_ptr<V2FieldPass>>* passes = nullptr;
    std::unordered_map<std::string, std::shared_ptr<V2ZoneSurfacePool>>* pools = nullptr;
    // For the CPU backend: the pass keeps its mask and painting in memory, makes no GL object,
    // and the zone's surfaces live in memory (see V2ZoneCaches::inMemory).
    bool inMemory = false;
};

struct V2FieldZone {
    // From the zone factory's inputs: the request above, filled from the scene and caches the
    // inputs carry.
    static std::shared_ptr<V2Zone> make(const V2ZoneInputs& inputs);
    // Null when its region misses the viewport. Throws the field description's ManifestV2Error,
    // MotionError invalid for effective rates and scales outside the field grid or a hybrid
    // without its mask image, and the errors of its pass and pool.
    static std::shared_ptr<V2Zone> make(const V2FieldZoneRequest& request);
    // The "field" entry of a field zone's diagnostics (24 keys); null for a zone of another kind.
    static nlohmann::ordered_json diagnostics(const V2Zone& zone);
};

}  // namespace zorvik
