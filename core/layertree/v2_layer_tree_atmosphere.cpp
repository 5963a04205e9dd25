// The flipbook, atmosphere and rain-glass layers of a tree, and their per-tick writers. Each
// writer holds its layers and constants and no reference to the tree; the constants are worked
// out here, once, so a tick computes poses and writes through the guarded setters only.

#include <algorithm>
#include <cmath>
#include <string>

#include "base/number_text.h"
#include "core/layertree/motion_curves.h"
#include "core/layertree/srgb_color.h"
#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_discrete_keyframes.h"
#include "core/layertree/v2_image_contents.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/layertree/v2_layer_tree_build.h"
#include "core/layertree/v2_particle_layers.h"
#include "core/layertree/v2_set.h"
#include "core/package/motion_error.h"
#include "core/simulations/v2_particle_images.h"
#include "core/simulations/v2_rain_glass.h"

namespace zorvik {

namespace {

using LeafModel = V2Particles::LeafModel;

// Truncates the number toward zero and returns 0 for zero, negative or NaN values, since NaN > 0
// is false. It caps the count at one million: 3.7 gives 3, -2 gives 0 and 5e9 gives 1000000.
int wholeCount(const SceneNode& node, const char* key, double fallback) {
    const double n = std::trunc(node.number(key, fallback));
    return n > 0 ? static_cast<int>(std::min(n, 1e6)) : 0;
}

// Per-tick writer for one flipbook. It picks the current frame either from the keyed timeline or
// from the frame sequence, skips the write when the frame is unchanged, and writes contents and
// opacity to one layer, or to two layers when it crossfades.
struct FlipbookWriter {
    V2CadenceGate gate;
    SceneNode node;
    // Read only by the keyed frame function.
    double loop;
    bool keyed;
    // The frame sequence passed to flipbookFrame. Its first entry also chooses the contents a
    // layer shows before its first tick.
    std::vector<int> order;
    std::vector<LayerContents> contents;
    LayerRef first;
    // Null for a plain flipbook, so the writer checks it before each write to it.
    LayerRef second;  // crossfading or keyed flipbooks only
    float alpha;
    V2Particles::FlipbookFrame last{-1, -1, -1};

    // Maps a frame index to its prepared contents. A negative or too-large index gives nullopt
    // instead of reading out of range.
    std::optional<LayerContents> frame(int index) const {
        if (index < 0 || static_cast<std::size_t>(index) >= contents.size()) return std::nullopt;
        return contents[static_cast<std::size_t>(index)];
    }

    // The cadence gate runs first, so a tick between slots costs nothing. A forced call passes the
    // gate and also bypasses the unchanged-frame check below, so pause and resume always rewrite
    // the frame.
    void operator()(double time, bool forced) {
        if (!gate(forced, time)) return;
        const auto f = keyed ? V2Particles::keyedFlipbookFrame(node, time, loop)
                             : V2Particles::flipbookFrame(node, order, time);
        if (!forced && f == last) return;
        last = f;
        V2Set::setContentsValue(*first, frame(f.from), V2LayerClass::flipbook);
        V2Set::setOpacity(*first, alpha, V2LayerClass::flipbook);
        if (second) {
            V2Set::setContentsValue(*second, frame(f.to), V2LayerClass::flipbook);
            // The second layer fades in by the blend of the two frames: with alpha 0.8 and blend
            // 0.25 it shows at 0.2, over the first at full alpha.
            V2Set::setOpacity(*second, static_cast<float>(alpha * f.blend), V2LayerClass::flipbook);
        }
    }
};

// One smoke puff rising from the bottom of its region over one cycle, growing and fading.
struct SmokeWriter {
    V2CadenceGate gate;
    double period;
    // A random number from the puff's share of the seeded sequence. It offsets the puff in its
    // cycle so that the puffs do not rise in step.
    double phase;   // r0
    double wobble;  // r1
    Rect region;
    double offset;  // sideways, r3 - 0.5
    double drift;
    double rise;
    double size;
    double alpha;
    LayerRef layer;

