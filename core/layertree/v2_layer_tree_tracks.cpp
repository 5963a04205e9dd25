// Keyframe tracks: each builder turns sampled loop-closed motion into the values of one
// animatable property, and attachDiscreteAnimation hands the track to the compositor, which
// then plays it with no main-thread work.

#include <cmath>
#include <numbers>

#include "core/layertree/motion_curves.h"
#include "core/layertree/v2_discrete_keyframes.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/package/motion_error.h"

namespace zorvik {

// Builds one looping keyframe animation and adds it to the layer under keyPath. With sampleTimes,
// V2DiscreteKeyframes places the values at those times. Without them, the values are spread evenly
// over the duration in the given mode. In both cases the animation repeats forever from epoch,
// converted to the layer's time.
void V2LayerTree::attachDiscreteAnimation(Layer& layer, const std::string& keyPath,
                                          const std::vector<AnimationValue>& values, double duration,
                                          bool useSceneLoop, CalculationMode mode,
                                          const std::vector<double>* sampleTimes, double timeOffset, double epoch,
                                          const V2Motion& motion, const std::string& variant,
                                          const std::string& effectGroup) {
    // A track longer than an hour at 12 values a second is no wallpaper effect but a runaway.
    if (values.size() > maxTrackValues) throw MotionError::invalid();
    // With useSceneLoop the duration argument is ignored, and the track lasts exactly one scene
    // loop.
    const double d = useSceneLoop ? motion.loopSeconds() : duration;
    KeyframeAnimation animation;
    if (sampleTimes) {
        animation = V2DiscreteKeyframes::discreteAnimation(keyPath, values, *sampleTimes, d);
    } else {
        animation.keyPath = keyPath;
        animation.values = values;
        animation.calculationMode = mode;
        const std::size_t n = values.size();
        // Even key times: n = 5 gives 0, 0.25, 0.5, 0.75 and 1. A single value sits at 0, and no
        // values give no key times.
        for (std::size_t i = 0; i < n; ++i)
            animation.keyTimes.push_back(n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0);
    }
    animation.duration = d;
    animation.repeatCount = KeyframeAnimation::forever;
    animation.preferredFrameRateRange = {12, 30, 30};
    animation.beginTime = layer.convertTime(epoch, nullptr);
    animation.timeOffset = timeOffset;
    // A variant starting with "ca-" freezes every track outside its own group. For example,
    // variant "ca-ripples" sets speed 0 on a track of group "fish" but leaves a "ripples" track
    // playing. Any other variant leaves every speed as it is.
    if (variant.rfind("ca-", 0) == 0 && variant != "ca-" + effectGroup) animation.speed = 0;
    // The group tag stays on the animation, so a track can be matched to its effect group after it
    // is attached.
    animation.setValue("effectGroup", effectGroup);
    layer.addAnimation(std::move(animation), keyPath);
}

void V2LayerTree::attach(Layer& layer, const std::string& keyPath, const std::vector<AnimationValue>& values,
                         double duration, bool useSceneLoop, CalculationMode mode,
                         const std::vector<double>* sampleTimes, double timeOffset) {
    // Tracks attached here all share the tree's epoch_, motion, variant and group. Only the
    // per-track arguments differ.
    attachDiscreteAnimation(layer, keyPath, values, duration, useSceneLoop, mode, sampleTimes, timeOffset, epoch_,
                            motion_, variant_, effectGroup_);
}

// Gives k / 120 for each k from `from` through `through`. For example, 0 through 120 gives 121
// fractions from 0 to 1, both ends included. It is empty when from > through.
std::vector<double> V2LayerTree::unitFractions(int from, int through) {
    std::vector<double> fractions;
    for (int k = from; k <= through; ++k) fractions.push_back(k / 120.0);
    return fractions;
}

// Reads "loopSeconds" straight from the scene node, 12 when absent, rather than from
// motion.loopSeconds(). With a 12 s loop, k = 60 gives 6 s.
std::vector<double> V2LayerTree::loopTimes120(int from, int through, const V2Motion& motion) {
    const double loop = motion.facts().scene.number("loopSeconds", 12);
    std::vector<double> times;
    for (int k = from; k <= through; ++k) times.push_back(k * loop / 120);
    return times;
}

// One lid band per time, as fractions of the blink's "closedPatch" height. The eye rect and patch
// rect are placed once, and only the closure changes with t.
std::vector<std::pair<double, double>> V2LayerTree::blinkLidTrack(const std::vector<double>& times,
                                                                  const V2Motion& motion, const SceneNode& blink,
                                                                  const SceneNode& eye) {
    const Rect e = motion.regionRect(eye), p = motion.regionRect(blink.member("closedPatch"));
    std::vector<std::pair<double, double>> pairs;
    pairs.reserve(times.size());
    for (const double t : times) pairs.push_back(V2Motion::lidBand(e, p, motion.blinkClosure(blink, t)));
    return pairs;
}

// Splits the lid pairs: each start point sits at x 0.5, and its y is the pair's first value.
// gradientEndPoints takes the second value the same way.
std::vector<AnimationValue> V2LayerTree::gradientStartPoints(const std::vector<std::pair<double, double>>& pairs) {
    std::vector<AnimationValue> values;
    values.reserve(pairs.size());
    for (const auto& pair : pairs) values.emplace_back(Point{0.5, pair.first});
    return values;
}

std::vector<AnimationValue> V2LayerTree::gradientEndPoints(const std::vector<std::pair<double, double>>& pairs) {
    std::vector<AnimationValue> values;
    values.reserve(pairs.size());
    for (const auto& pair : pairs) values.emplace_back(Point{0.5, pair.second});
    return values;
}

std::vector<AnimationValue> V2LayerTree::blinkOpacityTrack(const std::vector<double>& times, const V2Motion& motion,
                                                           const SceneNode& blink) {
    std::vector<AnimationValue> values;
    values.reserve(times.size());
    // The lid layer shows at full opacity only while the closure is above 0.005. An eye that is
    // all but open hides it entirely.
    for (const double t : times) values.emplace_back(motion.blinkClosure(blink, t) > 0.005 ? 1.0 : 0.0);
    return values;
}

// x glides across the width of a, centred on fraction u. It runs from u − glide/2 at f = 0 to u +
// glide/2 at f = 1, while y stays at fraction v. For example, u 0.5 and glide 0.2 go from 0.4 to
// 0.6 of the width.
std::vector<AnimationValue> V2LayerTree::foamPositionTrack(const std::vector<double>& fractions, Rect a,
                                                           const SceneNode& foam, double u, double v) {
    const double glide = foam.number("glide", 0);
    std::vector<AnimationValue> values;
    for (const double f : fractions)
        values.emplace_back(Point{a.minX() + a.width * (u + (f - 0.5) * glide), a.minY() + v * a.height});
    return values;
}

std::vector<AnimationValue> V2LayerTree::foamOpacityTrack(const std::vector<double>& fractions, const SceneNode& foam,
                                                          bool core, double fade, double depth) {
    const double alpha = foam.number("alpha", 0);
    std::vector<AnimationValue> values;
    for (const double f : fractions) {
        // A sin² envelope is 0 at both ends and peaks at f = 0.5. Example: with fade 1, alpha 0.5,
        // core and depth 1, the peak is 1 × 1 × 0.5 = 0.5. A non-core layer gets 0.3 of that, and
        // depth 0 gives 0.6 of it. An envelope of 0.01 or less is 0.
        const double s = std::sin(std::numbers::pi * f);
        const double e = fade * s * s * alpha;
        values.emplace_back(e > 0.01 ? (core ? 1 : 0.3) * (0.6 + 0.4 * depth) * e : 0.0);
    }
    return values;
}

// An ellipse centred on the origin, 2·radius wide and 2·radius·flatten high, so the layer's
// position sets the ring's centre.
ShapePathRef V2LayerTree::ringPath(double radius, double flatten) {
    return std::make_shared<const ShapePath>(
        ShapePath::ellipse({-radius, -radius * flatten, 2 * radius, 2 * radius * flatten}));
}

std::vector<AnimationValue> V2LayerTree::ringPathTrack(const std::vector<double>& fractions, const SceneNode& ring,
                                                       Rect a) {
    const double radius = ring.number("radius", 0), k = ring.number("flatten", 0.3);
    std::vector<AnimationValue> values;
    // The radius grows from 8 % of radius × a.width at f = 0 to all of it at f = 1. Flatten
    // defaults to 0.3.
    for (const double f : fractions) values.emplace_back(ringPath((0.92 * f + 0.08) * radius * a.width, k));
    return values;
}

std::vector<AnimationValue> V2LayerTree::ringLineWidthTrack(const std::vector<double>& fractions,
                                                            const V2Motion& motion, const SceneNode& ring) {
    const double width = motion.pointsPerDp() * ring.number("widthDp", 1.5);
    std::vector<AnimationValue> values;
    // The stroke thins as the ring grows, from 1.2 × width at f = 0 to 0.7 × width at f = 1.
    for (const double f : fractions) values.emplace_back((1.2 - 0.5 * f) * width);
    return values;
}

// sin²(π·phase)·alpha, snapped to 0 at or below 0.004. For example, phase 0.5 with alpha 0.1 gives
// 0.1, and phase 0 gives 0.
double V2LayerTree::ringOpacity(double phase, double alpha) {
    const double s = std::sin(std::numbers::pi * phase);
    const double a = s * s * alpha;
    return a > 0.004 ? a : 0;
}

std::vector<AnimationValue> V2LayerTree::ringOpacityTrack(const std::vector<double>& fractions,
                                                          const SceneNode& ring) {
    const double alpha = ring.number("alpha", 0.1);
    std::vector<AnimationValue> values;
    for (const double f : fractions) values.emplace_back(ringOpacity(f, alpha));
    return values;
}

std::vector<AnimationValue> V2LayerTree::lightOpacityTrack(const std::vector<double>& times, bool warm,
                                                           const V2Motion& motion) {
    std::vector<AnimationValue> values;
    values.reserve(times.size());
    for (const double t : times) {
        const V2Motion::LightAmounts light = motion.lightAmounts(t);
        // One signed light wave feeds two layers. Each takes only its own half, so the warm and
        // cool layers are never lit at once.
        values.emplace_back(warm ? light.warm : light.cool);
    }
    return values;
}

// Adds the ring to each zone that is a water surface. Any other zone is skipped.
void V2LayerTree::appendRing(const V2WaterSurface::Ring& ring, const std::vector<V2ZoneRef>& zones) {
    for (const V2ZoneRef& zone : zones)
        if (V2WaterSurface* water = V2WaterSurface::of(*zone)) water->addRing(ring);
}

}  // namespace zorvik
