// The zone of an underwater swimmer: a patch that follows the fish, drawn by its pass.

#include <string>

#include "base/number_text.h"
#include "core/zones/swimmer/v2_swimmer_pass_gl.h"
#include "core/zones/swimmer/v2_zone_swimmer.h"
#include "core/zones/v2_zone_resources.h"

namespace zorvik {

std::shared_ptr<V2Zone> V2SwimmerZone::make(const V2ZoneInputs& in) {
    const std::shared_ptr<V2SwimmerPass> pass = in.swimmer;
    V2Zone::Setup setup;
    setup.id = in.id.empty() ? "swimmer-" + std::to_string(pass->index()) : in.id;
    setup.mode = v2SwimmerKind()->mode();
    setup.pixelSize = pass->size();
    setup.fps = 24;
    setup.inMemory = pass->isInMemory();
    setup.glPass = pass;
    // Displays of one size show the same fish in the same patch: one pool for all of them, so the
    // frame batch draws each frame once and every display's zone shows it.
    if (in.resources) {
        const std::string key = "swimmer:" + in.stillIdentity + ":" + setup.id + ":" +
                                V2ZoneResources::rectText(pass->patchFrame(0)) + ":" +
                                V2ZoneResources::rectText(pass->patchRect(0)) + ":" + numberText(in.scale);
        setup.surfaces = V2ZoneSurfacePool::shared(&in.resources->zoneSurfaces, key, [&] { return V2Zone::surfacesFor(setup); });
    }
    auto zone = V2Zone::make(std::move(setup));
    zone->model = pass->swimmer();
    zone->pixelRect = pass->patchRect(0);
    zone->layer->setFrame(pass->patchFrame(0));
    return zone;
}

}  // namespace zorvik