    // u is the puff's place in its cycle, in [0, 1). Opacity is zero at both ends of the cycle
    // because of sin(pi u), and the (1 - 0.55u) factor leans the peak early. At u = 0.5 with alpha
    // 0.3 it is 0.725 × 0.3 = 0.2175.
    void operator()(double time, bool forced) {
        if (!gate(forced, time)) return;
        const double u = motion::frac(phase + time / period);
        const double opacity = (1 - 0.55 * u) * alpha * std::pow(std::sin(std::numbers::pi * u), 1.2);
        // Checked before any setter, so a faded puff writes neither position, scale nor opacity.
        if (skipFaded(*layer, opacity, forced)) return;
        const double w = region.width;
        V2Set::setPosition(*layer,
                           {region.midX() + offset * w * 0.15 + drift * u +
                                0.05 * w * std::sin(2 * std::numbers::pi * (wobble + 2 * u)),
                            region.maxY() - rise * u},
                           V2LayerClass::smoke);
        // The scale grows linearly over the cycle, from 0.35 × size at u = 0 to 1.75 × size at u =
        // 1.
        const double s = size * (1.4 * u + 0.35);
        V2Set::setTransform(*layer, Transform3D::scale(s, s, 1), V2LayerClass::smoke);
        V2Set::setOpacity(*layer, static_cast<float>(opacity), V2LayerClass::smoke);
    }
};

// The span a firefly's motion repeats over: the period when it flies, else its own cycle.
double fireflySpan(const SceneNode& firefly, double loop, double period) {
    // With flight > 0 the firefly repeats over the scene period. Otherwise it repeats over the
    // loop divided by cyclesPerLoop: a loop of 60 with 4 cycles gives a span of 15.
    return firefly.number("flight", 0) > 0 ? period : loop / firefly.number("cyclesPerLoop", 1);
}

// Per-tick writer for all leaves of one region. Each leaf's life is fixed for a whole cycle of the
// model, so with precompute on it is computed once per cycle and then reused.
struct LeafWriter {
    V2CadenceGate gate;
    std::shared_ptr<const LeafModel> model;
    std::vector<LayerRef> layers;
    std::vector<ImageRef> cells;
    Point origin;
    bool precompute;
    struct Held {
        std::int64_t cycle = 0;
        LeafModel::Life life;
    };
    // Must be as long as layers; buildLeaves sizes it from the layer count.
    std::vector<std::optional<Held>> lives;  // one per leaf

    void operator()(double time, bool forced) {
        if (!gate(forced, time)) return;
        for (std::size_t i = 0; i < layers.size(); ++i) {
            const int index = static_cast<int>(i);
            // The model splits time into the leaf's integer cycle and its progress within that
            // cycle.
            const auto [cycle, progress] = model->cycle(index, time);
            LeafModel::Life fresh;
            const LeafModel::Life* life = nullptr;
            // The held life is reused only while the cycle is unchanged. A new cycle, or
            // precompute being off, computes a fresh life, and only the precompute path keeps it
            // for later ticks.
            if (precompute && lives[i] && lives[i]->cycle == cycle) {
                life = &lives[i]->life;
            } else {
                fresh = model->lifeOf(index, cycle);
                if (precompute) lives[i] = Held{cycle, fresh};
                life = &fresh;
            }
            const LeafModel::Pose pose = model->pose(index, cycle, *life, progress);
            // Skips only this leaf; the loop goes on with the rest.
            if (skipFaded(*layers[i], pose.alpha, forced)) continue;
            V2LayerTree::applyLeafPose(*layers[i], pose, cells, origin);
        }
    }
};

// Adds a cadence gate to a particle update, passing the forced flag through so the update can do
// its own skipping.
struct ParticleWriter {
    V2CadenceGate gate;
    V2Particles::LivingUpdate update;
    void operator()(double time, bool forced) {
        if (gate(forced, time)) update(time, forced);
    }
};

// A flying firefly, evaluated at the start of its own grid slot.
struct FlyingFireflyWriter {
    std::optional<V2Motion::FireflyFlight> flight;  // precomputed at build time
    std::shared_ptr<const V2Motion> motion;
    SceneNode node;
    int index;
    LayerRef layer;
    Point origin;
    double fps;
    std::optional<std::int64_t> lastSlot;

