// The blink, foam, water-ring and light layers of a tree, and the per-tick writers of those that
// run on the scene grid. A writer holds its layers and constants and no reference to the tree;
// everything it needs per tick is computed here, once, so a tick allocates nothing.

#include <cmath>
#include <limits>

#include "core/layertree/motion_curves.h"
#include "core/layertree/srgb_color.h"
#include "core/layertree/v2_blink_timing.h"
#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_discrete_keyframes.h"
#include "core/layertree/v2_image_contents.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/layertree/v2_layer_tree_build.h"
#include "core/layertree/v2_set.h"
#include "core/package/motion_error.h"
#include "core/simulations/scene_noise.h"

namespace zorvik {

namespace {

// Moves a grid blink's lid while a blink is under way; between blinks the layer stays clear, as
// its keyframe track keeps it, so a permanently attached patch never shows unblinking.
struct BlinkLidWriter {
    // Both halves of one blink share this timing, so they close on the same frames.
    std::shared_ptr<const V2BlinkTiming> timing;
    // eye is this half's eye region and patch is the whole closed-eye patch; both come from the
    // motion's regionRect, and lidBand takes them to place the lid.
    Rect eye;
    Rect patch;
    // The half's gradient mask, whose start and end points are moved to the lid band.
    std::shared_ptr<GradientLayer> mask;
    LayerRef layer;

    // The forced flag is ignored. Each call snaps the time to the blink's frame grid before
    // reading the closure. While the closure exceeds the visible threshold, it moves the mask to
    // the lid band and shows the layer. Otherwise it only sets opacity 0, leaving the mask points
    // where they were last set.
    void operator()(double time, bool) const {
        const double closure = timing->closure(V2BlinkTiming::frameTime(timing->frameIndex(time)));
        if (closure > V2BlinkTiming::visibleClosure) {
            const auto [top, bottom] = V2Motion::lidBand(eye, patch, closure);
            V2Set::setGradientPoints(*mask, {0.5, top}, {0.5, bottom}, V2LayerClass::blink);
            V2Set::setOpacity(*layer, 1, V2LayerClass::blink);
        } else {
            V2Set::setOpacity(*layer, 0, V2LayerClass::blink);
        }
    }
};

// Keeps a detached blink's layer in its container only while a blink is under way.
struct BlinkAttachmentWriter {
    std::shared_ptr<const V2BlinkTiming> timing;
    LayerRef layer;
    LayerRef container;

    // Returns true only when it changed the tree. It detaches the layer once no blink is under way
    // and adds it back to container when one starts. When the attachment already matches, it does
    // nothing and returns false.
    bool operator()(double time) const {
        const bool underWay = timing->visible(timing->frameIndex(time));
        const bool attached = layer->superlayer() != nullptr;
        if (attached && !underWay) {
            layer->removeFromSuperlayer();
            return true;
        }
        if (!attached && underWay) {
            container->addSublayer(layer);
            return true;
        }
        return false;
    }
};

// A ring drawn as a shape layer, evaluated on the tick instead of at 121 samples. Its radius is
// linear in the phase, so its path is the mix of the smallest and the largest ellipse: a tick
// that changes the path costs the path's two allocations and nothing more.
struct RingWriter {
    // Decides per tick whether this ring updates at its cadence; forced ticks also go through it.
    V2CadenceGate gate;
    // Start of this ring's cycle, in the same time units as the tick time; each ring of one entry
    // gets its own offset.
    double offset;
    // Length of one growth cycle: the loop divided by the entry's cyclesPerLoop.
    double period;
    // The alpha passed to ringOpacity along with the phase.
    double alpha;
    std::shared_ptr<ShapeLayer> layer;
    double lineWidth;  // points
    ShapePathRef smallest;  // phase 0: 0.08 × the radius
    ShapePathRef largest;   // phase 1: the whole radius

