// The swimmers of a tree: fish drawn as layers that a writer moves on the grid, or drawn by a
// swimmer pass inside a zone of their own under a water surface.

#include "core/layertree/v2_image_contents.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/layertree/v2_layer_tree_build.h"
#include "core/package/motion_error.h"
#include "core/simulations/v2_swimmer.h"

namespace zorvik {

namespace {

// Pairs a cadence gate with one swimmer's writer. Each tick asks gate(forced, time) first, and the
// writer runs only when the gate answers true.
struct SwimmerWriter {
    V2CadenceGate gate;
    V2SimulationServices::Writer update;
    void operator()(double time, bool forced) {
        if (gate(forced, time)) update(forced, time);
    }
};

}  // namespace

// Each swimmer model in the scene takes one of two paths. An underwater swimmer becomes a zone of
// its own, drawn by a swimmer pass under effects_. Any other swimmer becomes a layer with a gated
// per-tick writer. A swimmer with no files throws MotionError::invalid, and so does a zone that
// the services fail to make.
void V2LayerTree::buildSwimmers(Build& build) {
    const double dp = motion_.pointsPerDp(), s = build.scale;
    const auto swimmers = V2Swimmer::models(build.scene);
    for (std::size_t i = 0; i < swimmers.size(); ++i) {
        const auto& swimmer = swimmers[i];
        if (swimmer->files().empty()) throw MotionError::invalid();
        // Only zones already in zones_ when this runs can be found as the water. When no zone
        // matches, or the swimmer names no zone, water stays empty and is passed to the pass as it
        // is.
        if (const auto& underwater = swimmer->underwater()) {
            V2ZoneRef water;
            for (const V2ZoneRef& zone : zones_)
                if (underwater->zone && zone->id == *underwater->zone && zone->isWaterSurface()) {
                    water = zone;
                    break;
                }
            // The body comes from the first file only. The tail image is optional and stays raw
            // here, unlike the decoded fin of the layer path below.
            const ImageRef body = sceneImage(build.scene, swimmer->files().front());
            const ImageRef fin = swimmer->tail() ? sceneImage(build.scene, swimmer->tail()->file) : nullptr;
            V2ZoneServices::ZoneRequest request;
            request.motion = &motion_;
            request.still = build.still;
            request.flowURL = build.flowURL;
            request.resources = build.resources;
            request.scale = s;
            request.swimmerPass = simulations_.swimmerPass(
                {swimmer, static_cast<int>(i), water, build.still, body, fin, build.resources, artwork_, dp, s});
            const V2ZoneRef zone = services_.make(request);
            if (!zone) throw MotionError::invalid();
            zone->layer->setName("swimmerPatch");
            effects_->addSublayer(zone->layer);
            zones_.push_back(zone);
            // Skips the layer path, so an underwater swimmer adds no grid writer.
            continue;
        }
        const ImageRef fin = swimmer->tail()
                                 ? V2DecodedPatch::decoded(sceneImage(build.scene, swimmer->tail()->file), build.resources)
                                 : nullptr;
        // Midground swimmers go under midground_ and all others under effects_.
        const LayerRef& container = swimmer->midground() ? midground_ : effects_;
        std::vector<ImageRef> frames = simulations_.blendFrames(swimmerImages(swimmer->files(), build.scene),
                                                                swimmer->crossfade(), build.resources);
        auto update = simulations_.swimmerLayer({swimmer, container, std::move(frames), fin, artwork_, dp, s});
        livingUpdates_ = true;
        // When gridFPS_ is not positive, the gate runs at 30 per second. For example, a gridFPS_
        // of 0 gives a 30 fps gate, and a gridFPS_ of 24 gives 24.
        gridUpdates_.push_back(SwimmerWriter{makeCadenceGate(gridFPS_ > 0 ? gridFPS_ : 30, false), std::move(update)});
    }
}

}  // namespace zorvik
