// The track builders at the edge values of their formulas, and blink tracks that sample only
// the frames around their windows yet equal sampling every frame.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "core/layertree/v2_blink_timing.h"
#include "core/layertree/v2_discrete_keyframes.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/package/motion_error.h"
#include "tree_fixture.h"

namespace zorvik {
namespace {

using test::json;
using test::region;

V2Motion motionOf(const json& scene, double loopSeconds = 4) {
    V2Motion::Facts facts;
    facts.scene = SceneNode::decode(scene.dump());
    facts.loopSeconds = loopSeconds;
    facts.period = loopSeconds;
    facts.artwork = {320, 180};
    facts.isV2 = true;
    return V2Motion(facts, {640, 360}, false, V2Tuning());
}

SceneNode node(const json& value) { return SceneNode::decode(value.dump()); }

double number(const AnimationValue& value) { return std::get<double>(value); }
Point point(const AnimationValue& value) { return std::get<Point>(value); }

TEST(TreeTracksTest, BuildersAtTheirEdgeValues) {
    const Rect a{0, 0, 640, 360};
    const V2Motion motion = motionOf({{"loopSeconds", 4}});
    const V2Motion lit = motionOf({{"loopSeconds", 4}, {"light", {{"amount", 0.02}}}});
    // The rows read this as 121 entries ending at 1, so index 60 is the middle of the cycle and
    // index 120 its end.
    const auto fractions = V2LayerTree::unitFractions(0, 120);
    const SceneNode bare = node(json::object());
    const SceneNode foam = node({{"alpha", 0.5}, {"glide", 0.1}});
    // This is points per dp for a 640-point width, about 0.4167. So the bare ring width of 1.5 dp
    // × 1.2 works out to 0.75 points at fraction 0.
    const double dp = 640 / 1536.0;
    struct Row {
        const char* name;
        double actual;
        double expected;
    };
    // Worked thresholds: at index 10 the ring opacity is 0.1 × sin²(π·10/120) ≈ 0.0067, which is
    // above 0.004 and so kept. At index 2 it is 0.1 × sin²(π/60) ≈ 0.00027, which is cut to 0. For
    // foam, u 0.5 with glide 0.1 gives x = 640 × 0.45 = 288, and v 0.25 gives y = 0.25 × 360 = 90.
    const Row rows[] = {
        {"121 fractions", double(fractions.size()), 121},
        {"last fraction", fractions.back(), 1},
        {"loop times default to 12 s", V2LayerTree::loopTimes120(0, 120, motionOf(json::object())).back(), 12},
        {"bare ring: empty ellipse",
         std::get<ShapePathRef>(V2LayerTree::ringPathTrack(fractions, bare, a)[60])->controlBounds().width, 0},
        {"bare ring: width 1.5 dp × 1.2 at 0", number(V2LayerTree::ringLineWidthTrack(fractions, motion, bare)[0]),
         1.2 * 1.5 * dp},
        {"bare ring: width × 0.7 at 1", number(V2LayerTree::ringLineWidthTrack(fractions, motion, bare)[120]),
         0.7 * 1.5 * dp},
        {"bare ring: alpha 0.1 at the middle", number(V2LayerTree::ringOpacityTrack(fractions, bare)[60]), 0.1},
        {"bare ring: clear at 0", number(V2LayerTree::ringOpacityTrack(fractions, bare)[0]), 0},
        {"ring opacity below 0.004 is 0", number(V2LayerTree::ringOpacityTrack(fractions, bare)[2]), 0},
        {"ring opacity above 0.004 stays", number(V2LayerTree::ringOpacityTrack(fractions, bare)[10]),
         0.1 * std::pow(std::sin(std::numbers::pi * 10 / 120), 2)},
        {"flattened ring path height", std::get<ShapePathRef>(V2LayerTree::ringPathTrack(
                                           fractions, node({{"radius", 0.1}, {"flatten", 0.5}}), a)[120])
                                           ->controlBounds()
                                           .height,
         64},
        {"foam clear at 0", number(V2LayerTree::foamOpacityTrack(fractions, foam, true, 1, 1)[0]), 0},
        {"foam clear at 1", number(V2LayerTree::foamOpacityTrack(fractions, foam, true, 1, 1)[120]), 0},
        {"foam core peak", number(V2LayerTree::foamOpacityTrack(fractions, foam, true, 1, 0.5)[60]), 0.8 * 0.5},
        {"foam halo peak", number(V2LayerTree::foamOpacityTrack(fractions, foam, false, 1, 0)[60]), 0.3 * 0.6 * 0.5},
        {"foam faded to 0.01 is clear", number(V2LayerTree::foamOpacityTrack(fractions, foam, true, 0.02, 1)[60]), 0},
        {"foam glides left of u at 0", point(V2LayerTree::foamPositionTrack(fractions, a, foam, 0.5, 0.25)[0]).x,
         640 * (0.5 - 0.05)},
        {"foam rides on v", point(V2LayerTree::foamPositionTrack(fractions, a, foam, 0.5, 0.25)[60]).y, 90},
        {"no light node: warm 0", number(V2LayerTree::lightOpacityTrack({1}, true, motion)[0]), 0},
        {"no light node: cool 0", number(V2LayerTree::lightOpacityTrack({3}, false, motion)[0]), 0},
        {"warm peak", number(V2LayerTree::lightOpacityTrack({1}, true, lit)[0]), 0.02},
        {"no cool at the warm peak", number(V2LayerTree::lightOpacityTrack({1}, false, lit)[0]), 0},
        {"cool peak", number(V2LayerTree::lightOpacityTrack({3}, false, lit)[0]), 0.02},
        {"light below 0.0004 is 0", number(V2LayerTree::lightOpacityTrack({0.01}, true, lit)[0]), 0},
    };
    // One tolerance of 1e-9 covers every row, and the row name goes into the failure message so
    // the failing edge can be told apart.
    for (const Row& row : rows) EXPECT_NEAR(row.actual, row.expected, 1e-9) << row.name;

    // For each pair the start point takes the pair's first number as y and the end point its
    // second, both at x 0.5. The second pair (0.3, 0.4) checks this.
    const std::vector<std::pair<double, double>> pairs{{0.1, 0.2}, {0.3, 0.4}};
    EXPECT_EQ(point(V2LayerTree::gradientStartPoints(pairs)[1]), (Point{0.5, 0.3}));
    EXPECT_EQ(point(V2LayerTree::gradientEndPoints(pairs)[1]), (Point{0.5, 0.4}));
}

// The given duration, begin time and offset pass through unchanged when no sample times are given.
// With times, the duration becomes the scene loop and repeated values are dropped.
TEST(TreeTracksTest, AttachedTracksRepeatOnTheSceneClock) {
    const V2Motion motion = motionOf({{"loopSeconds", 4}});
    auto layer = Layer::make();
    V2LayerTree::attachDiscreteAnimation(*layer, "opacity", {0.0, 1.0}, 2, false, CalculationMode::linear, nullptr,
                                         0.5, 100, motion, "ca-blinks", "other");
    const KeyframeAnimation* a = layer->animation("opacity");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->duration, 2);
    EXPECT_EQ(a->repeatCount, KeyframeAnimation::forever);
    EXPECT_EQ(a->beginTime, 100);
    EXPECT_EQ(a->timeOffset, 0.5);
    EXPECT_EQ(a->speed, 0);  // "ca-blinks" freezes the group "other"
    EXPECT_EQ(a->preferredFrameRateRange, (FrameRateRange{12, 30, 30}));
    EXPECT_EQ(*a->value("effectGroup"), "other");
    EXPECT_EQ(a->keyTimes, (std::vector<double>{0, 1}));

