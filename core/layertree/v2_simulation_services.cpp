#include "core/layertree/v2_simulation_services.h"

#include "core/layertree/v2_rain_glass_layers.h"
#include "core/package/motion_error.h"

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
    services.blendFrames = [](const std::vector<ImageRef>&, bool, V2SceneResources*) -> std::vector<ImageRef> {
        throw MotionError::unsupported();
    };
    services.swimmerLayer = [](const SwimmerLayerRequest&) -> Writer { throw MotionError::unsupported(); };
    services.swimmerPass = [](const SwimmerPassRequest&) -> std::shared_ptr<V2SwimmerPass> {
        throw MotionError::unsupported();
    };
    return services;
}

}  // namespace zorvik
