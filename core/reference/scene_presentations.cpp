// Effect presentations: the water surface's moving patch and the atmosphere's fireflies, posed
// for a host that shows them as layers instead of having them drawn into a CPU frame. The poses
// are the ones the water-surface and atmosphere passes draw.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "base/constants.h"
#include "core/layertree/v2_version1_ranges.h"
#include "core/reference/module_numbers.h"
#include "core/reference/scene_renderer.h"

namespace zorvik {

namespace {

// Cairo's largest image side; a sprite that would need more is not drawn.
constexpr double kMaxSpriteSide = 32767;

}  // namespace

// Poses the water patch first, when the scene has a water surface with a positive period and a
// patch, then two sprites per firefly, the halo before the core. Sprites are cached in crops and
// only drawn on a miss.
std::vector<EffectPresentation> SceneRenderer::effectPresentations(double width, double height, double time,
                                                                   double scale) {
    const Rect artwork = artworkRect(width, height);
    const double d = pointsPerDp(width, height, artwork);
    // Recorded on the renderer before any of the poses below turn dp values into points with it.
    density = d;
    const double loop = loopSeconds();
    const Rect view{0, 0, width, height};
    const SceneNode& sceneNode = scene->manifest().scene;
    std::vector<EffectPresentation> presentations;

    const SceneNode water = sceneNode.member("waterSurface");
    // A scene without a water surface gets period 0, so no water presentation is made.
    const double period = water.isNull() ? 0 : waterSurfacePeriod(water);
    if (period > 0) {
        if (const ImageRef patch = waterSurfacePatch(artwork)) {
            // An angle making swaysPerPeriod full turns each period; with period 6 and the default
            // 3, time 1 gives 1 × 3 × tau / 6 = pi.
            const double sway = time * water.number("swaysPerPeriod", 3) * tau / period;
            const double rise = std::sin(time * water.number("risesPerPeriod", 5) * tau / period);
            const Rect r = region(water.member("region"), artwork);
            // The opacity swings around alpha by alphaSwing in step with the horizontal sway, 0.38
            // ± 0.08 by default, clamped to 0…1.
            const double opacity =
                std::clamp(water.number("alpha", 0.38) + std::cos(sway) * water.number("alphaSwing", 0.08), 0.0, 1.0);
            // The frame is the region moved by cos(sway) × swayDp across and rise × riseDp down;
            // the clip is the whole view.
            presentations.push_back({patch,
                                     {r.x + std::cos(sway) * water.number("swayDp", 0.9) * d,
                                      r.y + water.number("riseDp", 2.2) * d * rise, r.width, r.height},
                                     view, static_cast<float>(opacity), EffectPresentation::Position::water});
        }
    }

    // A sprite is drawn at the backing scale; without a usable scale none can be.
    if (!(scale > 0 && std::isfinite(scale))) return presentations;
    const auto& entries = sceneNode.member("atmosphere").arrayValue();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const SceneNode& entry = entries[i];
        // i stays the entry's index in the whole atmosphere array, so a firefly's sprite keys do
        // not shift when entries of other kinds come before it.
        if (entry.member("kind").stringValue() != "FIREFLY") continue;
        // An unvalidated entry whose numbers the layer tree would refuse shows nothing here.
        if (!scene->v2() && !version1EntryInRange("atmosphere", entry, loop)) continue;
        const Rect r = region(entry.member("region"), artwork);
        const std::int64_t count = moduleCount(entry.number("count", 0), kParticleCountLimit);
        // The fraction of the current cycle, in 0…1.
        const double phase = fract(time / loop * entry.number("cyclesPerLoop", 1));
        // Five samples per firefly: glow offset, size, orbit angle, x and y within the region.
        const std::vector<double>& samples = randomSamples(moduleSeed(entry.number("seed", 1), 1), 5 * count);
        const double color = entry.number("color", 0);
        const double peak = entry.number("alpha", 0.6);
        const double size = entry.number("sizeDp", 0) * d;
        const Rect clip = intersection(r, view);
        const auto position = entry.boolean("behindSprites", false) ? EffectPresentation::Position::behindSprites
                                                                     : EffectPresentation::Position::foreground;
        for (std::int64_t j = 0; j < count; ++j) {
            const double* s = &samples[5 * static_cast<std::size_t>(j)];
            // Half a sine over the cycle, squared for the opacity: fract 0.5 gives the full peak,
            // fract 0 gives 0.
            const double glowing = std::sin(fract(phase + s[0]) * std::numbers::pi);
            const auto opacity = static_cast<float>(peak * glowing * glowing);
            // The base radius runs from 0.5 to 1.25 times sizeDp as s[1] goes from 0 to 1.
            const double base = size * (0.75 * s[1] + 0.5);
            const double angle = (phase + s[2]) * tau;
            // The centre sits in the middle 84% of the region, from 8% to 92%, plus a small orbit
            // of 4% of the width and 2.5% of the height.
            const double x = r.minX() + r.width * (0.84 * s[3] + 0.08) + std::sin(angle) * 0.04 * r.width;
            const double y =
                r.minY() + r.height * (0.84 * s[4] + 0.08) + 0.025 * r.height * std::cos(angle + tau * s[2]);
            for (const bool core : {false, true}) {
                const double radius = (core ? 0.3 : 3.6) * base;
                // The side is in device pixels: the diameter plus one point on each side, times
                // the scale, at least 2. A base of 10 at scale 2 gives a halo radius of 36 and
                // ceil(2 × 74) = 148.
                const double side = std::max(std::ceil(scale * (2 * radius + 2)), 2.0);
                if (!(side <= kMaxSpriteSide)) continue;  // also NaN
                const int z = static_cast<int>(side);
                // The pixel side is part of the key, so a firefly whose size changes gets a new
                // sprite.
                const std::string key = "firefly:" + std::to_string(i) + ":" + std::to_string(j) + ":" +
                                        (core ? "true" : "false") + ":" + std::to_string(z);
                // operator[] inserts an empty ref on a miss, which is why a failed draw erases the
                // key again.
                ImageRef& sprite = crops[key];
                if (!sprite) {
                    try {
                        BitmapContext bitmap(z, z, BitmapLayout::rgbaPremultipliedLast);
                        // Puts the origin at the sprite's centre with one unit per view point, so
                        // radius is in points.
                        bitmap.translate(side / 2, side / 2);
                        bitmap.scale(scale, scale);
                        if (core) {
                            bitmap.setFillColor(sceneColor(color, 1));
                            bitmap.fillEllipse({-radius, -radius, 2 * radius, 2 * radius});
                        } else {
                            // The halo fades from the colour at alpha 160/255 in the centre,
                            // through 40/255 at 0.32 of the radius, to clear at the radius.
                            bitmap.drawRadialGradient({{0, sceneColor(color, 160 / 255.0)},
                                                       {0.32, sceneColor(color, 40 / 255.0)},
                                                       {1, sceneColor(color, 0)}},
                                                      {0, 0}, 0, {0, 0}, radius);
                        }
                        sprite = bitmap.makeImage();
                    } catch (const GraphicsError&) {
                        crops.erase(key);
                        continue;
                    }
                }
                // The frame centres the sprite on (x, y) in view points, side / scale wide; the
                // clip is the firefly region cut to the view.
                presentations.push_back({sprite,
                                         {x - side / (2 * scale), y - side / (2 * scale), side / scale, side / scale},
                                         clip, opacity, position});
            }
        }
    }
    return presentations;
}

}  // namespace zorvik
