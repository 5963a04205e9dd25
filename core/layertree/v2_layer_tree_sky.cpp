// The sprite, drifter, flock, steam, twinkle and shooting-star layers of a tree, and their
// per-tick writers. As for the other modules, every constant is worked out here once; a writer
// holds its layers and constants and no reference to the tree.

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <string>

#include "base/constants.h"
#include "base/number_text.h"
#include "core/layertree/motion_curves.h"
#include "core/layertree/srgb_color.h"
#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_drift.h"
#include "core/layertree/v2_image_contents.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/layertree/v2_layer_tree_build.h"
#include "core/layertree/v2_set.h"
#include "core/package/motion_error.h"
#include "core/simulations/scene_noise.h"
#include "core/simulations/v2_particle_images.h"
#include "core/simulations/v2_particles.h"

namespace zorvik {

namespace {

// Builds the animated sky and effect layers of a tree from the scene node's "sprites", "drifters",
// "flocks", "steam", "twinkles" and "shootingStars" arrays: sprites, drifting images, chevron
// birds, steam puffs, twinkling stars and shooting stars. Each builder creates its layers under
// one of the tree's containers, then either attaches keyframe tracks over the loop or pushes a
// writer onto gridUpdates_. Steam, twinkle, drifter, bird and version-2 meteor writers also set
// livingUpdates_. Every writer is called with a time and a forced flag and sets layer properties
// from that time alone. All except BirdWriter pass both to a cadence gate first and return early
// when it refuses.
struct SpriteWriter {
    // The gate decides from forced and time whether this call writes; when it refuses, the layers
    // keep whatever was last written.
    V2CadenceGate gate;
    std::shared_ptr<const V2Motion> motion;
    SceneNode node;
    LayerRef pivot;
    LayerRef inner;
    Point anchor;
    double flip;  // -1 mirrored, else 1

    // The pivot layer carries the rotation and the vertical bob around the fixed anchor, while the
    // inner layer carries the mirror and vertical squash, so the two transforms never overwrite
    // each other.
    void operator()(double time, bool forced) {
        if (!gate(forced, time)) return;
        const V2Motion::Sprite pose = motion->sprite(node, time);
        V2Set::setTransform(*pivot, Transform3D::rotation(pose.angle), V2LayerClass::sprite);
        V2Set::setPosition(*pivot, {anchor.x, anchor.y + pose.bob}, V2LayerClass::sprite);
        // The whole transform is replaced on each write, so the flip on x has to be applied again
        // with the new y scale.
        V2Set::setTransform(*inner, Transform3D::scale(flip, pose.scaleY, 1), V2LayerClass::sprite);
    }
};

struct DrifterWriter {
    V2CadenceGate gate;
    SceneNode node;
    SceneNode glow;
    Rect artwork;
    double loop;
    double crossing;  // seconds per crossing
    double start;     // phase at time 0
    bool reverse;
    double width;     // fraction of the artwork width
    double spacing;   // width + 1
    double flip;
    Size size;        // points
    double baseline;
    double viewWidth;
    double flutter, flutterHz;
    double flapHz;
    double breath, bob, phase, rise;
    ImageRef image, flap;
    std::vector<LayerRef> copies;
    std::vector<LayerRef> glows;