    void operator()(double time, bool forced) {
        // Has no cadence gate: the grid slot alone decides whether to write, and a forced call
        // rewrites even in the same slot.
        const std::int64_t slot = V2SceneGrid::slot(time, fps);
        if (!forced && lastSlot == slot) return;
        lastSlot = slot;
        // The pose is taken at the start of the slot, so every tick within a slot draws the same
        // pose. Slot 31 at 30 fps gives about 1.033 s.
        const double at = static_cast<double>(slot) / fps;
        // A flight precomputed at build time is used when present; otherwise the pose is computed
        // from the shared motion on every write.
        const V2Motion::FireflyPose p = flight ? flight->pose(at) : motion->fireflyPose(node, index, at);
        // The layer lives in a container framed at the region, so the pose is made relative to the
        // region's origin.
        V2Set::setPosition(*layer, {p.x - origin.x, p.y - origin.y}, V2LayerClass::firefly);
        V2Set::setOpacity(*layer, static_cast<float>(p.alpha), V2LayerClass::firefly);
    }
};

// A wandering firefly on the frames of its span at half the grid rate. Entry i of its pose
// table (the pose at i / rate) is evaluated when asked instead of stored: a table for every
// firefly of a dense scene would hold millions of poses for what one tick reads once.
struct WanderingFireflyWriter {
    std::shared_ptr<const V2Motion> motion;
    SceneNode node;
    int index;
    LayerRef layer;
    Point origin;
    double rate;
    double span;
    // Cast from a count that buildFireflies has checked lies between 1 and the sample cap, so the
    // modulo and clamp in frameOf never see zero.
    std::int64_t frames;  // entries of the span, the closing one not counted
    bool wholeFrames;     // the span is a whole number of frames
    std::optional<std::int64_t> lastIndex;

    // The frame of t within the span. On a span of whole frames this is the slot modulo the
    // frames; on any other span the slot count drifts against the span, so the frame is taken
    // from t's place in the span, which keeps the loop closed.
    std::int64_t frameOf(double time) const {
        if (wholeFrames) {
            const std::int64_t slot = V2SceneGrid::slot(time, rate);
            // The double modulo keeps negative slots in [0, frames): slot -1 with 90 frames gives
            // ((-1 % 90) + 90) % 90 = 89.
            return ((slot % frames) + frames) % frames;
        }
        const double local = motion::frac(time / span) * span;
        // local lies in [0, span). The clamp keeps a slot that rounds up to the closing frame
        // inside the table. For a span of 2.5 at rate 15 there are 38 frames, and time 7.6 gives
        // local 0.1.
        return std::clamp<std::int64_t>(V2SceneGrid::slot(local, rate), 0, frames - 1);
    }

    void operator()(double time, bool forced) {
        const std::int64_t i = frameOf(time);
        // The writer only writes when the table entry changes, so at half the grid rate every
        // second tick costs one comparison.
        if (!forced && lastIndex == i) return;
        lastIndex = i;
        const V2Motion::FireflyPose p = motion->fireflyPose(node, index, static_cast<double>(i) / rate);
        V2Set::setPosition(*layer, {p.x - origin.x, p.y - origin.y}, V2LayerClass::firefly);
        V2Set::setOpacity(*layer, static_cast<float>(p.alpha), V2LayerClass::firefly);
    }
};

// Keeps the rain model alive for the layers that draw it. Runners and beads have separate gates,
// and the bead update is skipped entirely when beads are drawn on the GPU.
struct RainWriter {
    std::shared_ptr<const V2RainGlass> model;  // the layers draw it
    V2SimulationServices::RainLayers layers;
    V2CadenceGate runners;
    V2CadenceGate beads;
    bool gpuBeads;