    // The values change only at 2 s and 4 s. Divided by the 4 s loop these give key times 0.5 and
    // 1, with 0 kept as the start.
    const std::vector<double> times{0, 1, 2, 3, 4};
    V2LayerTree::attachDiscreteAnimation(*layer, "position", {Point{}, Point{}, Point{1, 1}, Point{1, 1}, Point{}}, 9,
                                         true, CalculationMode::linear, &times, 0, 0, motion, "full", "blinks");
    const KeyframeAnimation* d = layer->animation("position");
    EXPECT_EQ(d->duration, 4);  // the scene loop, not the given duration
    EXPECT_EQ(d->calculationMode, CalculationMode::discrete);
    EXPECT_EQ(d->keyTimes, (std::vector<double>{0, 0.5, 1}));  // the repeats at 1 s and 3 s are pruned
    EXPECT_EQ(d->speed, 1);

    // One value over the cap makes the call throw MotionError instead of attaching an oversized
    // track.
    const std::vector<AnimationValue> tooMany(V2LayerTree::maxTrackValues + 1, 0.0);
    EXPECT_THROW(V2LayerTree::attachDiscreteAnimation(*layer, "opacity", tooMany, 2, false, CalculationMode::linear,
                                                      nullptr, 0, 0, motion, "full", "other"),
                 MotionError);
}

// Sampling the frames around each blink window gives the very animation that sampling every
// frame and pruning the repeats gives, also for windows that run over the span's end or overlap.
TEST(TreeTracksTest, WindowedBlinkTracksEqualFullSampling) {
    // The three cases cover a double blink placed in the loop, a span-placed blink at 0.995 whose
    // 1.3 s window runs past the end of a two-loop span, and three windows only 0.005 of a loop
    // apart.
    const json blinks[] = {
        {{"closedPatch", region(0.4, 0.3, 0.6, 0.5)}, {"leftEye", region(0.42, 0.38, 0.48, 0.42)},
         {"timesInLoop", {0.1, 0.6}}, {"doubleBlink", true}},
        {{"closedPatch", region(0.4, 0.3, 0.6, 0.5)}, {"leftEye", region(0.42, 0.38, 0.48, 0.42)},
         {"timesInSpan", {0.995, 0.3}}, {"periodLoops", 2}, {"durationSeconds", 1.3}},
        // Windows that overlap.
        {{"closedPatch", region(0.4, 0.3, 0.6, 0.5)}, {"leftEye", region(0.42, 0.38, 0.48, 0.42)},
         {"timesInLoop", {0.3, 0.31, 0.305}}, {"durationSeconds", 1.3}},
    };
    for (const json& b : blinks) {
        // A 30.01 s loop is 900.3 frames at 30 per second, so the span does not end on a whole
        // frame.
        const V2Motion motion = motionOf({{"loopSeconds", 30.01}}, 30.01);
        const SceneNode blink = node(b), eye = blink.member("leftEye");
        const V2BlinkTiming timing = V2BlinkTiming::of(blink, motion.loopSeconds());
        const std::vector<double> full = V2DiscreteKeyframes::sampleTimes(timing.span(), 30);
        const std::vector<double> windowed = timing.trackTimes();
        // Windowed sampling must cost under a quarter of full sampling, or sampling around the
        // windows saves too little.
        EXPECT_LT(windowed.size(), full.size() / 4);
        // Counted without making them: what the tree's refusals weigh against a track's cap.
        EXPECT_EQ(timing.trackTimeCount(), static_cast<std::int64_t>(windowed.size()));
        // Both sample sets go through the same lid and discrete-keyframe steps, so any difference
        // can only come from which times were sampled.
        const auto animation = [&](const std::vector<double>& times) {
            return V2DiscreteKeyframes::discreteAnimation(
                "startPoint", V2LayerTree::gradientStartPoints(V2LayerTree::blinkLidTrack(times, motion, blink, eye)),
                times, timing.span());
        };
        const KeyframeAnimation a = animation(full), w = animation(windowed);
        EXPECT_EQ(a.keyTimes, w.keyTimes);
        EXPECT_EQ(a.values, w.values);
        const auto opacity = [&](const std::vector<double>& times) {
            return V2DiscreteKeyframes::discreteAnimation("opacity", V2LayerTree::blinkOpacityTrack(times, motion, blink),
                                                          times, timing.span());
        };
        // Only the key times are compared for opacity. The equal lid values above already tie the
        // two tracks to the same frames.
        EXPECT_EQ(opacity(full).keyTimes, opacity(windowed).keyTimes);
    }
}

// A blink of a day-long loop: a flag per frame would be 2.6 million; its tracks are tens long.
TEST(TreeTracksTest, DayLongBlinkGetsShortTracks) {
    // Only leftEye and rightEye are named for the lid; the patch region and asset are shared with
    // the pixel tests.
    const json blink = {{"closedPatchRes", "patch.png"}, {"closedPatch", region(0.4, 0.3, 0.6, 0.5)},
                        {"leftEye", region(0.42, 0.38, 0.48, 0.42)}, {"rightEye", region(0.52, 0.38, 0.58, 0.42)},
                        {"timesInLoop", {0.5}}};
    test::Version1Package package({{"loopSeconds", 86400}, {"blinks", {blink}}});
    package.builder.addAsset("patch.png", test::solidPNG(64, 36, 255, 0, 0), 64, 36);
    test::TreeFixture f;
    test::TreeOptions options;
    options.variant = "full";
    const auto tree = f.build(package.load(), options);
    // The first sublayer of the blink container is the window of this single blink, and its mask
    // carries the lid's startPoint track.
    const LayerRef& window = tree->blinkContainer()->sublayers()[0];
    const KeyframeAnimation* lid = window->mask()->animation("startPoint");
    ASSERT_NE(lid, nullptr);
    EXPECT_GT(lid->values.size(), 10u);
    EXPECT_LT(lid->values.size(), 60u);
    // The track spans the whole day-long loop rather than the blink window, so it repeats once per
    // loop.
    EXPECT_EQ(lid->duration, 86400);
    EXPECT_LT(window->animation("opacity")->values.size(), 6u);
    // Mid-blink at 43,200.4 s the whole patch shows.
    const ImageRef frame = f.frameAt(43200.4);
    // 43,200 s is 0.5 of the 86,400 s loop, the one time in timesInLoop, so the red patch asset
    // shows at its centre.
    EXPECT_GT(layertest::pixelAt(*frame, 320, 144).r, 240);
    EXPECT_LT(layertest::pixelAt(*frame, 320, 144).g, 10);

    // A light that changes over a day would need a track of 432,001 steps: refused, not built.
    test::Version1Package lit({{"loopSeconds", 86400}, {"light", {{"amount", 0.02}}}});
    test::TreeFixture g;
    // The refusal happens while building the tree, so no partly built tree is kept in g.
    EXPECT_THROW(g.build(lit.load(), options), MotionError);
}

}  // namespace
}  // namespace zorvik
