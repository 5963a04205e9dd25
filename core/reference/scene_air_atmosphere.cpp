// The atmosphere: seeded particles in the regions of the artwork. Falling leaves go through the
// leaf model; version-2 snow and embers are cached marks placed as the particle layers place
// them; every other kind is drawn with vector shapes. Each particle is a pure function of its
// entry, its index, the entry's samples and the time.

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "base/constants.h"
#include "base/number_text.h"
#include "core/layertree/v2_motion.h"
#include "core/layertree/v2_particle_layers.h"
#include "core/reference/module_numbers.h"
#include "core/reference/scene_renderer.h"
#include "core/simulations/v2_leaf_model.h"
#include "core/simulations/v2_particle_images.h"
#include "core/simulations/v2_particles.h"

namespace zorvik {

namespace {

// Region coordinates are computed from scene data and may be infinite or NaN; such a region is
// skipped before any clipping.
bool finiteRect(const Rect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

void fillCircle(BitmapContext& context, double x, double y, double radius) {
    context.fillEllipse({x - radius, y - radius, 2 * radius, 2 * radius});
}

// What every particle of one vector-drawn entry shares, read once.
struct VectorEntry {
    std::string kind;
    double color = 0;
    double sizeDp = 0;
    double alpha = 0.6;
    bool flying = false;
    // Gradient colours for the firefly glow: the entry colour at three falling alpha bytes,
    // matched to stops 0, 0.32 and 1 in drawGlow.
    std::array<double, 3> fireflyGlow{};
};

}  // namespace

// Called once per pass. behindSprites picks the entries that belong to this pass, and a false
// fireflies leaves FIREFLY entries to another layer. Each drawn entry is clipped to its own region
// inside a save and restore, so alpha and clips set for one entry do not reach the next.
void SceneRenderer::drawAtmosphere(BitmapContext& context, bool behindSprites, bool fireflies, const Rect& artwork,
                                   double time) {
    const auto& entries = scene->manifest().scene.member("atmosphere").arrayValue();
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const SceneNode& entry = entries[index];
        if (!entry.isObject()) continue;  // no region and no count: nothing in either pass
        // Without a boolean "behindSprites" an entry belongs to the later pass.
        if (entry.boolean("behindSprites", false) != behindSprites) continue;
        const std::string& kind = entry.member("kind").stringValue();
        if (!fireflies && kind == "FIREFLY") continue;
        const Rect region = SceneRenderer::region(entry.member("region"), artwork);
        if (!finiteRect(region) || !(region.width > 0 && region.height > 0)) continue;

        context.saveGState();
        context.clipToRect(region);
        if (kind == "LEAF") {
            drawLeaves(context, entry, artwork, region, time);
        } else if (kind == "FIREFLY" || V2Particles::isParticleKind(kind)) {
            // The count is capped at eight times 512, which is 4096, and each particle takes five
            // samples, so a count of 10 reads 50 samples from the seeded stream; the seed defaults
            // to 1.
            const std::int64_t count = moduleCount(entry.number("count", 0), kParticleCountLimit);
            const auto& samples = randomSamples(moduleSeed(entry.number("seed", 1), 1), 5 * count);
            // Only version-2 snow and embers use cached raster marks; every other particle kind,
            // and version-1 snow and embers, is drawn as vector shapes. A kind that is neither a
            // leaf nor a particle draws nothing.
            if (scene->v2() && (kind == "SNOW" || kind == "EMBER"))
                drawMarkedParticles(context, entry, index, static_cast<int>(count), samples, region, time);
            else
                drawVectorParticles(context, entry, static_cast<int>(count), samples, region, time);
        }
        context.restoreGState();
    }
}

void SceneRenderer::drawVectorParticles(BitmapContext& context, const SceneNode& entry, int count,
                                        const std::vector<double>& samples, const Rect& region, double time) {
    VectorEntry e;
    e.kind = entry.member("kind").stringValue();
    e.color = entry.number("color", 0);
    e.sizeDp = entry.number("sizeDp", 0);
    e.alpha = entry.number("alpha", 0.6);
    e.flying = e.kind == "FIREFLY" && entry.number("flight", 0) > 0;
    e.fireflyGlow = {withAlphaByte(e.color, 0xA0), withAlphaByte(e.color, 0x28), withAlphaByte(e.color, 0)};
    const double loop = loopSeconds();
    // Example: a 20 s loop, time 25 s and one cycle per loop give phase 0.25; only the hovering
    // firefly below reads it.
    const double phase = fract(time / loop * entry.number("cyclesPerLoop", 1));
    const Rect clip = context.clipBoundingBox();

    for (int i = 0; i < count; ++i) {
        const double* s = &samples[5 * static_cast<std::size_t>(i)];
        // The general formula gives x, y, alpha and the turn of every kind but the firefly's y.
        const V2Particles::Pose pose = V2Particles::pose(entry, i, samples, false, time, loop, region, density);
        const double a = pose.alpha;
        // Negative, zero and NaN alphas are all skipped before any colour is set.
        if (!(a > 0)) continue;  // invisible at both ends of its pass
        // Example: sizeDp 4, density 2 and s[1] 0.5 give r = 4 × 2 × 0.875 = 7 points.
        const double r = e.sizeDp * density * (0.75 * s[1] + 0.5);
        double x = pose.position.x, y = pose.position.y;
        const Color colour = sceneColor(e.color, a);
        context.setFillColor(colour);
        context.setStrokeColor(colour);
        // The petal is drawn about its own centre as two curves leaving (−r, 0) and returning to
        // it, turned by the pose angle and squeezed across by scaleX.
        if (e.kind == "PETAL") {
            context.saveGState();
            context.translate(x, y);
            context.rotate(pose.angle);
            context.scale(pose.scaleX, 1);
            context.beginPath();
            context.moveTo(-r, 0);
            context.addCurveTo(-0.2 * r, -r, r, -0.4 * r, r, 0.15 * r);
            context.addCurveTo(0.3 * r, 0.8 * r, -0.7 * r, r, -r, 0);
            context.fillPath(FillRule::winding);
            context.restoreGState();
        } else if (e.kind == "SNOW") {
            fillCircle(context, x, y, r / 2);
        } else if (e.kind == "FIREFLY") {
            // Flying fireflies take their position from the flight model; hovering ones keep the
            // general x and get their own y.
            if (e.flying) {
                const V2Motion::FireflyFlight flight(entry, i, samples, region, density, loop, scene->period());
                const V2Motion::FireflyPose at = flight.pose(time);
                x = at.x, y = at.y;
            } else {
                const double theta = tau * (phase + s[2]);
                y = region.minY() + region.height * (0.84 * s[4] + 0.08) +
                    0.025 * region.height * std::cos(theta + tau * s[2]);
            }
            const double glow = 3.6 * r;
            // The glow square is tested against the clip before any gradient is built, so
            // fireflies outside it skip both the glow and the core.
            if (!meets({x - glow, y - glow, 2 * glow, 2 * glow}, clip)) continue;
            drawGlow(context, {e.fireflyGlow.begin(), e.fireflyGlow.end()}, {0, 0.32, 1}, x, y, glow, glow, a, 0);
            fillCircle(context, x, y, 0.3 * r);
        } else if (e.kind == "STAR") {
            // A star is three concentric discs of radius 3r, 1.6r and 0.45r, drawn at an eighth, a
            // third and the whole of the alpha.
            context.setFillColor(sceneColor(e.color, a / 8));
            fillCircle(context, x, y, 3 * r);
            context.setFillColor(sceneColor(e.color, a / 3));
            fillCircle(context, x, y, 1.6 * r);
            context.setFillColor(colour);
            fillCircle(context, x, y, 0.45 * r);
        } else if (e.kind == "EMBER") {
            context.fillEllipse({x - 0.35 * r, y - r, 0.7 * r, 2 * r});
        } else if (e.kind == "RAIN") {
            // Rain is a line from 3r above the particle to 3r below it, leaning 0.5r to the left
            // at its foot.
            line(context, x, y - 3 * r, x - 0.5 * r, y + 3 * r, std::max(0.15 * r, 0.5), e.color, a);
        } else if (e.kind == "STEAM") {
            context.setStrokeColor(sceneColor(e.color, a / 2));
            context.setLineWidth(pose.strokeScale * r);
            context.beginPath();
            context.moveTo(x, y);
            // Steam rises as one curve ending 10r above the particle, with a width of strokeScale
            // × r.
            context.addCurveTo(x - 3 * r, y - 3 * r, x + 3 * r, y - 6 * r, x, y - 10 * r);
            context.strokePath();
        } else if (e.kind == "SEED") {
            context.saveGState();
            context.translate(x, y);
            context.rotate(pose.angle);
            context.setLineCap(LineCap::round);
            context.setLineWidth(std::max(0.1 * r, 0.7));
            // One path: where the stem and spokes cross at the centre the seed is not darker.
            context.beginPath();
            context.moveTo(0, 0);
            context.addLineTo(0.8 * r, 2.8 * r);
            for (int j = 0; j < 5; ++j) {
                // j from 0 to 4 gives angles −π, −3π/4, −π/2, −π/4 and 0, a fan of five spokes
                // over the upper half in y-down coordinates, away from the stem toward (0.8r,
                // 2.8r).
                const double beta = j * pi / 4 - pi;
                context.moveTo(0, 0);
                context.addLineTo(r * std::cos(beta), r * std::sin(beta));
            }
            context.strokePath();
            context.restoreGState();
        }
    }
}

struct SceneRenderer::MarkedEntry {
    // None when the entry could not be prepared; the entry is then cached in that state and draws
    // nothing.
    std::optional<V2Particles::Prepared> prepared;
    std::vector<V2Particles::MarkMetrics> metrics;
    std::string prefix;  // "mark:<kind>:<colour>:"
    double scale = 1;
    // By particle, made on the particle's first visible frame; none where it could not be made.
    std::vector<std::optional<ImageRef>> marks;
};

void SceneRenderer::drawMarkedParticles(BitmapContext& context, const SceneNode& entry, std::size_t index, int count,
                                        const std::vector<double>& samples, const Rect& region, double time) {
    const AffineTransform ctm = context.currentTransform();
    // The canvas pixel scale is the length of the transform's x axis, at least 1, so a scale-2
    // canvas gives 2.
    const double pixelScale = std::max(std::hypot(ctm.a, ctm.b), 1.0);
    // Any change of entry index, density, region or pixel scale builds a new cached entry under a
    // new key; earlier entries stay in markedEntries.
    const std::string key = std::to_string(index) + ":" + numberText(density) + ":" + numberText(region.x) + "," +
                            numberText(region.y) + "," + numberText(region.width) + "," + numberText(region.height) +
                            ":" + numberText(pixelScale);
    std::shared_ptr<MarkedEntry>& held = markedEntries[key];
    if (!held) {
        const double loop = loopSeconds();
        held = std::make_shared<MarkedEntry>();
        held->prepared = V2Particles::Prepared::make(entry, count, samples, true, loop, region, density);
        held->metrics.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            held->metrics.push_back(V2Particles::markMetrics(entry, i, samples, loop, region, density));
        // Marks are made at the canvas's pixel scale, or for all of the entry at one lower scale
        // when together they would outgrow the budget; in points they keep their size.
        held->scale = V2Particles::markBudgetScale(entry, held->metrics, pixelScale);
        held->prefix = "mark:" + entry.member("kind").stringValue() + ":" + numberText(entry.number("color", 0)) + ":";
        held->marks.resize(static_cast<std::size_t>(count));
    }
    MarkedEntry& marked = *held;
    if (!marked.prepared) return;
    for (int i = 0; i < count; ++i) {
        const V2Particles::Pose pose = marked.prepared->pose(i, time);
        if (!(pose.alpha > 0)) continue;
        std::optional<ImageRef>& mark = marked.marks[static_cast<std::size_t>(i)];
        // A mark is made on the particle's first visible frame. If it cannot be made, the null
        // result stays stored and is skipped on every later frame rather than retried.
        if (!mark) mark = cachedMark(entry, marked.prefix, marked.metrics[static_cast<std::size_t>(i)], marked.scale);
        if (!*mark) continue;
        const Image& image = **mark;
        // Mark pixels are divided by the mark scale to get points, so a 24-pixel mark at scale 2
        // is 12 points before the pose stretches it.
        const double w = image.width() / marked.scale * pose.scaleX, h = image.height() / marked.scale * pose.scaleY;
        // The alpha is not restored here; the restoreGState that ends the entry in drawAtmosphere
        // resets it.
        context.setAlpha(pose.alpha);
        drawUprightImage(context, image, {pose.position.x - w / 2, pose.position.y - h / 2, w, h});
    }
}

ImageRef SceneRenderer::particleMark(const SceneNode& entry, int index, const std::vector<double>& samples,
                                     const Rect& region, double scale) {
    // Each particle needs five samples, so index 3 requires at least 20; a shorter list or a
    // negative index gives no mark.
    if (index < 0 || 5 * static_cast<std::size_t>(index) + 5 > samples.size()) return nullptr;
    const std::string prefix = "mark:" + entry.member("kind").stringValue() + ":" +
                               numberText(entry.number("color", 0)) + ":";
    return cachedMark(entry, prefix,
                      V2Particles::markMetrics(entry, index, samples, loopSeconds(), region, density), scale);
}

// Marks live in `crops` under "mark:<kind>:<colour>:<radius>:<streak>:<scale>" for the
// renderer's life.
ImageRef SceneRenderer::cachedMark(const SceneNode& entry, const std::string& prefix,
                                   const V2Particles::MarkMetrics& metrics, double scale) {
    // Marks with the same kind, colour, size, stretch and scale are shared across entries and
    // particles.
    const std::string key =
        prefix + numberText(metrics.size) + ":" + numberText(metrics.stretch) + ":" + numberText(scale);
    if (const auto found = crops.find(key); found != crops.end()) return found->second;
    ImageRef made = V2Particles::markImage(entry, metrics.size, metrics.stretch, scale);
    // A failed mark is not cached, so the next request tries to make it again.
    if (made) crops.emplace(key, made);
    return made;
}

void SceneRenderer::drawLeaves(BitmapContext& context, const SceneNode& entry, const Rect& artwork,
                               const Rect& region, double time) {
    const std::string& sheetKey = entry.member("sheet").stringValue();
    const auto sheet = scene->images().find(sheetKey);
    if (sheet == scene->images().end()) return;
    const V2Particles::LeafModel model(entry, region, artwork, density, loopSeconds(), scene->period());
    if (!model.usable()) return;  // a version-1 entry the formulas cannot place
    for (int i = 0; i < model.count; ++i) {
        const V2Particles::LeafModel::Pose pose = model.pose(i, time);
        if (!(pose.alpha > 0)) continue;
        const Rect& cell = model.cells[static_cast<std::size_t>(pose.cell)].rect;
        const std::string key = "leaf:" + sheetKey + ":(" + numberText(cell.x) + ", " + numberText(cell.y) + ", " +
                                numberText(cell.width) + ", " + numberText(cell.height) + ")";
        ImageRef image;
        if (const auto found = crops.find(key); found != crops.end()) {
            image = found->second;
        } else {
            image = V2Particles::cellImage(sheet->second, cell);
            // A cell that cannot be cropped skips only this leaf and is tried again on the next
            // frame.
            if (!image) continue;
            crops.emplace(key, image);
        }
        context.saveGState();
        context.setAlpha(pose.alpha);
        // The steps go translate, rotate, then scale, so the leaf turns and flips about its own
        // centre, where the image is drawn centred.
        context.translate(pose.position.x, pose.position.y);
        context.rotate(pose.angle);
        context.scale(pose.scaleX, pose.scaleY);
        drawImage(context, *image, {-pose.width / 2, -pose.height / 2, pose.width, pose.height});
        context.restoreGState();
    }
}

}  // namespace zorvik
