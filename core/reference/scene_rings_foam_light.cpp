// Rings spreading on water, foam strokes riding the warped waves, and the warm-cool light over
// the whole artwork. All are pure functions of entry, seed and time that repeat every loop.

#include <algorithm>
#include <cmath>

#include "core/reference/module_numbers.h"
#include "core/reference/scene_renderer.h"
#include "core/simulations/scene_noise.h"

namespace zorvik {

namespace {

// Rings fainter than this are not drawn.
constexpr double kFaintRing = 0.004;
// Foam strokes weaker than this are not drawn.
constexpr double kFaintFoam = 0.01;
// Below this the light's swing neither warms nor cools.
constexpr double kStillLight = 0.0004;

}  // namespace

// Each entry spreads n rings evenly in phase. A ring's progress p runs from 0 to 1, growing its
// radius from 8% to 100% and fading as sin²(πp)·alpha, so a ring is invisible both when it is born
// and at full size. With n = 2, phase 0 and time 0, p is 0 and 0.5: the first ring is skipped and
// the second draws at full alpha with r = 0.54·radius.
void SceneRenderer::drawWaterRings(BitmapContext& context, const Rect& artwork, double time) {
    const auto& entries = scene->manifest().scene.member("waterRings").arrayValue();
    if (entries.empty()) return;
    const double loop = loopSeconds();
    const Rect clip = context.clipBoundingBox();
    context.saveGState();
    // Rings add their light to what lies below; the saved state is restored once after all
    // entries.
    context.setBlendMode(BlendMode::plusLighter);
    for (const SceneNode& entry : entries) {
        const double x = artwork.minX() + entry.number("u", 0) * artwork.width;
        const double y = artwork.minY() + entry.number("v", 0) * artwork.height;
        const std::int64_t n = moduleCount(entry.number("ringCount", 2), 8);
        const double phase = entry.number("phase", 0), cycles = entry.number("cyclesPerLoop", 1);
        const double alpha = entry.number("alpha", 0.1), radius = entry.number("radius", 0) * artwork.width;
        const double flatten = entry.number("flatten", 0.3), widthDp = entry.number("widthDp", 1.5);
        const double color = entry.number("color", 0);
        for (std::int64_t i = 0; i < n; ++i) {
            // The i/n offset spaces the rings evenly, time/loop·cycles moves each ring through
            // cycles turns per loop, and fract wraps p back to 0.
            const double p = fract(static_cast<double>(i) / static_cast<double>(n) + phase + time / loop * cycles);
            const double s = std::sin(std::numbers::pi * p);
            const double a = s * s * alpha;
            // Written as a negation so that a NaN alpha is skipped too.
            if (!(a > kFaintRing)) continue;
            const double r = (0.92 * p + 0.08) * radius;
            const Rect ring{x - r, y - r * flatten, 2 * r, 2 * r * flatten};
            // The stroke thins from 1.2 to 0.7 of widthDp as the ring spreads.
            const double width = (1.2 - 0.5 * p) * widthDp * density;
            // The ellipse's box grows by the stroke width, so a ring whose stroke only just
            // reaches the clip is still drawn.
            if (!meets({ring.x - width, ring.y - width, ring.width + 2 * width, ring.height + 2 * width}, clip))
                continue;
            context.setStrokeColor(sceneColor(color, a));
            context.setLineWidth(width);
            context.beginPath();
            context.addEllipse(ring);
            context.strokePath();
        }
    }
    context.restoreGState();
}

// Every value comes from noise seeded by the entry seed and the stroke index, so stroke i sits in
// the same place each frame and only its phase moves. The draws come in a fixed order: r1 and r2
// place the stroke, r3 offsets its phase, r4 jitters its length and r5 sets its speed.
SceneRenderer::FoamStroke SceneRenderer::foamStroke(const SceneNode& entry, std::int64_t index, const Rect& artwork,
                                                    double time, double pointsPerDp) const {
    const SceneNode box = entry.member("region");
    const double left = box.number("left", 0), top = box.number("top", 0);
    const double right = box.number("right", 0), bottom = box.number("bottom", 0);
    // Seeds wrap as unsigned: q = seed × 53 + i × 19 in 64 bits.
    const auto seed = static_cast<std::uint64_t>(moduleSeed(entry.number("seed", 0), 0));
    SceneNoise noise(seed * 53 + static_cast<std::uint64_t>(index) * 19);
    const double r1 = noise.next(), r2 = noise.next(), r3 = noise.next(), r4 = noise.next();
    const double r5 = noise.next();
    const double x = left + r1 * (right - left), y = top + r2 * (bottom - top);
    // For r5 from 0 up to 0.5 this is 0; from 0.5 on it is 1, giving those strokes one extra cycle
    // per loop.
    const double extra = std::min(std::floor(2 * r5), 1.0);
    const double u = fract(r3 + (entry.number("cyclesPerLoop", 0) + extra) * time / loopSeconds());
    const double s = std::sin(std::numbers::pi * u);
    FoamStroke stroke;
    // sin²(πu) fades the stroke in and out over its cycle, and regionWeight fades it at the
    // region's feathered edges, down to 0 outside the region.
    stroke.strength = s * s * entry.number("alpha", 0) * regionWeight(box, x, y);
    // The offset is taken at the stroke's unit position, so the foam moves with the warped
    // artwork.
    const Point offset = warpOffset({x, y}, time, pointsPerDp);
    // Depth is 0 at the region top and 1 at its bottom; the 1e-4 floor keeps a flat region from
    // dividing by 0.
    stroke.depth = std::clamp((y - top) / std::max(bottom - top, 1e-4), 0.0, 1.0);
    // Glide shifts x by (u − 0.5)·glide: a glide of 0.1 carries the stroke from 0.05 of the
    // artwork width left of its place to 0.05 right of it.
    stroke.centre = {artwork.minX() + artwork.width * (x + (u - 0.5) * entry.number("glide", 0)) + offset.x,
                     artwork.minY() + y * artwork.height + offset.y};
    // r4 scales the length by 0.6 to 1.4, and depth scales it by 0.45 to 1.
    stroke.length = entry.number("lengthDp", 0) * pointsPerDp * (0.6 + 0.8 * r4) * (0.45 + 0.55 * stroke.depth);
    return stroke;
}

// Each stroke is a shallow arch drawn twice: first a wide pass at 30% opacity, then a narrow pass
// at full opacity.
void SceneRenderer::drawFoam(BitmapContext& context, const Rect& artwork, double time) {
    const auto& entries = scene->manifest().scene.member("foam").arrayValue();
    if (entries.empty()) return;
    const double d = density;
    const Rect clip = context.clipBoundingBox();
    context.saveGState();
    context.setLineCap(LineCap::round);
    for (const SceneNode& entry : entries) {
        const std::int64_t count = moduleCount(entry.number("count", 0), kFoamCountLimit);
        const double color = entry.number("color", 0);
        for (std::int64_t i = 0; i < count; ++i) {
            const FoamStroke stroke = foamStroke(entry, i, artwork, time, d);
            const double e = stroke.strength, depth = stroke.depth, length = stroke.length;
            if (!(e > kFaintFoam)) continue;
            const double cx = stroke.centre.x, cy = stroke.centre.y;
            // At depth 1 the wide pass is (2.2 + 2.4)·d = 4.6·d wide, so its round caps reach
            // 2.3·d past the path.
            const double margin = 2.3 * d;
            // The box runs from the control point, 0.06·length above the ends, down to the ends,
            // padded by the margin.
            if (!meets({cx - length / 2 - margin, cy - 0.06 * length - margin, length + 2 * margin,
                        0.06 * length + 2 * margin},
                       clip))
                continue;
            // Strength counts 60% at the region top and 100% at the bottom.
            const double opacity = e * (0.6 + 0.4 * depth);
            for (const auto& [alpha, width] :
                 {std::pair{opacity * 0.3, (2.2 + 2.4 * depth) * d}, std::pair{opacity, (1 + 1.1 * depth) * d}}) {
                context.setStrokeColor(sceneColor(color, alpha));
                context.setLineWidth(width);
                context.beginPath();
                context.moveTo(cx - length / 2, cy);
                context.addQuadCurveTo(cx, cy - 0.06 * length, cx + length / 2, cy);
                context.strokePath();
            }
        }
    }
    context.restoreGState();
}

// m swings within ±amount, cyclesPerLoop times per loop. Positive m adds warmColor scaled by m.
// Negative m multiplies each channel by 1 − |m|·(1 − channel), floored to a step of 1/255: with m
// = −0.5 and a channel of 0, that gives 127/255.
LightTint SceneRenderer::lightTint(double time) const {
    const SceneNode light = scene->manifest().scene.member("light");
    LightTint tint;
    const double m = light.number("amount", 0) *
                     std::sin(light.number("phase", 0) + tau * light.number("cyclesPerLoop", 1) * time / loopSeconds());
    // A swing this small returns the tint as it was constructed.
    if (!(std::fabs(m) > kStillLight)) return tint;
    if (m > 0) {
        const Color warm = sceneColor(light.number("warmColor", 0), 1);
        tint.add = {warm.red * m, warm.green * m, warm.blue * m};
    } else {
        const Color cool = sceneColor(light.number("coolColor", 0), 1);
        const auto dimmed = [&](double channel) { return std::floor(255 * (1 - std::fabs(m) * (1 - channel))) / 255; };
        tint.multiply = {dimmed(cool.red), dimmed(cool.green), dimmed(cool.blue)};
    }
    return tint;
}

void SceneRenderer::drawLight(BitmapContext& context, const Rect& artwork, double time) {
    const LightTint tint = lightTint(time);
    // A non-zero add is drawn as light over the artwork. Otherwise the multiply is drawn, unless
    // it is all ones, in which case it would change nothing.
    const bool adds = tint.add != std::array<double, 3>{0, 0, 0};
    if (!adds && tint.multiply == std::array<double, 3>{1, 1, 1}) return;
    const std::array<double, 3>& c = adds ? tint.add : tint.multiply;
    context.saveGState();
    context.setBlendMode(adds ? BlendMode::plusLighter : BlendMode::multiply);
    context.setFillColor({c[0], c[1], c[2], 1});
    context.fillRect(artwork);
    context.restoreGState();
}

}  // namespace zorvik