    void operator()(double time, bool forced) {
        if (!gate(forced, time)) return;
        // u is the fraction of the current crossing already done, wrapping back to 0 at each new
        // crossing.
        const double u = motion::frac(start + time / crossing);
        // Left edge of copy 0 in fractions of the artwork width. Going forward with width 0.2
        // (spacing 1.2), u = 0 gives -0.2, just off the left, and u = 1 gives 1.0, just off the
        // right. In reverse the same span is run from 1 down to -0.2.
        const double first = reverse ? 1 - spacing * u : spacing * u - width;
        // Breathing scale that swings between 1 - breath and 1 + breath once per loop.
        const double p = 1 + breath * std::sin(tau * time / loop);
        // Vertical bob, one cycle per loop, offset by the node's phase.
        const double lift = bob * std::sin(phase + tau * time / loop + 1);
        const double a = tau * flutterHz * time;
        // Three sines at unrelated rates are mixed, so the flutter does not settle into a short,
        // plain repeat.
        const double i1 = std::sin(a + phase), j1 = std::sin(1.618 * a + 2.3 * phase),
                     k1 = std::sin(0.53 * a + 1.1 * phase);
        // The tilt is only applied when the drifter flutters at all.
        const double tilt = flutter > 0 ? 0.12 * std::cos(a + phase) : 0;
        // The flap image alternates with the main image every half flap period. With flapHz 6, it
        // shows for 1/12 s out of every 1/6 s.
        const bool flapping = flap && static_cast<std::int64_t>(std::floor(2 * flapHz * time)) % 2 != 0;
        for (std::size_t i = 0; i < copies.size(); ++i) {
            Layer& copy = *copies[i];
            // Each further copy trails copy 0 by one full spacing, against the direction of
            // travel.
            const double z = first + (reverse ? spacing : -spacing) * static_cast<double>(i);
            const double x = artwork.minX() + z * artwork.width + 0.5 * flutter * k1;
            // A copy whose scaled span lies wholly outside the view, with one point to spare on
            // each side, is only hidden. No fade, position or transform is computed for it.
            if (x + size.width * p < -1 || x > viewWidth + 1) {
                V2Set::setHidden(copy, true, V2LayerClass::drifter);
                continue;
            }
            // The fade window is sampled at the copy's centre, in artwork-width fractions. No
            // value means no fade applies.
            const std::optional<double> fade = V2Drifter::fadeWindow(node, z + width / 2);
            const bool visible = !fade || *fade > 0;
            V2Set::setHidden(copy, !visible, V2LayerClass::drifter);
            if (!visible) continue;
            // Opacity is only written when a fade window exists, so a drifter without one keeps
            // its layer's opacity.
            if (fade) V2Set::setOpacity(copy, static_cast<float>(*fade), V2LayerClass::drifter);
            V2Set::setPosition(copy,
                               {x + size.width * p / 2,
                                baseline + size.height * p / 2 + lift + flutter * (0.6 * i1 + 0.4 * j1) -
                                    artwork.height * (u - static_cast<double>(i)) * rise},
                               V2LayerClass::drifter);
            Transform3D transform = Transform3D::scale(flip * p, p, 1);
            if (tilt != 0) transform = transform.rotated(tilt, 0, 0, 1);
            V2Set::setTransform(copy, transform, V2LayerClass::drifter);
            // Contents are swapped only when a flap image was built; otherwise the copy keeps the
            // image set at build time.
            if (flap) V2Set::setContents(copy, flapping ? flap : image, V2LayerClass::drifter);
            // glows is empty when no glow image was found, so this bound keeps copies without a
            // glow from indexing past it.
            if (i < glows.size())
                V2Set::setOpacity(*glows[i], static_cast<float>(V2Drifter::glowAlpha(glow, time, loop)),
                                  V2LayerClass::drifter);
        }
    }
};

// A bird as a three-point chevron that flaps, glides part of the time and crosses its region.
struct BirdWriter {
    Rect artwork;
    Rect region;  // fractions of the artwork
    double loop;
    double crossings;
    double start;     // e0
    double altitude;  // q
    double bobCycles, bobPhase;
    double flaps, flapPhase;
    double glide;  // e1
    double span;   // wing span, points
    std::shared_ptr<ShapeLayer> layer;

    // There is no gate, so the chevron path is rebuilt on every call, and the forced flag is
    // ignored.
    void operator()(double time, bool) const {
        // During the part of each third of a loop where the glide phase passes 0.62, about 38% of
        // it, the wings hold at 0.15 instead of flapping.
        const double wing = motion::frac(glide + 3 * time / loop) > 0.62 ? 0.15
                                                                          : std::sin(flapPhase + flaps * tau * time / loop);
        const double b = std::sin(bobPhase + bobCycles * tau * time / loop);
        // One crossing takes crossings loops; start offsets where along it the bird is at time 0.
        const double e = start + time / (crossings * loop);
        const Rect& g = region;
        // The bird sweeps from 0.15 region widths left of the region (frac 0) to 0.15 region
        // widths right of it (frac 1, minX + 1.15 × width), entering and leaving out of sight of
        // the region's edges.
        const double x = artwork.minX() + artwork.width * (g.minX() - 0.15 * g.width + 1.3 * g.width * motion::frac(e));
        // Altitude places the body within the region's height, and the bob moves it by up to 5% of
        // that height.
        const double y = artwork.minY() + artwork.height * (g.minY() + altitude * g.height + 0.05 * g.height * b);
        // Both wing tips are offset from the body by 0.55 × span × wing, so they rise and fall
        // together with the flap value.
        const double tip = y - 0.55 * span * wing;
        V2Set::setPath(*layer,
                       std::make_shared<const ShapePath>(
                           ShapePath::polyline({{x - span, tip}, {x, y + 0.1 * span}, {x + span, tip}})),
                       V2LayerClass::bird);
    }
};

struct SteamWriter {
    V2CadenceGate gate;
    Rect artwork;
    double height, width, u, v, cycles, loop, tail, alpha;
    int volumes;
    std::vector<LayerRef> puffs;

