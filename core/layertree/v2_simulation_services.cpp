#include "core/layertree/v2_simulation_services.h"

#include "core/layertree/v2_swimmer_layer.h"
#include "core/package/motion_error.h"

namespace zorvik {

V2SimulationServices V2SimulationServices::available() {
    V2SimulationServices services;
    services.rainLayers = [](const RainLayersRequest&) -> RainLayers { throw MotionError::unsupported(); };
    services.blendFrames = blendSwimmerFrames;
    services.swimmerLayer = [](const SwimmerLayerRequest& r) -> Writer {
        auto layer = std::make_shared<V2Swimmer::Layer>(r.swimmer, *r.container, r.frames, r.fin, r.artwork,
                                                        r.pointsPerDp, r.scale);
        return [layer](bool forced, double time) { layer->update(forced, time); };
    };
    services.swimmerPass = [](const SwimmerPassRequest&) -> std::shared_ptr<V2SwimmerPass> {
        throw MotionError::unsupported();
    };
    return services;
}

}  // namespace zorvik