    // The phase h lies in [0, 1). With offset 2 and period 4, time 7 gives frac(1.25) = 0.25: the
    // path is a quarter of the way from the smallest to the largest ellipse, and the line width is
    // 1.075 × lineWidth. A ring that is invisible both before and after is skipped, so it
    // allocates no path.
    void operator()(double time, bool forced) {
        if (!gate(forced, time)) return;
        const double h = motion::frac((time - offset) / period);
        const double opacity = V2LayerTree::ringOpacity(h, alpha);
        if (skipFaded(*layer, opacity, forced)) return;
        V2Set::setPath(*layer, std::make_shared<const ShapePath>(ShapePath::interpolate(*smallest, *largest, h)),
                       V2LayerClass::ring);
        V2Set::setLineWidth(*layer, lineWidth * (1.2 - 0.5 * h), V2LayerClass::ring);
        V2Set::setOpacity(*layer, static_cast<float>(opacity), V2LayerClass::ring);
    }
};

// Cubic ease with value and slope 0 at x = 0 and value 1 with slope 0 at x = 1. It is only called
// with values already clamped by unitClamp.
double smoothstep(double x) { return x * x * (3 - 2 * x); }

// A fade factor in [0, 1]; a negative or undefined value counts as 0.
double unitClamp(double x) { return x > 0 ? std::min(x, 1.0) : 0; }

}  // namespace

// Builds two half-layers per blink, split near the midpoint between the eyes; each is a clipped
// copy of the closed-eye patch under a moving gradient mask. On the grid, lid writers drive them
// each tick; otherwise they get discrete keyframe tracks. Nothing is built when the tuning
// disables blinks or for the three named variants.
void V2LayerTree::buildBlinks(Build& build) {
    if (!build.tuning.blinks || variant_ == "no-sprites-blinks" || variant_ == "no-blinks" ||
        variant_ == "no-light-blinks")
        return;
    const Rect a = artwork_;
    for (const SceneNode& b : build.node.member("blinks").arrayValue()) {
        const ImageRef image = sceneImage(build.scene, b.member("closedPatchRes").stringValue());
        // In detached mode the patch is decoded through the scene resources; otherwise the layer
        // holds the scene image itself.
        const LayerContents contents =
            detachedBlinks_ ? LayerContents(V2DecodedPatch::decoded(image, build.resources)) : LayerContents(image);
        const auto timing = std::make_shared<const V2BlinkTiming>(V2BlinkTiming::of(b, loop_));
        // Sample times are computed only for the keyframe path; on the grid, the writers read the
        // timing on every tick.
        const std::vector<double> times = gridFPS_ > 0 ? std::vector<double>{} : timing->trackTimes();

        const Rect p = motion_.regionRect(b.member("closedPatch"));
        const SceneNode eyes[2] = {b.member("leftEye"), b.member("rightEye")};
        // The split is the average of the two eyes' horizontal centres, clamped into the patch.
        // Eyes centred at 100 and 160 in a patch spanning 90–170 split at 130; a midpoint outside
        // the patch moves to the nearest patch edge.
        const double split = std::min(
            p.maxX(), std::max(p.minX(), (motion_.regionRect(eyes[0]).midX() + motion_.regionRect(eyes[1]).midX()) / 2));
        // The overlap is the artwork width / 6720, capped at 0.5: artwork 3360 wide gives 0.5, and
        // 1680 wide gives 0.25. The two halves overlap by up to twice this around the split.
        const double o = std::min(a.width / 6720, 0.5);
        for (int side = 0; side < 2; ++side) {
            // The left half runs from the patch's left edge to split + o, capped at the patch's
            // right edge. The right half runs from split − o, never left of the patch, to the
            // patch's right edge.
            const double x0 = side == 0 ? p.minX() : std::max(split - o, p.minX());
            const double width = side == 0 ? std::min(split + o, p.maxX()) - p.minX() : p.maxX() - x0;
            auto layer = Layer::make();
            layer->setName("blink");
            layer->setFrame({x0, p.minY(), width, p.height});
            // Clipping to bounds keeps each half showing only its own slice of the full-width
            // patch.
            layer->setMasksToBounds(true);
            blinkContainer_->addSublayer(layer);

            auto patch = Layer::make();
            patch->setContents(contents);
            patch->setContentsScale(build.scale);
            // The patch keeps its full width and is shifted by its distance from x0, so each pixel
            // stays at its place in the artwork while the half layer clips it.
            patch->setFrame({p.minX() - x0, 0, p.width, p.height});
            layer->addSublayer(patch);

            auto mask = GradientLayer::make();
            mask->setFrame(layer->bounds());
            // The mask fades from fully opaque to fully transparent between its start and end
            // points, which the writer or the tracks place at the lid band.
            mask->setColors(LayerColor::gray(1, 1), LayerColor::gray(1, 0));
            layer->setMask(mask);

            if (gridFPS_ > 0) {
                // The layer starts hidden, and the lid writer shows it only while the closure
                // exceeds the visible threshold.
                layer->setOpacity(0);
                gridUpdates_.push_back(BlinkLidWriter{timing, motion_.regionRect(eyes[side]), p, mask, layer});
            } else {
                const auto lids = blinkLidTrack(times, motion_, b, eyes[side]);
                const double span = timing->span();
                // Mask points and opacity use the same sampled times and the timing's span, so the
                // lid and its visibility step together.
                attach(*mask, "startPoint", gradientStartPoints(lids), span, false, CalculationMode::discrete,
                       &times, 0);
                attach(*mask, "endPoint", gradientEndPoints(lids), span, false, CalculationMode::discrete, &times, 0);
                attach(*layer, "opacity", blinkOpacityTrack(times, motion_, b), span, false,
                       CalculationMode::discrete, &times, 0);
            }
            // In detached mode each half also gets an attachment writer, whether it runs on the
            // grid or on tracks, so it leaves the tree between blinks.
            if (detachedBlinks_) attachmentUpdates_.push_back(BlinkAttachmentWriter{timing, layer, blinkContainer_});
        }
    }
}

// For each foam entry, places count streaks at seeded points in its region. Each streak is a
// shallow arc drawn by two stroked layers, one wide and one thin, that share one path. The layers
// are driven by linear position and opacity tracks over the streak's own period. Nothing is built
// for the "no-foam-rings" variant.
void V2LayerTree::buildFoam(Build& build) {
    if (variant_ == "no-foam-rings") return;
    const Rect a = artwork_;
    const double dp = motion_.pointsPerDp();
    // One set of sample fractions is shared by every foam track built in this call.
    const std::vector<double> fractions = unitFractions(0, 120);
    for (const SceneNode& f : build.node.member("foam").arrayValue()) {
        const auto count = static_cast<std::int64_t>(f.number("count", 0));
        // The seed is truncated to a signed integer and then converted to unsigned, so a negative
        // seed wraps around modulo 2^64 instead of failing.
        const auto seed = static_cast<std::uint64_t>(static_cast<std::int64_t>(f.number("seed", 0)));
        const SceneNode region = f.member("region");
        const Rect r = region.regionRect();
        const LayerColor color = sRGBColor(f.number("color", 0), 1);
        for (std::int64_t j = 0; j < count; ++j) {
            // Each streak gets its own noise, seeded with 53 × seed + 19 × j (seed 2 and j = 3
            // give 163), so its draws do not depend on count. The draws are taken in a fixed order
            // (u, v, phi, length, cycles); reordering them changes every streak.
            SceneNoise noise(53 * seed + 19 * static_cast<std::uint64_t>(j));
            const double u = r.x + r.width * noise.next();
            const double v = r.y + r.height * noise.next();
            const double phi = noise.next();
            double length = f.number("lengthDp", 0) * dp * (0.6 + 0.8 * noise.next());
            const double cycles = f.number("cyclesPerLoop", 0) + static_cast<double>(noise.nextInt(2));
            const double period = loop_ / cycles;
            // depth is the streak's vertical place in the region: 0 at r.y and 1 at r.y + height.
            // The 0.0001 floor avoids dividing by zero for a flat region. The streak is then
            // shortened to 45% of its length at depth 0, with none removed at depth 1.
            const double depth = unitClamp((v - r.y) / std::max(0.0001, r.height));
            length *= 0.45 + 0.55 * depth;
            const double feather = region.number("feather", 0.2);
            const double fx = r.width * feather, fy = r.height * feather;
            // Each edge fade is the distance to the nearest side divided by the feather width (by
            // default 0.2 of the region size), then clamped and smoothed. A streak 0.1 of the
            // width from a side gets 0.5 → smoothstep 0.5; one at the centre gets 2.5 → 1, full
            // strength.
            const double ex = unitClamp(std::min(u - r.minX(), r.maxX() - u) / std::max(0.0001, fx));
            const double ey = unitClamp(std::min(v - r.minY(), r.maxY() - v) / std::max(0.0001, fy));
            const double fade = smoothstep(ex) * smoothstep(ey);

            ShapePath path;
            // The chord is centred on the layer's origin with its control point 6% of the length
            // off the chord, so the layer's position places the arc's middle.
            path.moveTo({-length / 2, 0}).quadTo({0, -0.06 * length}, {length / 2, 0});
            const auto shared = std::make_shared<const ShapePath>(std::move(path));
            // Index 0 is the wide stroke (2.2 to 4.6 dp, growing with depth), and index 1 is the
            // thin one (1.0 to 2.1 dp). The opacity track gets index == 1 to tell them apart.
            for (int index = 0; index < 2; ++index) {
                auto layer = ShapeLayer::make();
                layer->setFillColor(LayerColor::clear());
                layer->setStrokeColor(color);
                layer->setLineCap(LineCap::round);
                layer->setLineWidth((index == 0 ? 2.2 + 2.4 * depth : 1.0 + 1.1 * depth) * dp);
                layer->setPath(shared);
                effects_->addSublayer(layer);
                // A streak without cycles would need an endless period: it stays unseen.
                if (!(cycles > 0) || !std::isfinite(period)) {
                    layer->setOpacity(0);
                    continue;
                }
                // Both layers of one streak share its period and the phase offset period × phi, so
                // the two strokes move together.
                attach(*layer, "position", foamPositionTrack(fractions, a, f, u, v), period, false,
                       CalculationMode::linear, nullptr, period * phi);
                attach(*layer, "opacity", foamOpacityTrack(fractions, f, index == 1, fade, depth), period, false,
                       CalculationMode::linear, nullptr, period * phi);
            }
        }
    }
}

// When the zone-ring diagnostic is on and the grid is running, a ring whose box lies inside water
// zones with room left is handed to those zones' surfaces and gets no layer. Otherwise each ring
// becomes a plusL shape layer, driven by a RingWriter on the grid or by linear path, line-width
// and opacity tracks.
void V2LayerTree::buildRings(Build& build) {
    if (variant_ == "no-foam-rings") return;
    const Rect a = artwork_;
    const double s = build.scale, dp = motion_.pointsPerDp();
    const std::vector<double> fractions = unitFractions(0, 120);
    std::vector<V2ZoneRef> waterZones;
    for (const V2ZoneRef& zone : zones_)
        if (zone->isWaterSurface()) waterZones.push_back(zone);

    for (const SceneNode& w : build.node.member("waterRings").arrayValue()) {
        const auto ringCount = static_cast<std::int64_t>(w.number("ringCount", 2));
        const double duration = loop_ / w.number("cyclesPerLoop", 1);
        const double radius = w.number("radius", 0), flatten = w.number("flatten", 0.3);
        const double widthDp = w.number("widthDp", 1.5), alpha = w.number("alpha", 0.1);
        const double u = w.number("u", 0), v = w.number("v", 0), color = w.number("color", 0);
        for (std::int64_t n = 0; n < ringCount; ++n) {
            // The rings of one entry are spread evenly over its duration: ringCount 2, phase 0 and
            // duration 4 give offsets 0 and 2.
            const double offset =
                duration * (w.number("phase", 0) + static_cast<double>(n) / static_cast<double>(ringCount));
            if (V2Diagnostics::zoneRings() && gridFPS_ > 0) {
                // Everything here is in pixels, multiplied by s. The box is the ellipse's extent,
                // with the vertical radius scaled by flatten, plus the line width and a 2-pixel
                // margin on each side.
                const double r = s * radius * a.width, lw = s * dp * widthDp;
                const double cx = s * (a.minX() + u * a.width), cy = s * (a.minY() + v * a.height);
                const Rect box{cx - r - lw - 2, cy - r * flatten - lw - 2, 2 * (r + lw + 2),
                               2 * (r * flatten + lw + 2)};
                std::vector<V2ZoneRef> candidates;
                bool full = false;
                for (const V2ZoneRef& zone : waterZones) {
                    const Rect f = zone->layer->frame();
                    const Rect pixels{f.x * s, f.y * s, f.width * s, f.height * s};
                    // The overlap test is strict, so a zone that only touches the box edge is not
                    // a candidate.
                    if (pixels.minX() < box.maxX() && box.minX() < pixels.maxX() && pixels.minY() < box.maxY() &&
                        box.minY() < pixels.maxY()) {
                        candidates.push_back(zone);
                        const V2WaterSurface* water = V2WaterSurface::of(*zone);
                        // If any overlapping surface already holds its maximum number of rings,
                        // the ring falls back to a shape layer.
                        full = full || (water && water->rings.size() >= V2WaterSurface::maxRings);
                    }
                }
                bool covered = !candidates.empty() && !full;
                // Coverage is checked at the 17 × 9 grid points of the box, including its edges,
                // and stops at the first point outside every candidate zone.
                for (int k = 0; covered && k <= 16; ++k)
                    for (int j = 0; covered && j <= 8; ++j) {
                        const Point q{box.minX() + box.width * k / 16, box.minY() + box.height * j / 8};
                        covered = std::any_of(candidates.begin(), candidates.end(), [&](const V2ZoneRef& zone) {
                            const Rect f = zone->layer->frame();
                            return q.x >= f.minX() * s && q.x <= f.maxX() * s && q.y >= f.minY() * s &&
                                   q.y <= f.maxY() * s;
                        });
                    }
                if (covered) {
                    const auto c = static_cast<std::int64_t>(color);
                    // The color is unpacked as ARGB: 0xFF336699 gives red 0.2, green 0.4, blue 0.6
                    // and alpha 1.
                    const V2WaterSurface::Ring ring{{cx, cy}, r, flatten, lw, alpha, duration, offset,
                                            {((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0,
                                             ((c >> 24) & 255) / 255.0}};
                    // The ring goes to every candidate surface, and zoneRingCount_ counts rings,
                    // not the surfaces that received them.
                    appendRing(ring, candidates);
                    ++zoneRingCount_;
                    continue;
                }
            }
            auto layer = ShapeLayer::make();
            layer->setName("ring");
            layer->setFillColor(LayerColor::clear());
            layer->setStrokeColor(sRGBColor(color, 1));
            // The plusL filter makes each ring layer count toward blendFilterLayers in the
            // diagnostics census.
            layer->setCompositingFilter(CompositingFilter::plusL);
            layer->setPosition({a.minX() + u * a.width, a.minY() + v * a.height});
            effects_->addSublayer(layer);
            if (gridFPS_ > 0) {
                // Set whenever at least one ring is driven by a grid writer.
                livingUpdates_ = true;
                // The writer's paths are in points, without the pixel scale used for zone rings;
                // its smallest ellipse has 0.08 of the radius.
                const double points = radius * a.width;
                gridUpdates_.push_back(RingWriter{makeCadenceGate(gridFPS_, true), offset, duration, alpha, layer,
                                                  dp * widthDp, ringPath(0.08 * points, flatten),
                                                  ringPath(points, flatten)});
            } else {
                attach(*layer, "path", ringPathTrack(fractions, w, a), duration, false, CalculationMode::linear,
                       nullptr, offset);
                attach(*layer, "lineWidth", ringLineWidthTrack(fractions, motion_, w), duration, false,
                       CalculationMode::linear, nullptr, offset);
                attach(*layer, "opacity", ringOpacityTrack(fractions, w), duration, false, CalculationMode::linear,
                       nullptr, offset);
            }
        }
    }
}

std::vector<double> V2LayerTree::lightTrackTimes(const SceneNode& light, double loop) {
    // Without light the track is zero throughout: its first and closing samples are all that
    // sampling every 5 Hz step and pruning the repeats would keep, whatever the loop.
    if (light.number("amount", 0) == 0) return {0, loop};
    // Any nonzero amount, negative included, gets the full 5 Hz sampling over the loop.
    return V2DiscreteKeyframes::sampleTimes(loop, 5);
}

// Adds two full-artwork color layers under animationClock_: a warm one composited with plusL and a
// cool one multiplied. Their opacities carry the light. Under manual light both start at 0;
// otherwise each gets a discrete opacity track over the loop. Nothing is built under local
// lighting or for the two named variants.
void V2LayerTree::buildLight(Build& build) {
    if (localLighting_ || variant_ == "no-light" || variant_ == "no-light-blinks") return;
    const SceneNode light = build.node.member("light");
    for (const bool warm : {true, false}) {
        auto layer = Layer::make();
        layer->setFrame(artwork_);
        layer->setBackgroundColor(sRGBColor(light.number(warm ? "warmColor" : "coolColor", 0), 1));
        layer->setCompositingFilter(warm ? CompositingFilter::plusL : CompositingFilter::multiplyBlendMode);
        animationClock_->addSublayer(layer);
        // Both layers are recorded in every mode, and their number is what the summary reports as
        // lightLayerCount.
        lightLayers_.push_back(layer);
        if (manualLight_) {
            layer->setOpacity(0);
        } else {
            const std::vector<double> times = lightTrackTimes(light, loop_);
            // A discrete track, so the opacity holds each sampled value until the next sample
            // time.
            attach(*layer, "opacity", lightOpacityTrack(times, warm, motion_), loop_, true, CalculationMode::discrete,
                   &times, 0);
        }
    }
}

}  // namespace zorvik
