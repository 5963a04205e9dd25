// Golden values come from tools/v2_golden_values.py (the "Particles and falling leaves" block), an
// independent implementation of the generators and of the version-2 snow and ember formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "core/simulations/scene_noise.h"
#include "core/simulations/v2_particles.h"
#include "core/simulations/v2_random.h"

namespace zorvik {
namespace {

using V2Particles::Pose;

SceneNode entry(const std::string& json) { return SceneNode::decode(json); }

std::string kindEntry(const std::string& kind, const std::string& extra = "") {
    return R"({"kind":")" + kind + R"(","seed":7,"count":4,"sizeDp":3,"alpha":0.8,"cyclesPerLoop":2)" + extra + "}";
}

const Rect region{10, 20, 300, 200};

void expectSamePose(const Pose& a, const Pose& b, double tolerance, const std::string& what) {
    EXPECT_NEAR(a.position.x, b.position.x, tolerance) << what;
    EXPECT_NEAR(a.position.y, b.position.y, tolerance) << what;
    EXPECT_NEAR(a.alpha, b.alpha, tolerance) << what;
    EXPECT_NEAR(a.angle, b.angle, tolerance) << what;
    EXPECT_NEAR(a.scaleX, b.scaleX, tolerance) << what;
    EXPECT_NEAR(a.scaleY, b.scaleY, tolerance) << what;
    EXPECT_NEAR(a.strokeScale, b.strokeScale, tolerance) << what;
}

TEST(V2Random, JumpedValuesEqualTheWalkedSequence) {
    for (const std::int64_t seed : {std::int64_t{0}, std::int64_t{7}, std::int64_t{4294967295}, std::int64_t{-3}}) {
        const auto all = V2Random::sequence(seed, 5 * 600);
        for (const int index : {0, 1, 37, 599}) {
            std::array<double, 5> mine{};
            V2Random::values(seed, 5 * static_cast<std::uint64_t>(index), mine);
            for (int k = 0; k < 5; ++k) EXPECT_EQ(mine[k], all[5 * index + k]) << seed << " " << index;
        }
    }
}

TEST(V2Random, UncheckedCountsAndSeedsStayInsideTheirDomain) {
    struct Case {
        const char* json;
        int count;
        std::int64_t seed;
    };
    const Case cases[] = {
        {R"({"count":-1,"seed":1e30})", 0, 1},
        {R"({"count":1e12,"seed":-1e300})", 4096, 1},
        {R"({"count":"many","seed":"x"})", 0, 1},
        {R"({"count":12.9,"seed":42.7})", 12, 42},
        {R"({})", 0, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(V2Random::entryCount(entry(c.json), 4096), c.count) << c.json;
        EXPECT_EQ(V2Random::entrySeed(entry(c.json)), c.seed) << c.json;
    }
    // NaN cannot be written in JSON; a node built by hand carries one.
    const SceneNode nan(SceneNode::Object{{"count", SceneNode(std::numeric_limits<double>::quiet_NaN())}});
    EXPECT_EQ(V2Random::entryCount(nan, 4096), 0);
}

TEST(V2Particles, SnowAndEmberStreamsMatchGoldenValues) {
    struct Golden {
        std::uint64_t start;
        std::vector<double> values;
    };
    // seed 7 index 3 and seed 4294967295 index 511, with the products wrapping in 64 bits.
    const Golden goldens[] = {
        {7 * 131 + 3 * 37, {0.9567308400112892, 0.3397962653515497, 0.4191036474170475, 0.28391732477649}},
        {7 * 151 + 3 * 41,
         {0.3368592463051824, 0.6496002465248255, 0.34677030722917956, 0.6918278152840027, 0.7751676902274901,
          0.6957531390042984, 0.36723675532560085}},
        {4294967295ULL * 131 + 511 * 37, {0.971850870361976, 0.7843738069757108, 0.8837936451312092, 0.5770950065311793}},
        {4294967295ULL * 151 + 511 * 41,
         {0.4881400756919429, 0.677009563267801, 0.665902475470452, 0.6625899471396176, 0.0002295971053598586,
          0.7444298711079282, 0.5844621410645331}},
    };
    for (const auto& g : goldens) {
        SceneNoise noise(g.start);
        for (double expected : g.values) EXPECT_DOUBLE_EQ(noise.next(), expected) << g.start;
    }
}

TEST(V2Particles, SnowAndEmberPosesMatchGoldenValues) {
    struct Golden {
        std::string json;
        int index;
        double time;
        double x, y, alpha, scale;
    };
    const Golden goldens[] = {
        {kindEntry("SNOW", R"(,"driftFraction":-0.25)"), 3, 4.3, 152.91344405604804, 124.92389838800584,
         0.7207324409484864, 1},
        {kindEntry("SNOW", R"(,"driftFraction":-0.25)"), 1, 0.7, 40.84065038739093, 212.4391851157343,
         0.03596769043222026, 1},
        {kindEntry("EMBER", R"(,"driftFraction":0.1)"), 3, 4.3, 154.35305775613477, 86.42087393014103,
         0.2426047573369014, 0.7408252843994745},
        {kindEntry("EMBER", R"(,"driftFraction":0.1)"), 1, 0.7, 110.28888776536837, 31.556308535827526, 0, 0.65},
    };
    for (const auto& g : goldens) {
        const SceneNode node = entry(g.json);
        const auto values = V2Random::sequence(7, 20);
        const Pose pose = V2Particles::pose(node, g.index, values, true, g.time, 12, region, 1.5);
        EXPECT_NEAR(pose.position.x, g.x, 1e-9) << g.json << " " << g.index;
        EXPECT_NEAR(pose.position.y, g.y, 1e-9) << g.json << " " << g.index;
        EXPECT_NEAR(pose.alpha, g.alpha, 1e-12) << g.json << " " << g.index;
        EXPECT_NEAR(pose.scaleX, g.scale, 1e-12);
        EXPECT_EQ(pose.scaleX, pose.scaleY);
    }
}

// Every kind, both versions: the pose at t is the pose at t + g, also for negative and
// multi-hour times; the prepared form and the one-particle form agree with the direct one.
TEST(V2Particles, EveryKindClosesItsLoopAndEveryFormAgrees) {
    const V2Particles::SceneFacts facts{{0, 0, 400, 300}, 1.25, 12, true};
    for (const bool isV2 : {false, true}) {
        for (const auto kind : V2Particles::particleKinds) {
            const SceneNode node = entry(R"({"kind":")" + std::string(kind) +
                                         R"(","seed":99,"count":6,"sizeDp":4,"cyclesPerLoop":3,"driftFraction":0.2,)"
                                         R"("region":{"left":0.1,"top":0.2,"right":0.9,"bottom":0.8}})");
            const Rect r = V2Random::regionIn(facts.artwork, node.member("region"));
            const auto values = V2Random::sequence(99, 30);
            const auto prepared = V2Particles::Prepared::make(node, 6, values, isV2, 12, r, 1.25);
            EXPECT_EQ(prepared.has_value(), V2Particles::usesMarks(node, isV2)) << kind;
            V2Particles::SceneFacts scene = facts;
            scene.isV2 = isV2;
            for (int i = 0; i < 6; ++i) {
                for (const double t : {0.0, 1.3, 3.99, -7.25, 3 * 3600.0 + 0.4}) {
                    const std::string what = std::string(kind) + (isV2 ? " v2 " : " v1 ") + std::to_string(i) + " t " +
                                             std::to_string(t);
                    const Pose at = V2Particles::pose(node, i, values, isV2, t, 12, r, 1.25);
                    // Hours into the loop, t and t + g differ in their last bits of time.
                    const double tolerance = std::abs(t) > 1000 ? 1e-6 : 1e-9;
                    expectSamePose(at, V2Particles::pose(node, i, values, isV2, t + 4, 12, r, 1.25), tolerance, what);
                    expectSamePose(at, V2Particles::pose(node, i, t, scene), 0, what);
                    if (prepared) expectSamePose(at, prepared->pose(i, t), 1e-9, what);
                }
            }
        }
    }
}

TEST(V2Particles, GeneralFormulaEdges) {
    // Particle whose r0 is 0: the seed 0 sequence starts at 1013904223 >> 8 ≠ 0, so take values
    // by hand: r0 = 0, r1 = 0.5, r2 = 0, r3 = 0.5, r4 = 0.5.
    const std::vector<double> values{0, 0.5, 0, 0.5, 0.5};
    const Rect r{0, 0, 100, 200};
    const SceneNode petal = entry(R"({"kind":"PETAL","alpha":0.9,"sizeDp":2})");
    EXPECT_EQ(V2Particles::pose(petal, 0, values, false, 0, 12, r, 1).alpha, 0);
    EXPECT_NEAR(V2Particles::pose(petal, 0, values, false, 6, 12, r, 1).alpha, 0.9, 1e-12);
    double minScale = 2;
    for (int k = 0; k <= 240; ++k)
        minScale = std::min(minScale, V2Particles::pose(petal, 0, values, false, k * 12 / 240.0, 12, r, 1).scaleX);
    EXPECT_NEAR(minScale, 0.4, 1e-9);
    // One full turn per period.
    EXPECT_NEAR(V2Particles::pose(petal, 0, values, false, 11.999999, 12, r, 1).angle -
                    V2Particles::pose(petal, 0, values, false, 0, 12, r, 1).angle,
                2 * std::numbers::pi, 1e-5);

    const SceneNode steam = entry(R"({"kind":"STEAM","sizeDp":2})");
    EXPECT_EQ(V2Particles::pose(steam, 0, values, true, 0, 12, r, 1).strokeScale, 1);
    EXPECT_NEAR(V2Particles::pose(steam, 0, values, true, 11.999, 12, r, 1).strokeScale, 2, 1e-3);

    // Version 1: snow falls from minY to minY + H, embers rise from minY + H.
    const SceneNode snow = entry(R"({"kind":"SNOW"})"), ember = entry(R"({"kind":"EMBER"})");
    EXPECT_NEAR(V2Particles::pose(snow, 0, values, false, 3, 12, r, 1).position.y, 50, 1e-9);
    EXPECT_NEAR(V2Particles::pose(ember, 0, values, false, 3, 12, r, 1).position.y, 150, 1e-9);
    // x sways by 4 % of the width around its place.
    EXPECT_NEAR(V2Particles::pose(snow, 0, values, false, 3, 12, r, 1).position.x, 50 + 4, 1e-9);
}

TEST(V2Particles, SnowDriftAndEmberBurnOut) {
    // Leftward drift: the start is shifted right by |D| so the flake never leaves the region.
    const SceneNode snow = entry(kindEntry("SNOW", R"(,"driftFraction":-0.25)"));
    const auto values = V2Random::sequence(7, 20);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 200; ++k) {
            const Pose p = V2Particles::snowPose(snow, i, values, k * 0.03, 12, region, 1.5);
            EXPECT_GE(p.position.x, region.minX());
            EXPECT_LE(p.position.x, region.maxX());
        }
    // An ember past its lifetime: alpha 0, scale 0.65, at the top of its rise.
    const SceneNode ember = entry(kindEntry("EMBER"));
    const auto prepared = V2Particles::Prepared::make(ember, 4, values, true, 12, region, 1.5);
    ASSERT_TRUE(prepared);
    const auto& c = (*prepared->ember)[1];
    const double late = (std::ceil(values[5]) + 0.999 - values[5]) * c.cycle;  // p just under 1
    const Pose dead = prepared->pose(1, late);
    EXPECT_EQ(dead.alpha, 0);
    EXPECT_DOUBLE_EQ(dead.scaleX, 0.65);
    EXPECT_DOUBLE_EQ(dead.position.y, c.yBase - c.yTerm);
    // A region narrower than 6 × size: every ember rises on the centre line.
    const Rect narrow{50, 0, 20, 300};
    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(V2Particles::emberPose(ember, i, values, 2.5, 12, narrow, 1.5).position.x, narrow.midX());
}