    void operator()(double time, bool forced) {
        if (runners(forced, time)) layers.updateRunners(forced, time);
        if (!gpuBeads && beads(forced, time)) layers.updateBeads(forced, time);
    }
};

// Adds a discrete animation of one key path that repeats forever over duration. It starts at the
// epoch converted into the layer's time, so all tracks added with one epoch stay in phase with the
// scene clock.
void addKeyframes(Layer& layer, const std::string& keyPath, const std::vector<AnimationValue>& values,
                  const std::vector<double>& times, double duration, double epoch) {
    KeyframeAnimation animation = V2DiscreteKeyframes::discreteAnimation(keyPath, values, times, duration);
    animation.duration = duration;
    animation.repeatCount = KeyframeAnimation::forever;
    animation.preferredFrameRateRange = {12, 30, 30};
    animation.beginTime = layer.convertTime(epoch, nullptr);
    layer.addAnimation(std::move(animation), keyPath);
}

}  // namespace

// Places each flipbook in artwork coordinates: u, v and width are fractions of the artwork, and
// the height follows the first image's aspect. On an artwork 1000 wide, a width of 0.2 and a
// 400×300 image give a 200×150 frame.
void V2LayerTree::buildFlipbooks(Build& build) {
    for (const SceneNode& f : build.node.member("flipbooks").arrayValue()) {
        // The tree's refusals leave only flipbooks of frame files.
        const std::vector<ImageRef> images = flipbookImages(f.member("files"), build.scene);
        const Rect a = artwork_;
        const double w = f.number("width", 0) * a.width;
        const double x = a.minX() + f.number("u", 0) * a.width, y = a.minY() + f.number("v", 0) * a.height;
        const double h = w * images[0]->height() / images[0]->width();
        const auto frames = flipbookFrames(images, build.resources, x, y, w, h, build.scale);
        const std::string place = f.member("layer").stringValue();
        // "front" and "midground" choose those containers, and any other value chooses the effects
        // layer.
        Layer& parent = place == "front" ? *frontContainer_ : place == "midground" ? *midground_ : *effects_;

        FlipbookWriter writer{{}, f, loop_, !f.member("keys").isNull(), V2Particles::flipbookSequence(f),
                              frameContentsList(frames), nullptr, nullptr,
                              static_cast<float>(f.number("alpha", 1)), {-1, -1, -1}};
        // A second layer is made for crossfading and for keyed flipbooks; the writer writes to it
        // only when it exists.
        const int n = f.boolean("crossfade", false) || f.hasKey("keys") ? 2 : 1;
        for (int k = 0; k < n; ++k) {
            auto layer = Layer::make();
            layer->setName("flipbook");
            layer->setFrame(frames[0].frame);
            layer->setContentsScale(build.scale);
            // Shows the sequence's first frame until the first tick writes the real one.
            if (const auto first = writer.frame(writer.order[0])) layer->setContents(*first);
            // Starts hidden; the first tick sets the real opacity.
            layer->setOpacity(0);
            parent.addSublayer(layer);
            (k == 0 ? writer.first : writer.second) = layer;
        }
        livingUpdates_ = true;
        // Without a grid the writer ticks at 30; the rate12 diagnostic halves the grid rate for
        // flipbooks.
        const double rate = gridFPS_ == 0                                ? 30
                            : V2Diagnostics::rate12().contains("flipbook") ? gridFPS_ * 0.5
                                                                           : gridFPS_;
        writer.gate = makeCadenceGate(rate, false);
        gridUpdates_.push_back(std::move(writer));
    }
}

// Sends each atmosphere entry to its builder by kind. Branch order matters: without a grid, SMOKE
// and the particle kinds fall through to the keyframed V2Particles::animations branch, and
// fireflies that reach the chain always end in buildFireflies.
void V2LayerTree::buildAtmosphere(Build& build) {
    const auto& entries = build.node.member("atmosphere").arrayValue();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const SceneNode& e = entries[i];
        const std::string kind = e.member("kind").stringValue();
        const bool firefly = kind == "FIREFLY";
        if (firefly && !build.tuning.fireflies) continue;
        // Non-flying fireflies on version-2 scenes go to a zone service instead of layers. The
        // negated test also treats a NaN flight as not flying.
        if (firefly && build.v2 && build.metalFireflyZones && !(e.number("flight", 0) > 0)) {
            const double count = std::trunc(e.number("count", 0));
            if (!(count > 0)) continue;
            V2ZoneServices::ZoneRequest request;
            request.motion = &motion_;
            request.still = build.still;
            request.flowURL = build.flowURL;
            request.resources = build.resources;
            request.fireflyNode = &e;
            // The entry index keeps each zone's id unique within the scene.
            request.id = "fireflies-" + std::to_string(i);
            request.scale = build.scale;
            if (const V2ZoneRef zone = services_.make(request)) {
                zones_.push_back(zone);
                frontContainer_->addSublayer(zone->layer);
                // Counts fireflies only when the zone service returned a zone; the entry is
                // skipped either way.
                metalFireflies_ += static_cast<int>(count);
            }
            continue;
        }
        Layer& parent = e.boolean("behindSprites", false) ? *effects_ : *frontContainer_;
        if (kind == "SMOKE" && gridFPS_ > 0) {
            buildSmoke(build, e, parent);
        } else if (kind == "LEAF") {
            buildLeaves(build, e, parent);
        } else if (V2Particles::isParticleKind(kind) && gridFPS_ > 0) {
            auto update = V2Particles::livingLayers(e, motion_, parent, build.resources, build.scale);
            livingUpdates_ = true;
            gridUpdates_.push_back(ParticleWriter{makeCadenceGate(gridFPS_, false), std::move(update)});
            particleLayers_ += wholeCount(e, "count", 0);
        } else if (!firefly) {
            V2Particles::animations(e, motion_, parent, epoch_, build.scale);
        } else {
            buildFireflies(build, e, parent);
        }
    }
}

