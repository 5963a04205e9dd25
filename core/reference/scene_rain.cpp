// Rain in front of the scene: for version-2 packages the rain-on-glass simulation (beads,
// runners with their trails, the film ahead of each head and the residue drops), placed from the
// model's own drops and films; for version-1 scenes falling streaks with a drop at their head.

#include <cmath>
#include <string>
#include <tuple>

#include "base/number_text.h"
#include "core/reference/module_numbers.h"
#include "core/reference/scene_renderer.h"
#include "core/simulations/v2_rain_glass.h"

namespace zorvik {

namespace {

// What one model needs to place its images in this draw.
struct GlassDraw {
    // Every member is a reference, so a GlassDraw must not outlive the renderer, context, model,
    // cache or rect it was made from; drawRainGlass makes one per model and drops it after that
    // model's panes.
    SceneRenderer& renderer;
    BitmapContext& context;
    const V2RainGlass& model;
    V2ImageCache& images;
    const Rect& artwork;
    double density;
    double scale;  // device pixels per point

    // The drop's image centred on its place, the corner snapped to device pixels so the cached
    // image stays sharp.
    void drop(const V2RainGlass::Drop& drop) const {
        // The image comes from the model through this model's cache entry; without an image the
        // drop is skipped.
        const ImageRef image = model.dropImage(drop, images, density, scale);
        if (!image) return;
        const Rect frame =
            V2RainGlass::dropFrame(drop, image->width(), image->height(), artwork, density, scale, true);
        // Saved and restored around each drop so its alpha and transforms do not carry over to the
        // next drop or film.
        context.saveGState();
        context.setAlpha(drop.alpha);
        // Moving to the frame's centre first makes the rotation and the scale pivot about the
        // drop's centre, with the scale applied along the rotated axes.
        context.translate(frame.midX(), frame.midY());
        if (drop.rotation != 0) context.rotate(drop.rotation);
        if (drop.sx != 1 || drop.sy != 1) context.scale(drop.sx, drop.sy);
        // The rect is centred on the origin so the transforms above act about its middle.
        renderer.drawImage(context, *image, {-frame.width / 2, -frame.height / 2, frame.width, frame.height});
        context.restoreGState();
    }

