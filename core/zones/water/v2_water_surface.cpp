#include "core/zones/water/v2_water_surface.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/constants.h"
#include "core/zones/v2_zone.h"
#include "core/zones/water/v2_mask_plane.h"

#include <nlohmann/json.hpp>

namespace zorvik {

const V2WaterSurface* V2WaterSurface::of(const V2Zone& zone) { return dynamic_cast<const V2WaterSurface*>(zone.state.get()); }

V2WaterSurface* V2WaterSurface::of(V2Zone& zone) { return dynamic_cast<V2WaterSurface*>(zone.state.get()); }

std::shared_ptr<const V2WaterSurface> V2WaterSurface::shared(const V2Zone& zone) {
    return std::dynamic_pointer_cast<const V2WaterSurface>(zone.state);
}

std::optional<double> V2WaterSurface::contentChange(double a, double b) const {
    if (pose) return pose->radius * 2 * std::sin(std::abs(pose->angle(b) - pose->angle(a)) / 2);
    if (drift) return std::hypot(drift->offset(b) - drift->offset(a), drift->verticalOffset(b) - drift->verticalOffset(a));
    if (breathSpec) return breathSpec->amplitude * std::abs(breathWave(b) - breathWave(a));
    // Glints and a light gain change every pixel they touch at every time.
    if (lightGain) return 1'000'000;
    // The rings advance on a grid of 12 frames per second.
    if (!rings.empty() && std::floor(12 * b + 1e-7) != std::floor(12 * a + 1e-7)) return 1'000'000;
    return std::nullopt;
}

double V2WaterSurface::breathWave(double t) const {
    if (!breathSpec) return 0;
    const BreathSpec& s = *breathSpec;
    const double base = 0.5 - 0.5 * std::cos(s.phase + t * (s.cycles * tau) / s.loop);
    if (s.sighAt < 0) return base;
    // The sigh: a bump of 1.6 in a window that opens at the loop fraction sighAt and lasts 0.24.
    const double position = t / s.loop - s.sighAt;
    const double x = (position - std::floor(position)) / 0.24;
    if (x >= 1) return base;
    const double bump = std::sin(std::numbers::pi * x);
    return base + 1.6 * bump * bump;
}

void V2WaterSurface::sampleMotion(double t, nlohmann::ordered_json& sample) const {
    sample["angle"] = pose ? pose->angle(t) : 0.0;
    sample["gust"] = pose ? pose->gustFactor(t) : 1.0;
    sample["dx"] = drift ? drift->offset(t) : 0.0;
    sample["dy"] = drift ? drift->verticalOffset(t) : 0.0;
    sample["breath"] = breathSpec ? breathSpec->amplitude * breathWave(t) : 0.0;
}

void V2WaterSurface::diagnose(nlohmann::ordered_json& d) const {
    d["swayAmplitudeRadians"] = swayAmplitude;
    d["swayRadiusBackingPixels"] = swayRadiusBacking;
    d["maxDisplacementBackingPixels"] = maximumDisplacement;
}

std::optional<PixelRect> V2WaterSurface::varyingRect(const V2Zone& zone) {
    const V2WaterSurface* water = of(zone);
    if (!water) return std::nullopt;
    // A sway with a mask image beyond its table integrates each pixel's turn per frame, in
    // floats that need not give exactly nothing where the mask is 0.
    if (zone.warp() == V2Warp::sway && water->constantValues[15] == 1 && !water->swayTurns) return std::nullopt;
    const auto mask = V2MaskPlane::of(zone);
    const int width = static_cast<int>(zone.pixelSize.width), height = static_cast<int>(zone.pixelSize.height);
    if (!mask || mask->width() != width || mask->height() != height) return std::nullopt;

    // Every texel that is not exactly 0 (NaN too) may move or light its pixel.
    PixelRect box;
    for (int y = 0; y < height; ++y) {
        const auto [first, last] = mask->extent(y, [](float value) { return value != 0; });
        if (first < last) box = box.united({first, y, last, y + 1});
    }

    // A ring grows to its radius and thins from 1.2 times its width as it ages (frame()); it
    // lights pixels within its semi-axes and half its stroke, a pixel more for the sub-samples
    // and one for rounding, as the passes bound it.
    const double originX = water->constantValues[0], originY = water->constantValues[1];
    for (const Ring& ring : water->rings) {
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

}  // namespace zorvik
