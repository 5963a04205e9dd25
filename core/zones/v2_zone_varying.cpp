#include "core/zones/v2_zone_varying.h"

#include <algorithm>
#include <cmath>

#include "core/zones/v2_zone.h"
#include "core/zones/v2_zone_kind.h"
#include "core/zones/water/v2_mask_plane.h"

namespace zorvik::V2ZoneVarying {

std::optional<PixelRect> rect(const V2Zone& zone) { return zone.kind ? zone.kind->varyingRect(zone) : std::nullopt; }

std::optional<PixelRect> waterRect(const V2Zone& zone) {
    // A sway with a mask image beyond its table integrates each pixel's turn per frame, in
    // floats that need not give exactly nothing where the mask is 0.
    if (zone.warp() == V2Warp::sway && zone.constantValues[15] == 1 && !zone.swayTurns) return std::nullopt;
    const auto mask = V2MaskPlane::of(zone);
    const int width = static_cast<int>(zone.pixelSize.width), height = static_cast<int>(zone.pixelSize.height);
    if (!mask || mask->width() != width || mask->height() != height) return std::nullopt;

    // Every texel that is not exactly 0 (NaN too) may move or light its pixel.
    PixelRect box;
    for (int y = 0; y < height; ++y) {
        const auto [first, last] = mask->extent(y, [](float value) { return value != 0; });
        if (first < last) box = box.united({first, y, last, y + 1});
    }

    // A ring grows to its radius and thins from 1.2 times its width as it ages
    // (V2Zone::waterFrame); it lights pixels within its semi-axes and half its stroke, a pixel
    // more for the sub-samples and one for rounding, as the passes bound it.
    const double originX = zone.constantValues[0], originY = zone.constantValues[1];
    for (const V2Zone::Ring& ring : zone.rings) {
        const double stroke = 0.6 * std::abs(ring.width) + 3;
        const double reachX = std::abs(ring.radius) + stroke, reachY = std::abs(ring.radius * ring.flatten) + stroke;
        const double x = ring.center.x - originX, y = ring.center.y - originY;
        if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(reachX) && std::isfinite(reachY))) return std::nullopt;
        const PixelRect reached{static_cast<int>(std::clamp(std::floor(x - reachX), -1.0, width + 1.0)),
                                static_cast<int>(std::clamp(std::floor(y - reachY), -1.0, height + 1.0)),
                                static_cast<int>(std::clamp(std::ceil(x + reachX), -1.0, width + 1.0)),
                                static_cast<int>(std::clamp(std::ceil(y + reachY), -1.0, height + 1.0))};
        box = box.united(reached.intersected({0, 0, width, height}));
    }
    return box.intersected({0, 0, width, height});
}

}  // namespace zorvik::V2ZoneVarying
