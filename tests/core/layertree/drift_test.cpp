#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "core/layertree/v2_discrete_keyframes.h"
#include "core/layertree/v2_drift.h"
#include "core/package/motion_error.h"

namespace zorvik {
namespace {

TEST(V2DiscreteKeyframes, SampleTimesCloseTheLoop) {
    EXPECT_EQ(V2DiscreteKeyframes::sampleTimes(0, 24), std::vector<double>{0});
    EXPECT_EQ(V2DiscreteKeyframes::sampleTimes(2.5, 2), (std::vector<double>{0, 0.5, 1, 1.5, 2, 2.5}));
    const auto twelve = V2DiscreteKeyframes::sampleTimes(12, 24);
    ASSERT_EQ(twelve.size(), 289u);
    EXPECT_DOUBLE_EQ(twelve[287], 287.0 / 24);
    EXPECT_EQ(twelve.back(), 12.0);
    const auto longer = V2DiscreteKeyframes::sampleTimes(12.01, 24);
    ASSERT_EQ(longer.size(), 290u);
    EXPECT_DOUBLE_EQ(longer[288], 12.0);
    EXPECT_EQ(longer.back(), 12.01);
    // An hour at 12 per second is the longest track.
    EXPECT_EQ(V2DiscreteKeyframes::sampleTimes(3600, 12).size(), 43'201u);
}

// Hostile durations and rates are refused before anything is allocated from them.
TEST(V2DiscreteKeyframes, SampleTimesRefuseWhatCannotBeSampled) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<double, double> refused[] = {
        {1e300, 24}, {nan, 24}, {inf, 24}, {-5, 24}, {1e8, 24}, {3600.0001, 12}, {12, 0}, {12, -24}, {12, nan},
        {12, inf}, {0, nan},
    };
    for (const auto& [duration, fps] : refused) {
        SCOPED_TRACE(std::to_string(duration) + " s at " + std::to_string(fps));
        try {
            V2DiscreteKeyframes::sampleTimes(duration, fps);
            ADD_FAILURE() << "sampled";
        } catch (const MotionError& e) {
            EXPECT_EQ(e, MotionError::invalid());
        }
    }
}

TEST(V2Drift, ReadsTheNodeWithDefaults) {
    const V2Drift drift(SceneNode::decode(R"({"displacementPx":4,"period":8,"phase":0.5,
        "vertical":{"displacementPx":2}})"));
    EXPECT_EQ(drift, V2Drift(4, 8, 0.5, 2, 8, 0));  // the vertical sine runs with the horizontal period
    EXPECT_DOUBLE_EQ(drift.offset(2), 4 * std::sin(std::numbers::pi / 2 + 0.5));
    EXPECT_DOUBLE_EQ(drift.verticalOffset(2), 2.0);

    const V2Drift empty(SceneNode::decode(R"({"vertical":"wrong kind"})"));
    EXPECT_EQ(empty, V2Drift());
}

TEST(V2Drifter, RiseOffsetLowersLaterCopies) {
    const SceneNode node = SceneNode::decode(R"({"riseFraction":0.1})");
    EXPECT_DOUBLE_EQ(V2Drifter::riseOffset(node, 0, 0.5, 1000), -50);
    EXPECT_DOUBLE_EQ(V2Drifter::riseOffset(node, 2, 0.5, 1000), 150);
    EXPECT_DOUBLE_EQ(V2Drifter::riseOffset(SceneNode(3.0), 2, 0.5, 1000), 0);
}

TEST(V2Drifter, FadeWindowNeedsExactlyFourNumbers) {
    const SceneNode node = SceneNode::decode(R"({"fadeU":[0, 0.1, 0.9, 1]})");
    EXPECT_DOUBLE_EQ(*V2Drifter::fadeWindow(node, 0), 0);
    EXPECT_DOUBLE_EQ(*V2Drifter::fadeWindow(node, 0.05), 0.5);
    EXPECT_DOUBLE_EQ(*V2Drifter::fadeWindow(node, 0.5), 1);
    EXPECT_DOUBLE_EQ(*V2Drifter::fadeWindow(node, 1), 0);
    EXPECT_DOUBLE_EQ(*V2Drifter::fadeWindow(node, -3), 0);
    // Non-numbers are skipped before counting: five entries with one string still make a window.
    EXPECT_TRUE(V2Drifter::fadeWindow(SceneNode::decode(R"({"fadeU":[0, "x", 0.1, 0.9, 1]})"), 0.5));
    for (const char* json : {R"({"fadeU":[0, 0.1, 0.9]})", R"({"fadeU":[0, 0.1, "x", 1]})", R"({"fadeU":4})", "{}"})
        EXPECT_FALSE(V2Drifter::fadeWindow(SceneNode::decode(json), 0.5)) << json;
    // A zero-width edge (a == b) makes the ratio NaN or infinite; it must not leak into the alpha.
    const auto degenerate = V2Drifter::fadeWindow(SceneNode::decode(R"({"fadeU":[0.2, 0.2, 0.9, 1]})"), 0.2);
    ASSERT_TRUE(degenerate);
    EXPECT_FALSE(std::isnan(*degenerate));
}

TEST(V2Drifter, GlowAlphaWeighsTheFirstFourCyclePositions) {
    EXPECT_EQ(V2Drifter::glowAlpha(SceneNode(), 3, 12), 0);
    const double loop = 10, t = 7;
    const double omega = 2 * std::numbers::pi * t / (loop * 60);
    // [1, "x", 3, 5, 7]: "x" uses up the 0.3 weight; the fifth cycle is ignored.
    const SceneNode glow = SceneNode::decode(R"({"cycles":[1, "x", 3, 5, 7],"phase":0.2,"alpha":0.8})");
    const double sum = 0.45 * std::sin(omega + 0.2) + 0.15 * std::sin(3 * omega + 0.2) + 0.1 * std::sin(5 * omega + 0.2);
    EXPECT_DOUBLE_EQ(V2Drifter::glowAlpha(glow, t, loop), (0.5 + 0.5 * sum) * 0.8);
    // Whole cycles repeat exactly once per span.
    EXPECT_NEAR(V2Drifter::glowAlpha(glow, t + loop * 60, loop), V2Drifter::glowAlpha(glow, t, loop), 1e-12);
    EXPECT_DOUBLE_EQ(V2Drifter::glowAlpha(SceneNode::decode("{}"), 1, 12), 0.25);
}

}  // namespace
}  // namespace zorvik
