// V2RainZone: the zone over one pane of a rain glass whose frames the bead pass draws.

#include <stdexcept>
#include <string>

#include "base/number_text.h"
#include "core/simulations/v2_rain_glass.h"
#include "core/zones/field/v2_field_model.h"
#include "core/zones/rain/v2_rain_pass_gl.h"
#include "core/zones/rain/v2_zone_rain.h"
#include "core/zones/v2_zone_geometry.h"
#include "core/zones/v2_zone_resources.h"
#include "platform/gpu/device.h"

namespace zorvik {

std::string V2RainZone::key(const Request& r, const Rect& pixelRect) {
    return "rain:" + r.themeId + ":" + std::to_string(r.glass->seed) + ":" + std::to_string(r.pane) + ":" +
           V2FieldModel::rectText(r.artwork) + ":" + numberText(r.density) + ":" + V2FieldModel::rectText(pixelRect) +
           ":" + numberText(r.scale);
}

std::shared_ptr<V2Zone> V2RainZone::make(const Request& r) {
    if (!r.glass) throw std::invalid_argument("rain zone without a glass");
    const V2RainGlass& glass = *r.glass;
    // The engine only asks for panes the glass has; anything else is refused, never read.
    if (r.pane < 0 || static_cast<std::size_t>(r.pane) >= glass.panes.size() ||
        static_cast<std::size_t>(r.pane) >= glass.beadsByPane.size())
        throw std::out_of_range("rain pane index outside the glass");
    const auto pane = static_cast<std::size_t>(r.pane);

    const Rect p = glass.panes[pane];
    const double d = r.density, s = r.scale;
    const Rect onScreen{r.artwork.minX() + d * p.minX(), r.artwork.minY() + d * p.minY(), d * p.width, d * p.height};
    const Rect clipped = V2ZoneGeometry::intersection(onScreen, r.bounds);
    if (glass.beadsByPane[pane].empty() || clipped.isEmpty()) return nullptr;

    auto zone = std::make_shared<V2Zone>();
    zone->layer = Layer::make();
    zone->device = sharedMetalDevice();
    zone->id = "rain-" + std::to_string(r.pane);
    zone->kind = v2RainKind();
    zone->mode = zone->kind->mode();
    zone->fps = 12;
    // Counted from the first frame the zone sees, not from the scene epoch.
    zone->cadence = V2ZoneCadence(12, false);
    zone->period = glass.period;
    // Any advance of time may move a bead: every new slot renders.
    zone->contentSpeed = 1'000'000;

    const Rect box = V2ZoneGeometry::backingRect(clipped, s);
    zone->pixelSize = box.size();
    zone->pixelRect = box;
    const std::string key = V2RainZone::key(r, box);

    zone->surfaces = V2ZoneSurfacePool::shared(r.resources ? &r.resources->zoneSurfaces : nullptr, key, [&] {
        return std::make_shared<V2ZoneSurfacePool>(zone->device, V2FieldColor::srgb, 3, box.width, box.height);
    });
    const auto pass = V2ZoneGeometry::shared(r.resources ? &r.resources->rainPasses : nullptr, key, [&] {
        return std::make_shared<V2RainBeadPass>(glass, r.pane, zone->device, r.artwork, d, s, box);
    });
    zone->glPass = pass;
    zone->model = pass->beads();

    // A background, which a rain zone never reads, as the smallest valid texture.
    zone->background = V2ZoneResources::placeholderTexture(zone->device.get(), false);

    zone->layer->setOpaque(false);
    zone->layer->setContentsScale(s);
    zone->layer->setFrame({box.x / s, box.y / s, box.width / s, box.height / s});
    return zone;
}

}  // namespace zorvik
