#include "core/layertree/v2_simulation_services.h"

#include "core/package/motion_error.h"

namespace zorvik {

V2SimulationServices V2SimulationServices::available() {
    V2SimulationServices services;
    services.rainLayers = [](const RainLayersRequest&) -> RainLayers { throw MotionError::unsupported(); };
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
