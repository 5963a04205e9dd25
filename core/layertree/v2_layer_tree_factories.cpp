// The image and layer factories and the keyframe tracks of the simulated and sky modules: each a
// pure function of its inputs, so the module set-ups and the tests share one definition.

#include <algorithm>
#include <cmath>

#include "base/number_text.h"
#include "core/layertree/motion_curves.h"
#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_image_contents.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/layertree/v2_layer_tree_build.h"
#include "core/layertree/v2_set.h"
#include "core/package/motion_error.h"
#include "core/simulations/v2_particle_images.h"

namespace zorvik {

// Throws invalid both for an unknown name and for a null entry, so callers never receive a null
// image.
ImageRef sceneImage(const LoadedScene& scene, const std::string& name) {
    const auto found = scene.images().find(name);
    if (found == scene.images().end() || !found->second) throw MotionError::invalid();
    return found->second;
}

// True only when diagnostics guards are on, the write is not forced, and both the value about to
// be set and the layer's current opacity are exactly 0. Callers use it to skip a write to a ring
// that stays invisible.
bool skipFaded(const Layer& layer, double opacity, bool forced) {
    return V2Diagnostics::guards() && !forced && opacity == 0 && layer.opacity() == 0;
}

namespace {

// Maps each pose through `of` and wraps the result as Value inside an AnimationValue, in the same
// order. The track therefore always has exactly one value per pose, matching the sample times the
// poses came from.
template <class Value, class Pose, class Of>
std::vector<AnimationValue> track(const std::vector<Pose>& poses, Of of) {
    std::vector<AnimationValue> values;
    values.reserve(poses.size());
    for (const Pose& pose : poses) values.emplace_back(Value(of(pose)));
    return values;
}

}  // namespace

std::vector<ImageRef> V2LayerTree::flipbookImages(const SceneNode& files, const LoadedScene& scene) {
    std::vector<ImageRef> images;
    for (const SceneNode& file : files.arrayValue())
        images.push_back(sceneImage(scene, file.isString() ? file.stringValue() : std::string()));
    return images;
}

std::vector<ImageRef> V2LayerTree::swimmerImages(const std::vector<std::string>& files, const LoadedScene& scene) {
    std::vector<ImageRef> images;
    // Images keep the order of files; the first name that sceneImage rejects throws, and nothing
    // is returned.
    for (const std::string& file : files) images.push_back(sceneImage(scene, file));
    return images;
}

std::vector<V2FrameContentsFrame> V2LayerTree::flipbookFrames(const std::vector<ImageRef>& images,
                                                              V2SceneResources* resources, double x, double y,
                                                              double width, double height, double scale) {
    std::vector<V2FrameContentsFrame> frames;
    // Every image is framed with the same rectangle and scale, so the frames differ only in their
    // image.
    for (const ImageRef& image : images)
        frames.push_back(V2FrameContents::frameContents(image, resources, {x, y, width, height}, scale));
    return frames;
}

std::vector<LayerContents> V2LayerTree::frameContentsList(const std::vector<V2FrameContentsFrame>& frames) {
    std::vector<LayerContents> contents;
    // Keeps only each frame's contents in order, so entry i here matches entry i of
    // flipbookFrames.
    for (const V2FrameContentsFrame& frame : frames) contents.push_back(frame.contents);
    return contents;
}

// Used to build cache keys, so two cells share a key exactly when numberText renders all four of
// their values the same.
std::string V2LayerTree::rectText(const Rect& r) {
    return "(" + numberText(r.x) + ", " + numberText(r.y) + ", " + numberText(r.width) + ", " +
           numberText(r.height) + ")";
}

std::vector<ImageRef> V2LayerTree::sheetCellImages(const std::vector<Rect>& cells, V2SceneResources* resources,
                                                   const SceneNode& node, const ImageRef& sheet) {
    std::vector<ImageRef> images;
    // The key names the sheet and the cell rectangle, so different cells of one sheet get
    // different keys. The lambda that cuts the cell from the sheet is passed alongside the key.
    const std::string prefix = "leaf:" + node.member("sheet").stringValue() + ":";
    for (const Rect& cell : cells) {
        ImageRef image = V2SceneResources::image(resources, prefix + rectText(cell),
                                                 [&] { return V2Particles::cellImage(sheet, cell); });
        // A null result fails the whole export instead of leaving a gap in the cell list.
        if (!image) throw MotionError::exportFailed();
        images.push_back(std::move(image));
    }
    return images;
}

// Creates to − from leaf layers, each fully transparent until a pose or a track sets its opacity,
// and appends them to container in order. When from ≥ to, no layers are made.
std::vector<LayerRef> V2LayerTree::makeLeafLayers(int from, int to, Layer& container, double scale) {
    std::vector<LayerRef> layers;
    for (int i = from; i < to; ++i) {
        auto layer = Layer::make();
        layer->setName("leaf");
        layer->setContentsScale(scale);
        layer->setOpacity(0);
        container.addSublayer(layer);
        layers.push_back(std::move(layer));
    }
    return layers;
}

// ---- Fireflies ----

std::vector<V2Motion::FireflyPose> V2LayerTree::fireflyPoseTrack(const std::vector<double>& times,
                                                                 const V2Motion& motion, const SceneNode& node,
                                                                 int index) {
    // One pose per sample time, in order, all for the same firefly index.
    std::vector<V2Motion::FireflyPose> poses;
    poses.reserve(times.size());
    for (const double t : times) poses.push_back(motion.fireflyPose(node, index, t));
    return poses;
}

std::vector<AnimationValue> V2LayerTree::fireflyPositionTrack(const std::vector<V2Motion::FireflyPose>& poses,
                                                              const Rect& origin) {
    return track<Point>(poses, [&](const V2Motion::FireflyPose& p) {
        // Positions are made relative to the origin's minimum corner: a pose at (120, 80) with the
        // origin at (100, 50) becomes (20, 30).
        return Point{p.x - origin.minX(), p.y - origin.minY()};
    });
}

std::vector<AnimationValue> V2LayerTree::fireflyOpacityTrack(const std::vector<V2Motion::FireflyPose>& poses) {
    return track<double>(poses, [](const V2Motion::FireflyPose& p) { return p.alpha; });
}

// ---- Leaves ----

std::vector<V2LayerTree::LeafPose> V2LayerTree::particlePoseTrack(const std::vector<double>& times,
                                                                  const V2Particles::LeafModel& model, int index) {
    std::vector<LeafPose> poses;
    poses.reserve(times.size());
    for (const double t : times) {
        // Each sample is split into its cycle and the progress within it, and that cycle's life is
        // looked up per sample. A track that crosses a cycle boundary therefore switches to the
        // next life's values.
        const auto [cycle, progress] = model.cycle(index, t);
        poses.push_back(model.pose(index, cycle, model.lifeOf(index, cycle), progress));
    }
    return poses;
}

std::vector<AnimationValue> V2LayerTree::particlePositionTrack(const std::vector<LeafPose>& poses,
                                                               const Rect& origin) {
    return track<Point>(poses, [&](const LeafPose& p) {
        // Same offset as the firefly track: the position is taken relative to the origin's minimum
        // corner.
        return Point{p.position.x - origin.minX(), p.position.y - origin.minY()};
    });
}

std::vector<AnimationValue> V2LayerTree::particleOpacityTrack(const std::vector<LeafPose>& poses) {
    return track<double>(poses, [](const LeafPose& p) { return p.alpha; });
}

Transform3D V2LayerTree::leafTransform(const LeafPose& pose) {
    // Combines a rotation by the pose angle with separate x and y scales, while z scale stays 1.
    return Transform3D::rotation(pose.angle).scaled(pose.scaleX, pose.scaleY, 1);
}

std::vector<AnimationValue> V2LayerTree::particleTransformTrack(const std::vector<LeafPose>& poses) {
    return track<Transform3D>(poses, [](const LeafPose& p) { return leafTransform(p); });
}

std::vector<AnimationValue> V2LayerTree::particleBoundsTrack(const std::vector<LeafPose>& poses) {
    // The bounds always start at (0, 0); only the width and height change from sample to sample.
    return track<Rect>(poses, [](const LeafPose& p) { return Rect{0, 0, p.width, p.height}; });
}

std::vector<AnimationValue> V2LayerTree::particleContentsTrack(const std::vector<LeafPose>& poses,
                                                               const std::vector<ImageRef>& images) {
    return track<LayerContents>(poses, [&](const LeafPose& p) {
        // A negative or out-of-range cell gives empty contents for that sample instead of
        // throwing, so the track length still equals the pose count.
        return p.cell >= 0 && static_cast<std::size_t>(p.cell) < images.size() ? LayerContents(images[p.cell])
                                                                                : LayerContents();
    });
}

// Writes one pose straight to a layer through V2Set, tagged as leaf, using the same values the
// tracks above hold for that sample. The one difference is that an out-of-range cell leaves the
// current contents in place, where particleContentsTrack would clear them.
void V2LayerTree::applyLeafPose(Layer& layer, const LeafPose& pose, const std::vector<ImageRef>& images,
                                Point origin) {
    if (pose.cell >= 0 && static_cast<std::size_t>(pose.cell) < images.size())
        V2Set::setContents(layer, images[pose.cell], V2LayerClass::leaf);
    V2Set::setBounds(layer, {0, 0, pose.width, pose.height}, V2LayerClass::leaf);
    // Here origin is a Point and is subtracted component by component, like origin.minX and
    // origin.minY in the position track.
    V2Set::setPosition(layer, {pose.position.x - origin.x, pose.position.y - origin.y}, V2LayerClass::leaf);
    V2Set::setOpacity(layer, static_cast<float>(pose.alpha), V2LayerClass::leaf);
    V2Set::setTransform(layer, leafTransform(pose), V2LayerClass::leaf);
}

// ---- Sprites ----

std::vector<V2Motion::Sprite> V2LayerTree::spritePoseTrack(const std::vector<double>& times, const V2Motion& motion,
                                                          const SceneNode& node) {
    std::vector<V2Motion::Sprite> poses;
    poses.reserve(times.size());
    // Samples the sprite once per time, in order.
    for (const double t : times) poses.push_back(motion.sprite(node, t));
    return poses;
}

std::vector<AnimationValue> V2LayerTree::spriteAngleTrack(const std::vector<V2Motion::Sprite>& poses) {
    return track<double>(poses, [](const V2Motion::Sprite& p) { return p.angle; });
}

std::vector<AnimationValue> V2LayerTree::spriteBobTrack(const std::vector<V2Motion::Sprite>& poses, Rect artwork,
                                                        const SceneNode& node) {
    // The bob is added to a base height made of the artwork's minY plus the node's "v" fraction of
    // the artwork height (default 0). Example: artwork y = 100, height 600 and v = 0.5 give a base
    // of 400, so a bob of −6 gives 394.
    const double base = artwork.minY() + node.number("v", 0) * artwork.height;
    return track<double>(poses, [&](const V2Motion::Sprite& p) { return p.bob + base; });
}

std::vector<AnimationValue> V2LayerTree::spriteScaleTrack(const std::vector<V2Motion::Sprite>& poses) {
    // Only the vertical scale is tracked; the sprite's other scale is not animated here.
    return track<double>(poses, [](const V2Motion::Sprite& p) { return p.scaleY; });
}

// ---- Shooting stars ----

std::vector<double> V2LayerTree::meteorProgress(const std::vector<double>& times, const V2Motion& motion,
                                                const SceneNode& node, double duration) {
    // "at" is the meteor's start as a fraction of the loop; it defaults to 0.2.
    const double loop = motion.loopSeconds(), at = node.number("at", 0.2);
    std::vector<double> progress;
    progress.reserve(times.size());
    // Progress is the time since the meteor's start within the loop, in units of its duration.
    // With loop 60, at 0.2 and duration 3, t = 13 gives frac(0.2167 − 0.2) × 60 / 3 = 1 / 3.
    // Values can run up to loop / duration, and meteorBrightness makes every value from 1 upward
    // invisible.
    for (const double t : times) progress.push_back(motion::frac(t / loop - at) * loop / duration);
    return progress;
}

std::vector<AnimationValue> V2LayerTree::linearPointTrack(const std::vector<double>& progress, double x, double dx,
                                                          double y, double dy) {
    // Linear motion from (x, y): progress 0 gives the start point and progress 1 gives the start
    // plus (dx, dy).
    return track<Point>(progress, [&](double p) { return Point{x + dx * p, y + dy * p}; });
}

std::vector<AnimationValue> V2LayerTree::dimmedTrack(const std::vector<double>& values) {
    // Scales each value by 235 / 255, so 1 becomes about 0.922.
    return track<double>(values, [](double v) { return v * 235 / 255; });
}

ShapePath V2LayerTree::meteorSegment(double p, int segment, Point start, Point travel) {
    const double tail = std::min(p, 0.16);
    const double a = p - tail + tail * segment / 12, b = p - tail + tail * (segment + 1) / 12;
    return ShapePath::line({start.x + travel.x * a, start.y + travel.y * a},
                           {start.x + travel.x * b, start.y + travel.y * b});
}

// Multiplies a smoothstep fade-in over the first 0.12 of progress by a fade-out over the last
// 0.28. For example, p = 0.06 gives 0.5 × 1 = 0.5. Any p at or above 1 gives 0, and a negative p
// clamps to 0.
double V2LayerTree::meteorBrightness(double p) {
    const auto smooth = [](double x) {
        x = std::clamp(x, 0.0, 1.0);
        return x * x * (3 - 2 * x);
    };
    return p < 1 ? smooth(p / 0.12) * smooth((1 - p) / 0.28) : 0;
}

std::vector<AnimationValue> V2LayerTree::meteorTrailPathTrack(const std::vector<double>& progress, int segment,
                                                              double x, double dx, double y, double dy) {
    return track<ShapePathRef>(progress, [&](double p) {
        // Each sample gets its own path object holding that segment's line at that progress.
        return std::make_shared<const ShapePath>(meteorSegment(p, segment, {x, y}, {dx, dy}));
    });
}

std::vector<AnimationValue> V2LayerTree::meteorTrailOpacityTrack(const std::vector<double>& values, int segment,
                                                                 bool bright) {
    // The weight grows with the square of the segment index, so the head segment is brightest. The
    // bright segment 11 gets 225 × 144 / 144 / 255 ≈ 0.882, segment 0 gets about 0.0061, and the
    // dim segment 11 gets about 0.106.
    const double weight = (bright ? 225.0 : 27.0) * (segment + 1) * (segment + 1) / 144 / 255;
    return track<double>(values, [&](double v) { return weight * v; });
}

}  // namespace zorvik