TEST(V2Particles, SharedFormulas) {
    const SceneNode star = entry("{}");
    EXPECT_NEAR(*V2Particles::shootingStarProgress(star, 2.4, 12), 0, 1e-12);
    EXPECT_NEAR(*V2Particles::shootingStarProgress(star, 3.25, 12), 0.5, 1e-12);
    for (const double t : {4.101, 8.0, 14.39}) EXPECT_FALSE(V2Particles::shootingStarProgress(star, t, 12)) << t;
    EXPECT_NEAR(*V2Particles::shootingStarProgress(star, 14.4, 12), 0, 1e-9);
    // A period of no loops, or fewer, reads as one loop rather than a window of NaN.
    for (const char* loops : {R"({"periodLoops":0})", R"({"periodLoops":-2})"})
        for (const double t : {2.4, 3.25, 8.0, 15.25})
            EXPECT_EQ(V2Particles::shootingStarProgress(entry(loops), t, 12),
                      V2Particles::shootingStarProgress(star, t, 12))
                << loops << " at " << t;

    EXPECT_NEAR(V2Particles::twinkleAlpha(entry(R"({"alpha":0.5})"), 0, 12), 0.125, 1e-12);
    EXPECT_NEAR(V2Particles::twinkleAlpha(entry(R"({})"), 12.0 / 16, 12), 1, 1e-12);

    // Puffs repeat every loop / cycles and rise one plume height per period.
    const SceneNode plume = entry(R"({"u":0.5,"v":0.9,"width":0.1,"height":0.5,"cyclesPerLoop":3})");
    const Rect rect{0, 0, 200, 100};
    const auto a = V2Particles::steamVolume(plume, 2, 1.1, 12, rect), b = V2Particles::steamVolume(plume, 2, 5.1, 12, rect);
    EXPECT_NEAR(a.x, b.x, 1e-9);
    EXPECT_NEAR(a.y, b.y, 1e-9);
    EXPECT_NEAR(a.alpha, b.alpha, 1e-12);
    const auto first = V2Particles::steamVolume(plume, 0, 0, 12, rect);
    EXPECT_EQ(first.alpha, 0);
    EXPECT_NEAR(first.y, 90, 1e-12);
}

}  // namespace
}  // namespace zorvik