// Called only with a grid. All puffs share one radial-gradient image, and each puff draws four
// numbers from the seeded sequence, at k, k+1, k+2 and k+3, for phase, wobble, size and sideways
// offset.
void V2LayerTree::buildSmoke(Build& build, const SceneNode& e, Layer& parent) {
    const Rect region = motion_.regionRect(e.member("region"));
    const int n = wholeCount(e, "count", 0);
    const auto seed = static_cast<std::int64_t>(std::trunc(e.number("seed", 1)));
    const std::vector<double> r = V2Motion::randomSequence(seed, 4 * n);
    const double period = loop_ / e.number("cyclesPerLoop", 1);
    const double rho = e.number("sizeDp", 0) * motion_.pointsPerDp();
    const double scale = build.scale;
    // Pixel side of the puff image, at least 4. With rho 10 and scale 2 it is ceil(2 × 22) = 44
    // pixels, which gives a 22-point layer.
    const int side = static_cast<int>(std::max(4.0, std::ceil(scale * (2 * rho + 2))));
    const double packed = e.number("color", 0);
    const ImageRef puff = V2Particles::image(side, side, scale, [&](BitmapContext& context) {
        context.drawRadialGradient({{0, V2Particles::color(packed, 0.55, 0)},
                                    {0.45, V2Particles::color(packed, 0.18, 0)},
                                    {1, V2Particles::color(packed, 0, 0)}},
                                   {0, 0}, 0, {0, 0}, rho);
    });
    // A failed image render aborts the whole build with an export error.
    if (!puff) throw MotionError::exportFailed();
    const double drift = e.number("driftFraction", 0.25) * region.width;
    const double rise = e.number("riseFraction", 1) * region.height;
    const double alpha = e.number("alpha", 0.3);
    for (int j = 0; j < n; ++j) {
        const std::size_t k = 4 * static_cast<std::size_t>(j);
        auto layer = Layer::make();
        layer->setName("smoke");
        layer->setContents(puff);
        layer->setContentsScale(scale);
        layer->setBounds({0, 0, side / scale, side / scale});
        parent.addSublayer(layer);
        gridUpdates_.push_back(SmokeWriter{.gate = makeCadenceGate(gridFPS_, true),
                                           .period = period,
                                           .phase = r[k],
                                           .wobble = r[k + 1],
                                           .region = region,
                                           .offset = r[k + 3] - 0.5,
                                           .drift = drift,
                                           .rise = rise,
                                           .size = 0.8 + 0.5 * r[k + 2],
                                           .alpha = alpha,
                                           .layer = layer});
    }
    particleLayers_ += n;
}

