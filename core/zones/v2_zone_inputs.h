#pragma once

// What building a zone reads of the world around it, as plain values. The zones sit below the
// package reader and the layer tree, so they never see a LoadedScene, a V2Motion or the scene
// resources themselves: the layer tree's zone services fill these from them (one place), and
// tests may fill them by hand.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/files.h"
#include "base/geometry.h"
#include "core/fields/v2_field_overrides.h"
#include "core/json/scene_node.h"
#include "platform/graphics/image.h"

namespace zorvik {

namespace gpu {
class Surface;
class Texture;
}
class V2FieldPass;
class V2FireflyPass;
class V2MaskPlane;
class V2RainBeadPass;
class V2ZoneSurfacePool;
class V2SwimmerPass;

// The caches of one apply that zones share through: textures, surface pools, field, firefly and
// rain-bead passes by key. The layer tree's V2SceneResources is one of these with its other caches beside them.
struct V2ZoneCaches {
    // The apply plays on the CPU backend: its zones draw through their kinds' CPU passes, so the
    // textures, buffers and surfaces made for them (and the tree's static surfaces) live in
    // memory and no GL object is made. A zone whose kind has no CPU pass, or whose CPU pass
    // declines it, is built for its GL pass without these caches and read back.
    bool inMemory = false;
    std::unordered_map<std::string, std::shared_ptr<gpu::Texture>> textures;
    std::unordered_map<std::string, std::shared_ptr<const V2MaskPlane>> maskPlanes;  // computed masks, by key
    std::unordered_map<std::string, std::shared_ptr<V2ZoneSurfacePool>> zoneSurfaces;
    std::unordered_map<std::string, std::shared_ptr<V2FieldPass>> fieldPasses;
    std::unordered_map<std::string, Size> swimmerPatchSizes;  // backing pixels, by "swimmer-patch:" keys
    std::unordered_map<std::string, std::shared_ptr<V2RainBeadPass>> rainPasses;
    std::unordered_map<std::string, std::shared_ptr<V2FireflyPass>> fireflyPasses;  // by the zone's pool key
};

// The text of an image's identity inside a cache key: unique among live and past images.
std::string imageIdentityText(const Image& image);

// The scene and view as the zone constructors see them; geometry in view points.
struct V2ZoneScene {
    std::string themeId;          // keys of per-theme resources carry it
    bool isV2 = false;
    SceneNode legacyWater;        // version 1: the scene's "waterSurface"; version 2: the first water zone
    double loop = 12;             // the scene's "loopSeconds"
    double period = 12;           // the full seamless period of the scene
    Size viewSize;
    Rect artwork;                 // the artwork rectangle in the view
    double pointsPerDp = 1;
    std::function<Rect(const SceneNode&)> regionRect;  // a normalised region placed in the artwork
    // Each firefly's glow radius (points) at time 0 of a "FIREFLY" entry, from the scene's poses.
    std::function<std::vector<double>(const SceneNode&)> fireflyRadii;
    double motionTuning = 1;      // the user's motion factor
    double foamTuning = 1;        // the user's foam factor
    bool foamTiles = true;        // the foam-tiles switch
    // Water zones compute their displacement at half resolution and read it between texels.
    // Off: its frames stay within the reference tolerance of the full resolution, but the field
    // saves nothing measurable (the full-resolution displacement is one flow read too) and
    // costs a render target and a pass per zone (bench-water-zone).
    bool halfResolutionDisplacement = false;
    V2FieldOverrides fieldOverrides;  // the diagnostics switches of field zones
    const std::map<std::string, Bytes>* flowData = nullptr;  // version 2: flow fields by zone id
    std::function<ImageRef(const std::string&)> image;       // a decoded image by asset key, or null
    std::function<std::optional<Size>(const std::string&)> assetSize;  // declared pixel size by asset key
    double backgroundWidth = 0;   // declared pixel width of the master image
};

// The nine inputs of V2Zone::make and V2Zone::initSpec, in their order.
struct V2ZoneInputs {
    const V2ZoneScene* scene = nullptr;
    ImageRef still;                    // the display's still, backing pixels
    std::string stillIdentity;         // text naming the still object inside cache keys
    // The surface in memory the tree's artwork layer shows the still in (the CPU backend), or
    // null: when it holds the still's bytes as they are, the zones' backgrounds are views of
    // its rows instead of copies.
    std::shared_ptr<gpu::Surface> backdrop;
    std::filesystem::path flowURL;     // the built-in flow field
    const SceneNode* spec = nullptr;   // none: the legacy water node
    V2ZoneCaches* resources = nullptr;
    const SceneNode* firefly = nullptr;
    std::string id;
    double scale = 1;
    std::shared_ptr<V2SwimmerPass> swimmer;
};

}  // namespace zorvik
