#pragma once

// What a layer tree asks of the simulation models that are not plain functions: the rain-glass
// layers, the swimmer frame blends and layers, and the swimmer pass that draws a fish inside a
// water zone. Handed to the tree's initialiser as one value so hosts and tests choose the
// implementation. Each operation that has no implementation yet refuses the scene that needs it
// with MotionError unsupported, rather than showing it half-animated; a scene without such
// modules builds normally. The particle layers, the leaf model and the rain-glass and swimmer
// models are called directly.

#include <functional>
#include <memory>
#include <vector>

#include "base/geometry.h"
#include "core/zones/v2_zone.h"
#include "platform/graphics/image.h"
#include "platform/layers/layer.h"

namespace zorvik {

class V2RainGlass;
class V2SceneResources;
class V2Swimmer;
class V2SwimmerPass;
class V2ImageCache;

struct V2SimulationServices {
    // (forced, scene time): writes one element's layers through the guarded setters.
    using Writer = std::function<void(bool forced, double time)>;

    struct RainLayersRequest {
        std::shared_ptr<const V2RainGlass> model;
        LayerRef parent;  // the tree's effects layer
        std::shared_ptr<V2ImageCache> cache;  // none when the tree has no resources
        bool beadsAsLayers = true;
        Rect artwork;
        double pointsPerDp = 1;
        double scale = 1;
    };
    // The pane containers ("rainPane", masking to bounds, already in the parent, pane order) and
    // the two writers of their runner and bead layers.
    struct RainLayers {
        std::vector<LayerRef> containers;
        Writer updateRunners;
        Writer updateBeads;
    };

    struct SwimmerLayerRequest {
        std::shared_ptr<const V2Swimmer> swimmer;
        LayerRef container;
        std::vector<ImageRef> frames;
        ImageRef fin;  // none without a tail
        Rect artwork;
        double pointsPerDp = 1;
        double scale = 1;
    };

    struct SwimmerPassRequest {
        std::shared_ptr<const V2Swimmer> swimmer;
        int index = 0;
        V2ZoneRef water;  // none without a matching water zone
        ImageRef still;
        ImageRef body;
        ImageRef fin;
        V2SceneResources* resources = nullptr;
        Rect artwork;
        double pointsPerDp = 1;
        double scale = 1;
    };

    std::function<RainLayers(const RainLayersRequest&)> rainLayers;
    // The frames to show, with in-between crossfade images when asked; cached in the resources.
    std::function<std::vector<ImageRef>(const std::vector<ImageRef>& frames, bool crossfade,
                                         V2SceneResources* resources)>
        blendFrames;
    // Adds the swimmer's layers to the container; the writer shows its pose at a time.
    std::function<Writer(const SwimmerLayerRequest&)> swimmerLayer;
    std::function<std::shared_ptr<V2SwimmerPass>(const SwimmerPassRequest&)> swimmerPass;

    // The implementations this build has; the others refuse with MotionError unsupported.
    static V2SimulationServices available();
};

}  // namespace zorvik