// Leaves are drawn in a container that clips to the region. Without a grid they get baked keyframe
// tracks instead of a per-tick writer.
void V2LayerTree::buildLeaves(Build& build, const SceneNode& e, Layer& parent) {
    // Leaves come with version-2 scenes only, whose reader has checked the sheet and its cells.
    const ImageRef sheet = sceneImage(build.scene, e.member("sheet").stringValue());
    const Rect region = motion_.regionRect(e.member("region"));
    auto container = Layer::make();
    container->setFrame(region);
    container->setMasksToBounds(true);
    parent.addSublayer(container);

    const double period = build.scene.period();
    auto model = std::make_shared<const LeafModel>(e, region, artwork_, motion_.pointsPerDp(), loop_, period);
    // An unusable model leaves the empty container in place and adds no layers or writer.
    if (!model->usable()) return;
    std::vector<Rect> rects;
    for (const LeafModel::Cell& cell : model->cells) rects.push_back(cell.rect);
    std::vector<ImageRef> cells = sheetCellImages(rects, build.resources, e, sheet);
    std::vector<LayerRef> layers = makeLeafLayers(0, model->count, *container, build.scale);
    particleLayers_ += model->count;
    const Point origin{region.minX(), region.minY()};

    if (gridFPS_ > 0) {
        livingUpdates_ = true;
        const std::size_t n = layers.size();
        gridUpdates_.push_back(LeafWriter{makeCadenceGate(gridFPS_, false), model, std::move(layers),
                                          std::move(cells), origin, V2Diagnostics::particlePrecompute(),
                                          std::vector<std::optional<LeafWriter::Held>>(n)});
        return;
    }
    // Without a grid the leaves are baked over the whole period: these tracks carry no effect
    // group, so no diagnostic variant freezes them.
    const std::vector<double> times = V2DiscreteKeyframes::sampleTimes(period, 12);
    for (std::size_t k = 0; k < layers.size(); ++k) {
        Layer& layer = *layers[k];
        const std::vector<LeafPose> poses = particlePoseTrack(times, *model, static_cast<int>(k));
        // Sets the first sampled pose directly as the layer's own state, under the animations.
        applyLeafPose(layer, poses.front(), cells, origin);
        addKeyframes(layer, "position", particlePositionTrack(poses, region), times, period, epoch_);
        addKeyframes(layer, "opacity", particleOpacityTrack(poses), times, period, epoch_);
        addKeyframes(layer, "transform", particleTransformTrack(poses), times, period, epoch_);
        addKeyframes(layer, "bounds", particleBoundsTrack(poses), times, period, epoch_);
        addKeyframes(layer, "contents", particleContentsTrack(poses, cells), times, period, epoch_);
    }
}

// Samples the firefly's span at 12 per second; buildFireflies uses the same times for its
// keyframed tracks.
std::vector<double> V2LayerTree::keyframedFireflyTimes(const SceneNode& firefly, double loop, double period) {
    return V2DiscreteKeyframes::sampleTimes(fireflySpan(firefly, loop, period), 12);
}

// Each firefly gets a glow sized from its radius at time 0, then one of three drivers: a per-slot
// flying writer, a wandering writer reading a pose table at half the grid rate, or discrete
// keyframe tracks over its span.
void V2LayerTree::buildFireflies(Build& build, const SceneNode& e, Layer& parent) {
    const Rect region = motion_.regionRect(e.member("region"));
    auto container = Layer::make();
    container->setFrame(region);
    container->setMasksToBounds(true);
    parent.addSublayer(container);

    const int count = wholeCount(e, "count", 0);
    const bool flies = e.number("flight", 0) > 0;
    const bool grid = gridFPS_ > 0;
    const double span = fireflySpan(e, loop_, build.scene.period());
    if (flies) {
        // Flying fireflies are counted whether or not a grid exists.
        flyingFireflies_ += count;
        if (grid) livingUpdates_ = true;
    }
    const double rate = grid ? gridFPS_ * 0.5 : 12;
    const Point origin{region.minX(), region.minY()};
    // The keyframed fireflies' times; their count is checked against the track cap first.
    const std::vector<double> times =
        grid ? std::vector<double>{} : keyframedFireflyTimes(e, loop_, build.scene.period());
    // The span is a whole number of frames when span × rate lies within 1e-9 of an integer. Span 4
    // at rate 15 gives 60 whole frames; span 2.5 gives 37.5, so 38 frames, not whole.
    const bool wholeFrames = std::abs(span * rate - std::round(span * rate)) < 1e-9;
    const double frames = wholeFrames ? std::round(span * rate) : std::ceil(span * rate);
    // The negated range test also rejects NaN. Only wandering fireflies on a grid read the frame
    // count.
    if (grid && !flies && !(frames >= 1 && frames <= double(V2DiscreteKeyframes::maxSamples)))
        throw MotionError::invalid();
    const double color = e.number("color", 0);
    for (int j = 0; j < count; ++j) {
        const double rho = motion_.fireflyPose(e, j, 0).radius;
        const double g = 3.6 * rho, k = 0.3 * rho;
        // Pixel side of the glow image, at least 2. With radius 2 and scale 2, g is 7.2 and the
        // side is ceil(2 × 16.4) = 33 pixels.
        const int p = static_cast<int>(std::max(2.0, std::ceil(build.scale * (2 * g + 2))));
        // The key holds every input of the glow, so fireflies with equal color, sizes and scale
        // can share one cached image.
        const std::string key = "firefly:" + numberText(color) + ":" + numberText(g) + ":" + numberText(k) + ":" +
                                std::to_string(p) + ":" + numberText(build.scale);
        auto layer = Layer::make();
        layer->setName("firefly");
        layer->setContents(V2StaticSurface::glowImage(build.resources, key, p, e, build.scale, g, k));
        layer->setContentsScale(build.scale);
        layer->setBounds({0, 0, p / build.scale, p / build.scale});
        container->addSublayer(layer);
        if (grid && flies) {
            std::optional<V2Motion::FireflyFlight> flight;
            if (V2Diagnostics::particlePrecompute()) flight = motion_.fireflyFlight(e, j);
            gridUpdates_.push_back(FlyingFireflyWriter{flight, build.motion, e, j, layer, origin, gridFPS_, {}});
        } else if (grid) {
            const auto whole = static_cast<std::int64_t>(frames);
            gridUpdates_.push_back(
                WanderingFireflyWriter{build.motion, e, j, layer, origin, rate, span, whole, wholeFrames, {}});
        } else {
            const auto poses = fireflyPoseTrack(times, motion_, e, j);
            // Discrete tracks over the span, so the keyframed firefly jumps between sampled poses
            // just as the grid writers do.
            attach(*layer, "position", fireflyPositionTrack(poses, region), span, false, CalculationMode::discrete,
                   &times, 0);
            attach(*layer, "opacity", fireflyOpacityTrack(poses), span, false, CalculationMode::discrete, &times, 0);
        }
    }
}