    void operator()(double time, bool forced) {
        if (!gate(forced, time)) return;
        // The height and width fractions are turned into points of the artwork once per tick.
        const double h = height * artwork.height, w = width * artwork.width;
        for (std::size_t k = 0; k < puffs.size(); ++k) {
            Layer& puff = *puffs[k];
            // Each puff's phase is offset by k / volumes, so puffs are spread evenly over the
            // cycle. With 7 volumes, puff 3 runs 3/7 of a cycle ahead of puff 0. The divisor is
            // never zero here, since the puff count equals volumes.
            const double e = motion::frac(time / loop * cycles + static_cast<double>(k) / volumes);
            const double s = std::sin(tau * e);
            // A puff fades in over the first 10% of its cycle and out over the last tail fraction,
            // with its peak scaled by alpha.
            const double opacity = motion::smoothstep(motion::clamp01(e / 0.1)) *
                                   motion::smoothstep(motion::clamp01((1 - e) / tail)) * alpha;
            // When skipFaded returns true, the puff is left as it is for this tick.
            if (skipFaded(puff, opacity, forced)) continue;
            // A puff grows as it rises: its width goes from 0.56 w at e = 0 to 2 w at e = 1, and
            // its height from 0.168 h to 0.336 h.
            V2Set::setBounds(puff, {0, 0, 2 * w * (0.72 * e + 0.28), 2 * 0.12 * h * (0.7 * e + 0.7)},
                             V2LayerClass::steam);
            // The puff climbs h × e above its (u, v) origin, drifts right by up to 0.26 w, and
            // sways sideways with the same sine that rolls it.
            V2Set::setPosition(puff,
                               {artwork.minX() + u * artwork.width + w * (0.26 * e + 0.32 * s),
                                artwork.minY() + v * artwork.height - h * e},
                               V2LayerClass::steam);
            // The roll swings within ±14 degrees in step with the sway.
            V2Set::setTransform(puff, Transform3D::rotation(14 * std::numbers::pi / 180 * s), V2LayerClass::steam);
            V2Set::setOpacity(puff, static_cast<float>(opacity), V2LayerClass::steam);
        }
    }
};

struct TwinkleWriter {
    V2CadenceGate gate;
    double phase, omega, alpha;  // omega: radians per second
    LayerRef glow;
    LayerRef core;

    void operator()(double time, bool forced) {
        if (!gate(forced, time)) return;
        const double o = std::sin(phase + time * omega);
        // The sine is mapped to 0…1 and then squared, so a star spends longer dim than bright. At
        // o = 0 the result is a quarter of alpha.
        const double v = alpha * (0.5 * o + 0.5) * (0.5 * o + 0.5);
        // The glow and the core peak at different fractions of the same value: 205/255 and 230/255
        // of alpha.
        V2Set::setOpacity(*glow, static_cast<float>(v * 205 / 255), V2LayerClass::twinkle);
        V2Set::setOpacity(*core, static_cast<float>(v * 230 / 255), V2LayerClass::twinkle);
    }
};

struct MeteorWriter {
    V2CadenceGate gate;
    SceneNode node;
    double loop;
    Point start, travel;
    std::vector<std::shared_ptr<ShapeLayer>> trail;  // 12 pairs: wide glow, thin core
    std::shared_ptr<ShapeLayer> head;
    // Starting true makes the first call without a flight clear the layers once.
    bool underWay = true;

