#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/geometry.h"
#include "core/simulations/v2_image_cache.h"
#include "core/zones/v2_zone_inputs.h"
#include "platform/graphics/image.h"
#include "platform/layers/layer_state.h"

namespace zorvik {

namespace gpu {
class Texture;
}
class V2ZoneSurfacePool;
class V2FieldPass;

// A layer's contents for an artwork rect: what to show, the frame it fills and its pixel size.
struct V2FrameContentsFrame {
    LayerContents contents;  // a surface or an image
    Rect frame;              // points
    std::int64_t width = 0;  // pixels
    std::int64_t height = 0;
};

// The keyed caches of one application of a theme, handed to every tree, zone and pass of that
// application so that N displays cost one decode, one surface copy and one GPU pass per distinct
// resource. Caches only grow; a new application starts with a new, empty object. Identity keys
// are the unique ids of images and surfaces, which are never reused, so an entry can never
// answer for a different object. Main thread only.
class V2SceneResources : public V2ZoneCaches {
public:
    // textures, zoneSurfaces, fieldPasses, fireflyPasses, rainPasses and swimmerPatchSizes come
    // from V2ZoneCaches, the part the zones see.
    std::unordered_map<std::uint64_t, ImageRef> decodedPatches;  // by source image id
    std::unordered_map<std::uint64_t, SurfaceRef> backgrounds;   // by source image id
    std::unordered_map<std::string, V2FrameContentsFrame> frames;
    std::map<std::vector<std::uint64_t>, std::vector<ImageRef>> swimmerBlends;  // by source image ids
    std::unordered_map<std::string, ImageRef> images;
    std::unordered_map<std::string, std::shared_ptr<V2ImageCache>> imageCaches;

    // images[key], made on first use. Without resources, or with "shareImages" off, make() runs
    // every time and nothing is stored. An error of make() propagates and stores nothing.
    static ImageRef image(V2SceneResources* resources, const std::string& key, const std::function<ImageRef()>& make);
    // The cache stored under key, made empty on first use; with "shareImages" off, a new cache
    // that is not stored.
    std::shared_ptr<V2ImageCache> imageCache(const std::string& key);
};

}  // namespace zorvik
