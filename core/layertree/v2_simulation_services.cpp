#include "core/layertree/v2_simulation_services.h"

#include "core/layertree/v2_image_contents.h"
#include "core/layertree/v2_rain_glass_layers.h"
#include "core/layertree/v2_scene_resources.h"
#include "core/layertree/v2_swimmer_layer.h"
#include "core/package/motion_error.h"
#include "core/zones/swimmer/v2_swimmer_pass_gl.h"

namespace zorvik {

V2SimulationServices V2SimulationServices::available() {
    V2SimulationServices services;
    services.rainLayers = [](const RainLayersRequest& r) {
        auto layers = std::make_shared<V2RainGlass::Layers>(r.model, *r.parent, r.cache, r.beadsAsLayers, r.artwork,
                                                            r.pointsPerDp, r.scale);
        RainLayers made;
        made.containers = layers->containers;
        made.updateRunners = [layers](bool forced, double time) { layers->updateRunners(forced, time); };
        made.updateBeads = [layers](bool forced, double time) { layers->updateBeads(forced, time); };
        return made;
    };
    services.blendFrames = blendSwimmerFrames;
    services.swimmerLayer = [](const SwimmerLayerRequest& r) -> Writer {
        auto layer = std::make_shared<V2Swimmer::Layer>(r.swimmer, *r.container, r.frames, r.fin, r.artwork,
                                                        r.pointsPerDp, r.scale);
        return [layer](bool forced, double time) { layer->update(forced, time); };
    };
    services.swimmerPass = [](const SwimmerPassRequest& r) -> std::shared_ptr<V2SwimmerPass> {
        if (!r.body) throw MotionError::exportFailed();
        V2SwimmerPass::Sprites sprites;
        sprites.still = r.still;
        sprites.stillSurface = [&r] { return V2StaticSurface::surface(r.still, r.resources); };
        sprites.body = V2DecodedPatch::decoded(r.body, r.resources);
        if (r.fin) sprites.fin = V2DecodedPatch::decoded(r.fin, r.resources);
        return std::make_shared<V2SwimmerPass>(r.swimmer, r.index, r.water, sprites, r.resources, r.artwork,
                                               r.pointsPerDp, r.scale);
    };
    return services;
}

}  // namespace zorvik