    // The film's image stretched along its segment, its width narrowed.
    void film(const V2RainGlass::Film& film) const {
        const ImageRef image = model.filmImageFor(film, images, density, scale);
        if (!image) return;
        const auto place = film.placement(artwork, density);
        // Image pixels turned into points, then narrowed, e.g. narrow 0.5, a 40-pixel image and
        // scale 2 give 10 points.
        const double width = film.narrow * image->width() / scale;
        context.saveGState();
        context.setAlpha(film.alpha);
        context.translate(place.midX, place.midY);
        context.rotate(place.angle);
        // After the rotation the segment runs along local y, so its length is the rect's height.
        renderer.drawImage(context, *image, {-width / 2, -place.length / 2, width, place.length});
        context.restoreGState();
    }
};

}  // namespace

const std::vector<V2RainGlass>& SceneRenderer::builtRainModels() {
    // Built only on the first call; later calls return the same shared vector.
    if (!rainModels) rainModels = std::make_shared<const std::vector<V2RainGlass>>(V2RainGlass::models(*scene));
    return *rainModels;
}

void SceneRenderer::drawRainGlass(BitmapContext& context, const Rect& artwork, double time) {
    // Version-1 scenes draw their rain in drawRainStreaks instead.
    if (!scene->v2()) return;
    const SceneNode rain = scene->manifest().scene.member("rainGlass");
    // An absent or empty "rainGlass" returns before any model is built.
    if (rain.isNull() || (rain.isArray() && rain.arrayValue().empty())) return;
    // Makes sure rainModels is set before the loop below dereferences it.
    builtRainModels();

    const AffineTransform ctm = context.currentTransform();
    // The device scale is the length of the transform's x axis, at least 1, e.g. a = 2 and b = 0
    // give 2, while 0.5 gives 1.
    const double scale = std::max(std::hypot(ctm.a, ctm.b), 1.0), d = density;
    const Rect clip = context.clipBoundingBox();
    // Reused for every life and pane; each call fills the buffer that is read right after it.
    V2RainGlass::FilmBuffer films;
    V2RainGlass::DropBuffer residues;
    std::vector<std::pair<const V2RainGlass::Life*, double>> lives;
    for (std::size_t i = 0; i < rainModels->size(); ++i) {
        const V2RainGlass& model = (*rainModels)[i];
        // One image map per model, density and device scale: a change of either starts another.
        V2ImageCache& images = rainImages[std::to_string(i) + ":" + numberText(d) + ":" + numberText(scale)];
        const GlassDraw draw{*this, context, model, images, artwork, d, scale};
        for (std::size_t p = 0; p < model.panes.size(); ++p) {
            const Rect& pane = model.panes[p];
            // Pane numbers are scaled by density from the artwork's top left, e.g. x 10, density 2
            // and minX 100 give 120.
            const Rect paneRect{artwork.minX() + d * pane.x, artwork.minY() + d * pane.y, d * pane.width,
                                d * pane.height};
            // Panes that only touch the clip's box or lie outside it draw nothing.
            if (!meets(paneRect, clip)) continue;
            context.saveGState();
            context.clipToRect(paneRect);
            // Each slot's life stays valid until its slot is asked again, which this pane never does.
            lives.clear();
            // A pane without a runner list simply has no runners.
            if (p < model.runnersByPane.size())
                for (const int slot : model.runnersByPane[p]) {
                    const auto [life, u] = model.runnerLife(slot, time);
                    lives.emplace_back(&life, u);
                }
            // The passes keep a fixed stacking: films ahead of the heads, then beads, residue
            // drops, tail films and the head drops on top.
            for (const auto& [life, u] : lives) {
                life->films(films, u, model);
                for (const auto& film : films)
                    if (film) draw.film(*film);
            }
            if (p < model.beadsByPane.size())
                for (const int slot : model.beadsByPane[p])
                    if (const auto bead = model.beadDrop(slot, time)) draw.drop(*bead);
            for (const auto& [life, u] : lives) {
                model.residueDrops(*life, residues, u);
                for (const auto& drop : residues)
                    if (drop) draw.drop(*drop);
            }
            for (const auto& [life, u] : lives)
                if (const auto film = model.tailFilm(*life, u)) draw.film(*film);
            for (const auto& [life, u] : lives)
                if (const auto head = model.headDrop(*life, u)) draw.drop(*head);
            context.restoreGState();
        }
    }
}

void SceneRenderer::drawRainStreaks(BitmapContext& context, const Rect& artwork, double time) {
    // Version-2 scenes use drawRainGlass, so only one of the two passes draws.
    if (scene->v2()) return;
    const double loop = loopSeconds(), d = density;
    for (const SceneNode& entry : scene->manifest().scene.member("rainGlass").arrayValue()) {
        const Rect r = region(entry.member("region"), artwork);
        // The count defaults to 42 and passes through moduleCount with 512.
        const std::int64_t n = moduleCount(entry.number("count", 42), 512);
        // Four samples per streak: phase a, horizontal place b, thickness c and length e.
        const std::vector<double>& samples = randomSamples(moduleSeed(entry.number("seed", 37), 37), 4 * n);
        // Cycles elapsed, e.g. half a loop at 3 cycles per loop gives k = 1.5.
        const double k = time / loop * entry.number("cyclesPerLoop", 3);
        const double alpha = entry.number("alpha", 0.65);
        context.saveGState();
        context.clipToRect(r);
        context.setLineCap(LineCap::round);
        for (std::int64_t i = 0; i < n; ++i) {
            const auto at = static_cast<std::size_t>(4 * i);
            const double a = samples[at], b = samples[at + 1], c = samples[at + 2], e = samples[at + 3];
            // Each streak's place down the region runs from 0 to 1 and wraps, offset by its own
            // phase.
            const double v = fract(k + a);
            // Two ramps fade the streak in over the start of its fall (v / 0.08) and out near its
            // end ((1 − v) / 0.12).
            const double strength = alpha * smoothstep(v / 0.08) * smoothstep((1 - v) / 0.12);
            // Also skips a NaN strength.
            if (!(strength > 0)) continue;
            // x stays between 4 % and 96 % of the region's width; y moves down with v.
            const double x = r.minX() + r.width * (0.92 * b + 0.04), y = r.minY() + v * r.height;
            // The thickness unit runs from 0.7 to 2.5 dp.
            const double unit = d * (1.8 * c + 0.7);
            const double sway = (std::sin(4 * std::numbers::pi * v + 6 * b) + 0.5) * unit;
            // Streaks are 12 to 57 dp long.
            const double length = d * (45 * e + 12);
            // A wide dark stroke and then a narrow light one over it, each alpha byte scaled by
            // strength.
            for (const auto& [width, red, green, blue, byte] :
                 {std::tuple{0.85 * unit, 38, 62, 67, 48}, std::tuple{0.32 * unit, 228, 238, 239, 95}}) {
                context.setLineWidth(width);
                context.setStrokeColor({red / 255.0, green / 255.0, blue / 255.0, strength * byte / 255.0});
                context.beginPath();
                context.moveTo(x - sway, y - length);
                // The curve swings from its tail above down to the head at (x, y).
                context.addCurveTo(x + sway, y - 0.64 * length, x - sway / 2, y - 0.22 * length, x, y);
                context.strokePath();
            }
            // At the head, a darker drop and then a smaller, lighter highlight raised inside it.
            context.setFillColor(sceneColor(0xFF243D43, strength * 90 / 255));
            context.fillEllipse({x - unit, y - 1.15 * unit, 2 * unit, 2.6 * unit});
            context.setFillColor(sceneColor(0xFFF0F5F4, strength * 185 / 255));
            context.fillEllipse({x - 0.62 * unit, y - 0.88 * unit, 0.74 * unit, 1.38 * unit});
        }
        context.restoreGState();
    }
}

}  // namespace zorvik