// Builds layers for each rain model. With the rainMetal diagnostic and a grid, beads go to one GPU
// zone per pane instead of the rain layers.
void V2LayerTree::buildRainGlass(Build& build) {
    if (!build.rainEnabled) return;
    const double dp = motion_.pointsPerDp(), s = build.scale;
    for (V2RainGlass& glass : V2RainGlass::models(build.scene)) {
        auto model = std::make_shared<const V2RainGlass>(std::move(glass));
        const bool gpuBeads = V2Diagnostics::rainMetal() && gridFPS_ > 0;
        std::shared_ptr<V2ImageCache> cache;
        // The image cache key holds the scene id, seed, dp and scale, so a change to any of them
        // gives a separate cache.
        if (build.resources)
            cache = build.resources->imageCache("rain:" + build.scene.manifest().id + ":" +
                                                std::to_string(model->seed) + ":" + numberText(dp) + ":" +
                                                numberText(s));
        V2SimulationServices::RainLayers layers =
            simulations_.rainLayers({model, effects_, cache, !gpuBeads, artwork_, dp, s});
        if (gpuBeads) {
            for (std::size_t k = 0; k < layers.containers.size(); ++k) {
                const LayerRef& pane = layers.containers[k];
                V2ZoneServices::RainRequest request{model.get(), static_cast<int>(k), build.scene.manifest().id,
                                                    build.resources, artwork_, dp, s, root_->bounds()};
                const V2ZoneRef zone = services_.initRain(request);
                // A pane whose zone cannot be made goes without GPU beads, and the loop continues
                // with the rest.
                if (!zone) continue;
                zone->layer->setName("rainBead");
                const Rect f = zone->layer->frame(), p = pane->frame();
                // The zone's frame is given in the same space as the pane's, so subtracting the
                // pane's origin places it within the pane.
                zone->layer->setFrame({f.x - p.x, f.y - p.y, f.width, f.height});
                // Beneath the pane's runner trails; a pane holding fewer layers gets it on top.
                const std::size_t slots = k < model->runnersByPane.size() ? model->runnersByPane[k].size() : 0;
                // Inserts at 16 per runner of the pane: 3 runners put the beads at index 48.
                pane->insertSublayer(zone->layer, 16 * slots);
                zones_.push_back(zone);
            }
        }
        livingUpdates_ = true;
        // Runners tick at the grid rate and beads at half of it; without a grid they tick at 30
        // and 15.
        gridUpdates_.push_back(RainWriter{model, std::move(layers), makeCadenceGate(gridFPS_ > 0 ? gridFPS_ : 30, false),
                                          makeCadenceGate(gridFPS_ > 0 ? gridFPS_ * 0.5 : 15, false), gpuBeads});
    }
}

}  // namespace zorvik
