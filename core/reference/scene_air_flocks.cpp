// Birds and light shafts, drawn near the end of the composite: "BIRD" flocks cross their region
// as flapping V strokes, other flocks hover on looping paths as filled silhouettes, and "rays"
// lays a fan of soft shafts from one point, added to the scene. Every bird and shaft is a pure
// function of its entry, its seed and the time.

#include <algorithm>
#include <cmath>

#include "base/constants.h"
#include "core/layertree/srgb_color.h"
#include "core/reference/module_numbers.h"
#include "core/reference/scene_renderer.h"
#include "core/simulations/scene_noise.h"

namespace zorvik {

namespace {

// Version-2 limits; a version-1 entry is cut at eight times them.
constexpr std::int64_t kVersion2FlockLimit = 64;
constexpr std::int64_t kVersion2RayLimit = 8;

// A generator whose first draw follows q: products of seeds and indexes wrap as unsigned.
SceneNoise noiseAt(std::int64_t seed, std::uint64_t seedFactor, int index, std::uint64_t indexFactor) {
    return SceneNoise(static_cast<std::uint64_t>(seed) * seedFactor + static_cast<std::uint64_t>(index) * indexFactor);
}

double pick(double r, double n) { return std::min(std::floor(r * n), n - 1); }

// The closed outline of one wing and its lower feathers, to the right of the body.
void wingPath(BitmapContext& context, double a) {
    context.beginPath();
    context.moveTo(0, 0);
    context.addCurveTo(0.55 * a, -0.9 * a, 1.15 * a, -0.55 * a, 0.95 * a, -0.05 * a);
    context.addCurveTo(0.7 * a, 0.15 * a, 0.25 * a, 0.1 * a, 0, 0);
    context.closePath();
    context.moveTo(0, 0.05 * a);
    context.addCurveTo(0.55 * a, 0.05 * a, 0.85 * a, 0.55 * a, 0.45 * a, 0.7 * a);
    context.addCurveTo(0.2 * a, 0.75 * a, 0.05 * a, 0.4 * a, 0, 0.05 * a);
    context.closePath();
}

// A rectangle with corners rounded to `radius` (at most half its shorter side).
void roundedRectPath(BitmapContext& context, const Rect& rect, double radius) {
    const double r = std::min({radius, rect.width / 2, rect.height / 2});
    const double k = 0.5522847498 * r;  // cubic handle length of a quarter circle
    const double x0 = rect.minX(), y0 = rect.minY(), x1 = rect.maxX(), y1 = rect.maxY();
    context.beginPath();
    context.moveTo(x0 + r, y0);
    context.addLineTo(x1 - r, y0);
    context.addCurveTo(x1 - r + k, y0, x1, y0 + r - k, x1, y0 + r);
    context.addLineTo(x1, y1 - r);
    context.addCurveTo(x1, y1 - r + k, x1 - r + k, y1, x1 - r, y1);
    context.addLineTo(x0 + r, y1);
    context.addCurveTo(x0 + r - k, y1, x0, y1 - r + k, x0, y1 - r);
    context.addLineTo(x0, y0 + r);
    context.addCurveTo(x0, y0 + r - k, x0 + r - k, y0, x0 + r, y0);
    context.closePath();
}

}  // namespace

void SceneRenderer::drawFlocks(BitmapContext& context, const Rect& artwork, double time) {
    const double loop = loopSeconds();
    for (const SceneNode& flock : scene->manifest().scene.member("flocks").arrayValue()) {
        const int count = static_cast<int>(moduleCount(flock.number("count", 0), kVersion2FlockLimit));
        const std::int64_t seed = moduleSeed(flock.number("seed", 1), 1);
        const Rect region = SceneRenderer::region(flock.member("region"), {0, 0, 1, 1});
        const double sizeDp = flock.number("sizeDp", 0);
        const double color = flock.number("color", 0);
        if (flock.member("kind").stringValue() == "BIRD") {
            const double crossing = loop * moduleLoops(flock.number("loopsPerCrossing", 1));
            context.saveGState();
            context.setLineCap(LineCap::round);
            context.setStrokeColor(sceneColor(color, 1.0));  // drawn opaque whatever the alpha byte
            for (int i = 0; i < count; ++i) {
                SceneNoise noise = noiseAt(seed, 97, i, 29);
                double r[8];
                for (double& value : r) value = noise.next();
                const double size = (0.7 + 0.6 * r[4]) * sizeDp * density;
                if (!(size > 0)) continue;  // a bird of no size would still leave its round caps
                const double m = r[0] + time / crossing;
                const double x = artwork.minX() +
                                 (region.minX() - 0.15 * region.width + 1.3 * region.width * fract(m)) * artwork.width;
                const double bob = 2 + pick(r[2], 2);
                const double v = region.minY() + (0.2 + 0.6 * r[1]) * region.height +
                                 0.05 * region.height * std::sin(tau * r[3] + tau * bob * time / loop);
                const double y = artwork.minY() + v * artwork.height;
                const double flap = 18 + pick(r[5], 10);
                // About 38 % of the time the bird glides with its wings held up a little.
                const double wing =
                    fract(r[6] + 3 * time / loop) > 0.62 ? 0.15 : std::sin(tau * r[7] + tau * flap * time / loop);
                const double tipY = y - 0.55 * size * wing;
                const Point body{x, y + 0.1 * size};
                context.setLineWidth(std::max(0.16 * size, 1.0));
                context.beginPath();
                context.moveTo(x - size, tipY);
                context.addLineTo(body.x, body.y);
                context.moveTo(body.x, body.y);
                context.addLineTo(x + size, tipY);
                context.strokePath();
            }
            context.restoreGState();
            continue;
        }
        const double secondary = flock.number("secondaryColor", color);
        for (int i = 0; i < count; ++i) {
            SceneNoise noise = noiseAt(seed, 131, i, 17);
            double r[10];
            for (double& value : r) value = noise.next();
            const double cx = region.minX() + (0.15 + 0.7 * r[0]) * region.width;
            const double cy = region.minY() + (0.15 + 0.7 * r[1]) * region.height;
            const double rx = (0.12 + 0.2 * r[2]) * region.width, ry = (0.08 + 0.14 * r[3]) * region.height;
            const double kx = 1 + pick(r[4], 2), ky = 1 + pick(r[5], 3), start = tau * r[6];
            const double theta = start + tau * kx * time / loop;
            const double psi = tau * r[7] + tau * ky * time / loop;
            const double x = cx + rx * std::sin(theta), y = cy + ry * std::sin(psi);
            const double size = (0.75 + 0.5 * r[9]) * sizeDp * density;
            const double flap = 36 + pick(r[8], 24);
            const double wing = 0.2 + 0.8 * std::fabs(std::cos(start + tau * flap * time / loop));
            context.saveGState();
            context.translate(artwork.minX() + x * artwork.width, artwork.minY() + y * artwork.height);
            // A quarter of the direction of flight: the bird leans into its path.
            context.rotate(0.25 * std::atan2(artwork.height / artwork.width * ry * std::cos(psi) * ky,
                                             rx * std::cos(theta) * kx));
            drawBird(context, size, wing, color, secondary);
            context.restoreGState();
        }
    }
}

void SceneRenderer::drawBird(BitmapContext& context, double size, double wing, double color, double secondaryColor) {
    const double a = size;
    for (const double side : {-1.0, 1.0}) {
        context.saveGState();
        context.scale(side * wing, 1);  // squeezing the wings sideways reads as a flap
        wingPath(context, a);
        context.setFillColor(sceneColor(color));
        context.fillPath(FillRule::winding);
        wingPath(context, a);
        context.setStrokeColor(sceneColor(secondaryColor));
        context.setLineWidth(std::max(0.06 * a, 1.0));
        context.strokePath();
        context.restoreGState();
    }
    context.saveGState();
    const std::int64_t body = (packedColorBits(secondaryColor) >> 1) & 0x7F7F7F;
    context.setFillColor(sceneColor(static_cast<double>(body), 220.0 / 255));
    roundedRectPath(context, {-0.06 * a, -0.25 * a, 0.12 * a, 0.7 * a}, 0.06 * a);
    context.fillPath(FillRule::winding);
    context.restoreGState();
}

void SceneRenderer::drawRays(BitmapContext& context, const Rect& artwork, double width, double height, double time) {
    const SceneNode rays = scene->manifest().scene.member("rays");
    if (rays.isNull()) return;
    const int count = static_cast<int>(moduleCount(rays.number("rayCount", 5), kVersion2RayLimit));
    const double alpha = rays.number("alpha", 0);
    if (count < 1 || !(alpha > 0)) return;  // no shafts, or shafts that add nothing
    const Point origin{artwork.minX() + rays.number("originU", 0) * artwork.width,
                       artwork.minY() + rays.number("originV", 0) * artwork.height};
    const double length = 1.1 * std::hypot(width, height);
    const double phase = time * rays.number("cyclesPerLoop", 1) * tau / loopSeconds();
    const double spread = rays.number("spreadDegrees", 70);
    const double step = count > 1 ? spread / (count - 1) : spread;
    const double direction = rays.number("directionDegrees", 90);
    const double color = rays.number("color", 0);
    for (int i = 0; i < count; ++i) {
        const double a = (direction - spread / 2 + step * i + 2.5 * std::sin(phase + 0.9 * i)) * pi / 180;
        const double h = (3.5 + 1.5 * std::sin(phase / 2 + i)) * pi / 180;
        // A shimmer too fast to have a finite phase has no direction to draw in.
        if (!std::isfinite(a) || !std::isfinite(h)) continue;
        context.saveGState();
        context.setBlendMode(BlendMode::plusLighter);
        context.beginPath();
        context.moveTo(origin.x, origin.y);
        context.addLineTo(origin.x + length * std::cos(a - h), origin.y + length * std::sin(a - h));
        context.addLineTo(origin.x + length * std::cos(a + h), origin.y + length * std::sin(a + h));
        context.closePath();
        context.clipToPath(FillRule::winding);
        const double shine = (0.55 + 0.45 * std::sin(phase + 0.7 * i)) * alpha;
        context.drawLinearGradient({{0, sceneColor(color, shine)}, {1, sceneColor(color, 0.0)}}, origin,
                                   {origin.x + 0.75 * length * std::cos(a), origin.y + 0.75 * length * std::sin(a)},
                                   {true, true});
        context.restoreGState();
    }
}

}  // namespace zorvik