    void operator()(double time, bool forced) {
        if (!gate(forced, time)) return;
        // No progress value means no star is in flight at this time.
        if (const std::optional<double> progress = V2Particles::shootingStarProgress(node, time, loop)) {
            underWay = true;
            const double p = *progress;
            const double brightness = V2LayerTree::meteorBrightness(p);
            for (std::size_t i = 0; i < trail.size(); ++i) {
                // Layers come in pairs, so m is the segment index and i % 2 picks the wide glow
                // (even) or the thin core (odd), matching the line widths set in meteorLayers.
                const int m = static_cast<int>(i / 2);
                V2Set::setPath(*trail[i], std::make_shared<const ShapePath>(V2LayerTree::meteorSegment(p, m, start, travel)),
                               V2LayerClass::meteor);
                // Weight grows with the square of the segment index. Segment 11 reaches the full
                // 225/255 (core) or 27/255 (glow), while segment 0 gets 1/144 of that.
                const double weight = (i % 2 == 1 ? 225.0 : 27.0) * (m + 1) * (m + 1) / 144 / 255;
                V2Set::setOpacity(*trail[i], static_cast<float>(weight * brightness), V2LayerClass::meteor);
            }
            V2Set::setPosition(*head, {start.x + travel.x * p, start.y + travel.y * p}, V2LayerClass::meteor);
            V2Set::setOpacity(*head, static_cast<float>(brightness * 235 / 255), V2LayerClass::meteor);
        } else if (forced || underWay) {
            for (const auto& segment : trail) V2Set::setOpacity(*segment, 0, V2LayerClass::meteor);
            V2Set::setOpacity(*head, 0, V2LayerClass::meteor);
            underWay = false;
        }
    }
};

const LayerColor meteorColor = LayerColor::sRGB(220 / 255.0, 235 / 255.0, 1);

// Makes 24 stroke layers, 12 pairs of a 4 dp glow and a 0.9 dp core, then a filled head dot
// appended last. Every layer starts invisible, and callers take the head from the back of the
// vector.
std::vector<std::shared_ptr<ShapeLayer>> meteorLayers(Layer& parent, double dp, const char* name) {
    std::vector<std::shared_ptr<ShapeLayer>> layers;
    for (int k = 0; k < 24; ++k) {
        auto layer = ShapeLayer::make();
        layer->setName(name);
        layer->setFillColor(LayerColor::clear());
        layer->setStrokeColor(meteorColor);
        layer->setLineCap(LineCap::round);
        layer->setLineWidth((k % 2 == 0 ? 4 : 0.9) * dp);
        layer->setOpacity(0);
        parent.addSublayer(layer);
        layers.push_back(std::move(layer));
    }
    auto head = ShapeLayer::make();
    head->setName(name);
    head->setFillColor(meteorColor);
    // The head ellipse is centred on the layer origin, so setting its position places the dot's
    // centre.
    head->setPath(ShapePath::ellipse({-1.1 * dp, -1.1 * dp, 2.2 * dp, 2.2 * dp}));
    head->setOpacity(0);
    parent.addSublayer(head);
    layers.push_back(std::move(head));
    return layers;
}

}  // namespace

// A cell's fractions of the sheet, truncated toward zero.
Rect V2LayerTree::cellCrop(const SceneNode& sheet, const SceneNode& placement, const Image& image) {
    // A cell index outside the array falls back to an empty node rather than indexing past the
    // end.
    const auto& cells = sheet.member("cells").arrayValue();
    const double index = std::trunc(placement.number("cell", 0));
    const SceneNode cell =
        index >= 0 && index < static_cast<double>(cells.size()) ? cells[static_cast<std::size_t>(index)] : SceneNode();
    const Rect c = cell.regionRect();
    const double w = image.width(), h = image.height();
    // Each edge is truncated on its own and the width and height are taken as differences.
    // Neighbouring cells share edges this way: in a 100-pixel-wide image, a cell from 1/3 to 2/3
    // starts at 33 and is 66 - 33 = 33 wide.
    const double x0 = std::trunc(c.minX() * w), y0 = std::trunc(c.minY() * h);
    return {x0, y0, std::trunc(c.maxX() * w) - x0, std::trunc(c.maxY() * h) - y0};
}

std::optional<int> V2LayerTree::spriteGustSteps(const SceneNode& gust) {
    // 120 steps per loop over the least common multiple of the two gust loop counts. For example,
    // 2 and 3 give 720 steps.
    const double steps = std::round(120 * V2Motion::lcm(gust.number("loops1", 0), gust.number("loops2", 0)));
    // A span too long to bake is refused like any runaway track.
    if (!(steps >= 1 && steps + 1 <= double(maxTrackValues))) return std::nullopt;
    return static_cast<int>(steps);
}

void V2LayerTree::buildSprites(Build& build) {
    // This variant builds no sprites at all.
    if (variant_ == "no-sprites-blinks") return;
    const Rect a = artwork_;
    for (const SceneNode& s : build.node.member("sprites").arrayValue()) {
        const SceneNode sheet = s.member("sheet");
        const std::string res = sheet.member("res").stringValue();
        for (const SceneNode& p : s.member("placements").arrayValue()) {
            const ImageRef image = sceneImage(build.scene, res);
            const Rect rect = cellCrop(sheet, p, *image);
            // The key includes the pixel rectangle, so placements of the same cell of the same
            // sheet share one cropped image.
            const std::string key = "sprite:" + res + ":" + rectText(rect);
            const ImageRef crop = V2StaticSurface::croppedImage(build.resources, key, image, rect);
            if (!crop) throw MotionError::exportFailed();

            auto holder = Layer::make();
            holder->setName("sprite");
            // The holder sits at the placement's (u, v) point on the artwork, and that point is
            // where the inner layer's pivot lands.
            const Point anchor{a.minX() + p.number("u", 0) * a.width, a.minY() + p.number("v", 0) * a.height};
            holder->setPosition(anchor);
            effects_->addSublayer(holder);

            const double w = p.number("width", 0) * a.width;
            // The height follows the crop's aspect ratio from the chosen width.
            const double h = w * crop->height() / crop->width();
            const double flip = p.boolean("flip", false) ? -1 : 1;
            auto inner = Layer::make();
            inner->setContents(V2DisplayImage::displayImage(crop, build.resources, key, w, h, build.scale, 1));
            inner->setContentsScale(build.scale);
            inner->setBounds({0, 0, w, h});
            // The pivot defaults to the horizontal centre, and to the top edge when the anchor is
            // "TOP", otherwise to the bottom edge.
            inner->setAnchorPoint(
                {p.number("pivotXFraction", 0.5), p.number("pivotYFraction", p.member("anchor").stringValue() == "TOP" ? 0 : 1)});
            inner->setPosition({0, 0});
            inner->setTransform(Transform3D::scale(flip, 1, 1));
            holder->addSublayer(inner);

            // With a frame grid, the pose is written per tick by a SpriteWriter, and no keyframe
            // tracks are attached.
            if (gridFPS_ > 0) {
                gridUpdates_.push_back(
                    SpriteWriter{makeCadenceGate(gridFPS_, true), build.motion, p, holder, inner, anchor, flip});
                continue;
            }
            // Without a grid: tracks over the sprite's whole gust span (a loop without a gust).
            const SceneNode gust = p.member("gust");
            std::vector<double> times;
            double span = loop_;
            if (gust.isObject()) {
                // The tree's refusals leave no gust too long to bake.
                const int steps = spriteGustSteps(gust).value();
                // The span matches the baked steps: steps / 120 loops of loop_ seconds each.
                span = loop_ * V2Motion::lcm(gust.number("loops1", 0), gust.number("loops2", 0));
                times = loopTimes120(0, steps, motion_);
            } else {
                times.assign(build.loopTimes.begin(), build.loopTimes.end());
            }
            // Poses are sampled once, and the rotation, bob and scale tracks are all read from the
            // same samples, so they stay in step.
            const auto poses = spritePoseTrack(times, motion_, p);
            attach(*holder, "transform.rotation.z", spriteAngleTrack(poses), span, false, CalculationMode::linear,
                   nullptr, 0);
            attach(*holder, "position.y", spriteBobTrack(poses, a, p), span, false, CalculationMode::linear, nullptr,
                   0);
            attach(*inner, "transform.scale.y", spriteScaleTrack(poses), span, false, CalculationMode::linear,
                   nullptr, 0);
        }
    }
}

void V2LayerTree::buildDrifters(Build& build) {
    const Rect a = artwork_;
    const double dp = motion_.pointsPerDp(), scale = build.scale;
    for (const SceneNode& d : build.node.member("drifters").arrayValue()) {
        const SceneNode sheet = d.member("sheet");
        const std::string res = sheet.member("res").stringValue();
        const ImageRef source = sceneImage(build.scene, res);
        const Rect rect = cellCrop(sheet, d, *source);
        const std::string rectKey = rectText(rect);
        // A cell that holds nothing of the image leaves the copies empty.
        const ImageRef crop =
            V2StaticSurface::croppedImageIfPossible(build.resources, "drifter:" + res + ":" + rectKey, source, rect);
        ImageRef flapCrop;
        const std::string flapFile = d.member("flapFile").stringValue();
        if (d.hasKey("flapFile"))
            if (const auto found = build.scene.images().find(flapFile); found != build.scene.images().end())
                flapCrop = V2StaticSurface::croppedImageIfPossible(
                    build.resources, "drifterFlap:" + flapFile + ":" + rectKey, found->second, rect);

        const double width = d.number("width", 0);
        // The display image is oversampled by the largest breathing scale, 1 + |breath|, so it
        // still has enough pixels at its widest.
        const double oversampling = std::abs(d.number("scaleBreathFraction", 0)) + 1;
        const std::string place = d.member("layer").stringValue();
        // Any layer value other than "front" or "sky" puts the drifter in the midground.
        Layer& parent = place == "front" ? *frontContainer_ : place == "sky" ? *build.skyDrifters : *midground_;
        const double dw = width * a.width;
        // With no crop, the height is 0 and the copies get no contents.
        const double dh = crop ? dw * crop->height() / crop->width() : 0;
        const ImageRef image =
            crop ? V2DisplayImage::displayImage(crop, build.resources, "drifter:" + res + ":" + rectKey, dw, dh,
                                                scale, oversampling)
                 : nullptr;
        const ImageRef flap = flapCrop ? V2DisplayImage::displayImage(flapCrop, build.resources,
                                                                      "drifterFlap:" + rectKey, dw, dh, scale,
                                                                      oversampling)
                                       : nullptr;

        const double crossings = d.number("loopsPerCrossing", 1);
        DrifterWriter writer{
            .gate = makeCadenceGate(gridFPS_, true),
            .node = d,
            .glow = d.member("glow"),
            .artwork = a,
            .loop = loop_,
            .crossing = std::max(build.tuning.drift, 0.1) * loop_ * crossings,
            .start = (d.number("startU", 0) + width) / (width + 1),
            .reverse = d.boolean("reverse", false),
            .width = width,
            .spacing = width + 1,
            .flip = d.boolean("flip", false) ? -1.0 : 1.0,
            .size = {dw, dh},
            .baseline = a.minY() + d.number("v", 0) * a.height,
            .viewWidth = root_->bounds().width,
            .flutter = d.number("flutterDp", 0) * dp,
            .flutterHz = d.number("flutterHz", 1.2),
            .flapHz = d.number("flapHz", 6),
            .breath = d.number("scaleBreathFraction", 0),
            .bob = d.number("bobDp", 0) * dp,
            .phase = d.number("phase", 0),
            .rise = d.number("riseFraction", 0),
            .image = image,
            .flap = flap,
            .copies = {},
            .glows = {},
        };
        ImageRef glowImage;
        if (writer.glow.isObject()) {
            const std::string file = writer.glow.member("file").stringValue();
            if (const auto found = build.scene.images().find(file); found != build.scene.images().end())
                glowImage = V2DisplayImage::displayImage(found->second, build.resources, "drifterGlow:" + file, dw,
                                                         dh, scale, oversampling);
        }
        // Two copies per drifter; the writer offsets the second by one spacing from the first.
        for (int i = 0; i < 2; ++i) {
            auto copy = Layer::make();
            copy->setName("drifter");
            if (image) copy->setContents(image);
            copy->setContentsScale(scale);
            copy->setBounds({0, 0, dw, dh});
            // Copies stay hidden until the writer has placed them.
            copy->setHidden(true);
            parent.addSublayer(copy);
            if (glowImage) {
                auto glow = Layer::make();
                glow->setName("drifterGlow");
                glow->setContents(glowImage);
                glow->setContentsScale(scale);
                // The glow is a sublayer the size of the copy, so it follows the copy's position,
                // scale and visibility.
                glow->setFrame(copy->bounds());
                copy->addSublayer(glow);
                writer.glows.push_back(std::move(glow));
            }
            writer.copies.push_back(std::move(copy));
        }
        livingUpdates_ = true;
        gridUpdates_.push_back(std::move(writer));
    }
}

void V2LayerTree::buildFlocks(Build& build) {
    const double dp = motion_.pointsPerDp();
    for (const SceneNode& f : build.node.member("flocks").arrayValue()) {
        // Only flocks of kind "BIRD" are built; any other kind is skipped.
        if (f.member("kind").stringValue() != "BIRD") continue;
        const Rect region = f.member("region").regionRect();
        const double n = std::trunc(f.number("count", 0));
        const LayerColor color = sRGBColor(f.number("color", 0), 1);
        const double crossings = f.number("loopsPerCrossing", 1);
        const auto seed = static_cast<std::int64_t>(std::trunc(f.number("seed", 1)));
        for (std::int64_t k = 0; k < n; ++k) {
            // Signed arithmetic that wraps like the generator's own.
            SceneNoise noise(static_cast<std::uint64_t>(seed) * 97 + 29 * static_cast<std::uint64_t>(k));
            // Every bird draws from its own generator in a fixed order; inserting or reordering a
            // draw would change every bird's parameters.
            const double u1 = noise.next(), u2 = noise.next();
            const auto b = noise.nextInt(2);
            const double u4 = noise.next(), u5 = noise.next();
            const auto h = noise.nextInt(10);
            const double u7 = noise.next(), u8 = noise.next();
            // Each bird's size is the flock's sizeDp scaled by 0.7 + 0.6 × u5.
            const double size = f.number("sizeDp", 0) * dp * (0.7 + 0.6 * u5);
            auto layer = ShapeLayer::make();
            layer->setName("bird");
            layer->setFillColor(LayerColor::clear());
            layer->setStrokeColor(color);
            layer->setLineCap(LineCap::round);
            // The stroke is 16% of the bird's size, but never thinner than one point.
            layer->setLineWidth(std::max(0.16 * size, 1.0));
            frontContainer_->addSublayer(layer);
            livingUpdates_ = true;
            // The draws map to the crossing start (u1), an altitude of 0.2 + 0.6 × u2, 2 + b bob
            // cycles, a bob phase of tau × u4, 18 + h flaps, the glide phase u7 and a flap phase
            // of tau × u8.
            gridUpdates_.push_back(BirdWriter{artwork_, region, loop_, crossings, u1, 0.2 + 0.6 * u2,
                                              2 + static_cast<double>(b), tau * u4, 18 + static_cast<double>(h),
                                              tau * u8, u7, size, layer});
        }
    }
}

void V2LayerTree::buildSteam(Build& build) {
    // The first steam node of each boldness makes the image, and later nodes of that boldness
    // reuse it.
    std::map<bool, ImageRef> images;  // one per boldness per tree
    for (const SceneNode& s : build.node.member("steam").arrayValue()) {
        const bool bold = s.boolean("bold", false);
        ImageRef& image = images[bold];
        if (!image) image = V2StaticSurface::steamImage(build.resources, bold ? "steam:true" : "steam:false", bold);
        if (!image) throw MotionError::exportFailed();
        // Volumes is truncated here and clamped to 0…1e6 below, so the puff count is a bounded,
        // non-negative int.
        const double volumes = std::trunc(s.number("volumes", 7));
        // With no frame grid, steam is written through a gate built from 12 and false instead of
        // the grid rate.
        SteamWriter writer{gridFPS_ > 0 ? makeCadenceGate(gridFPS_, true) : makeCadenceGate(12, false),
                           artwork_,
                           s.number("height", 0),
                           s.number("width", 0),
                           s.number("u", 0),
                           s.number("v", 0),
                           s.number("cyclesPerLoop", 6),
                           loop_,
                           s.number("tailFade", 0.72),
                           s.number("alpha", 0.34),
                           static_cast<int>(std::clamp(volumes, 0.0, 1e6)),
                           {}};
        for (int k = 0; k < writer.volumes; ++k) {
            auto layer = Layer::make();
            layer->setName("steam");
            layer->setContents(image);
            // Puffs start invisible; their bounds and placement are first set when the writer
            // runs.
            layer->setOpacity(0);
            effects_->addSublayer(layer);
            writer.puffs.push_back(std::move(layer));
        }
        livingUpdates_ = true;
        gridUpdates_.push_back(std::move(writer));
    }
}

void V2LayerTree::buildTwinkles(Build& build) {
    const Rect a = artwork_;
    for (const SceneNode& w : build.node.member("twinkles").arrayValue()) {
        const double size = w.number("sizeDp", 1.1) * motion_.pointsPerDp();
        const V2Particles::GlowColors glow = V2Particles::glowColors(w);
        std::vector<std::uint32_t> colors;
        std::string list;
        for (const double c : glow.colors) {
            colors.push_back(static_cast<std::uint32_t>(V2Particles::packedBits(c)));
            list += (list.empty() ? "" : ", ") + numberText(c);
        }
        // The key holds the size, the colour list and the scale, so twinkles that match in all
        // three share one image.
        const std::string key =
            "twinkle:" + numberText(size) + ":[" + list + "]:" + numberText(build.scale);
        const ImageRef image = V2StaticSurface::twinkleImage(build.resources, key, colors, size, build.scale);
        if (!image) throw MotionError::exportFailed();
        // Sky placement applies only to version-2 builds; otherwise twinkles go to the effects
        // layer.
        Layer& parent = build.v2 && w.member("layer").stringValue() == "sky" ? *build.skyStars : *effects_;
        const Point position{a.minX() + w.number("u", 0) * a.width, a.minY() + w.number("v", 0) * a.height};

        auto glowLayer = Layer::make();
        glowLayer->setName("twinkle");
        glowLayer->setContents(image);
        glowLayer->setContentsScale(build.scale);
        // The bounds are the image's pixel size divided by the scale, giving its size in points.
        glowLayer->setBounds({0, 0, image->width() / build.scale, image->height() / build.scale});
        glowLayer->setPosition(position);
        glowLayer->setOpacity(0);
        auto core = ShapeLayer::make();
        core->setName("twinkle");
        // The core dot is centred on the layer origin, 0.66 × size across, and the glow image
        // surrounds it.
        core->setPath(ShapePath::ellipse({-0.33 * size, -0.33 * size, 0.66 * size, 0.66 * size}));
        const Color c = V2Particles::color(glow.core);
        core->setFillColor(LayerColor::sRGB(c.red, c.green, c.blue, c.alpha));
        core->setPosition(position);
        core->setOpacity(0);
        parent.addSublayer(glowLayer);
        parent.addSublayer(core);
        livingUpdates_ = true;
        gridUpdates_.push_back(TwinkleWriter{gridFPS_ > 0 ? makeCadenceGate(gridFPS_, true) : makeCadenceGate(12, false),
                                             w.number("phase", 0), tau * w.number("cyclesPerLoop", 4) / loop_,
                                             w.number("alpha", 1), glowLayer, core});
    }
}

void V2LayerTree::buildShootingStars(Build& build) {
    const Rect a = artwork_;
    const double dp = motion_.pointsPerDp();
    for (const SceneNode& m : build.node.member("shootingStars").arrayValue()) {
        const double fromU = m.number("fromU", 0), fromV = m.number("fromV", 0);
        const Point start{a.minX() + fromU * a.width, a.minY() + fromV * a.height};
        const Point travel{(m.number("toU", 0) - fromU) * a.width, (m.number("toV", 0) - fromV) * a.height};
        // The duration is only used by the keyframed version-1 path below.
        const double duration = m.number("durationSeconds", 1.7);
        if (build.v2) {
            Layer& parent = m.member("layer").stringValue() == "sky" ? *build.skyStars : *effects_;
            auto layers = meteorLayers(parent, dp, "meteor");
            // meteorLayers appends the head last, so it is taken off the back and the 24 trail
            // layers are left in the vector.
            auto head = layers.back();
            layers.pop_back();
            livingUpdates_ = true;
            // With no frame grid, meteors are written through a gate built from 30 and false.
            gridUpdates_.push_back(MeteorWriter{gridFPS_ > 0 ? makeCadenceGate(gridFPS_, false) : makeCadenceGate(30, false),
                                                m, loop_, start, travel, std::move(layers), std::move(head), true});
            continue;
        }
        // A version-1 star is keyframed over the loop.
        const std::vector<double> times(build.loopTimes.begin(), build.loopTimes.end());
        const std::vector<double> progress = meteorProgress(times, motion_, m, duration);
        std::vector<double> brightness;
        for (const double p : progress) brightness.push_back(meteorBrightness(p));
        // Version-1 meteors always go to the effects layer and are given an empty name.
        auto layers = meteorLayers(*effects_, dp, "");
        // One path track per segment is shared by its glow and core layers, at indices 2k and 2k +
        // 1, and only their opacity tracks differ.
        for (int k = 0; k < 12; ++k) {
            const auto path = meteorTrailPathTrack(progress, k, start.x, travel.x, start.y, travel.y);
            for (int bright = 0; bright < 2; ++bright) {
                Layer& layer = *layers[static_cast<std::size_t>(2 * k + bright)];
                attach(layer, "path", path, loop_, true, CalculationMode::linear, nullptr, 0);
                attach(layer, "opacity", meteorTrailOpacityTrack(brightness, k, bright == 1), loop_, true,
                       CalculationMode::linear, nullptr, 0);
            }
        }
        Layer& head = *layers.back();
        // The head's position follows the same progress samples as the trail, so the dot stays at
        // the trail's moving end.
        attach(head, "position", linearPointTrack(progress, start.x, travel.x, start.y, travel.y), loop_, true,
               CalculationMode::linear, nullptr, 0);
        attach(head, "opacity", dimmedTrack(brightness), loop_, true, CalculationMode::linear, nullptr, 0);
    }
}

}  // namespace zorvik
