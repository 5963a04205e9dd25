#include "base/constants.h"
#include "core/layertree/v2_motion.h"
#include "core/layertree/srgb_color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>

#include "core/package/loaded_scene.h"
#include "core/package/manifest_v2.h"

namespace zorvik {
namespace {


SceneManifest manifestWith(const char* sceneJSON, int width, int height, const char* desktopJSON = nullptr) {
    SceneManifest manifest;
    manifest.schemaVersion = 1;
    manifest.product = "zorvik";
    manifest.id = "test";
    manifest.background = "master.png";
    manifest.scene = SceneNode::decode(sceneJSON);
    manifest.assets["master.png"] = SceneAsset{std::string(64, '0'), 100, width, height};
    if (desktopJSON) manifest.desktop = SceneNode::decode(desktopJSON);
    return manifest;
}

// A motion value over explicit facts: a 1200 × 600 artwork filling a 1200 × 600 view, 2 points
// per dp, a 10-second loop and a 40-second period.
V2Motion plainMotion(const char* sceneJSON = "{}") {
    V2Motion::Facts facts;
    facts.scene = SceneNode::decode(sceneJSON);
    facts.loopSeconds = 10;
    facts.period = 40;
    facts.artwork = {1200, 600};
    facts.isV2 = true;
    facts.referenceWidth = 600;
    return V2Motion(facts, {1200, 600}, false, V2Tuning());
}

TEST(V2MotionPlacement, VersionTwoUsesTheFocusCropAndTheReferenceWidth) {
    auto v2 = std::make_shared<ManifestV2>();
    v2->focus = {0.5, 0.9};
    v2->referenceWidth = 2000;
    v2->period = 24;
    auto scene = LoadedScene::make(manifestWith(R"({"loopSeconds":12})", 4000, 2000), {}, v2);
    const V2Motion motion(scene, {3000, 1000}, false, V2Tuning());
    EXPECT_TRUE(motion.isV2());
    const Rect artwork = motion.artworkRect();
    EXPECT_NEAR(artwork.x, 0, 1e-9);
    EXPECT_NEAR(artwork.y, -500, 1e-9);
    EXPECT_NEAR(artwork.width, 3000, 1e-9);
    EXPECT_NEAR(artwork.height, 1500, 1e-9);
    EXPECT_DOUBLE_EQ(motion.pointsPerDp(), 1.5);
    EXPECT_EQ(motion.scene(), scene);
}

TEST(V2MotionPlacement, VersionOneFitFillAndDensity) {
    auto plain = LoadedScene::make(manifestWith(R"({"loopSeconds":8})", 2000, 1000), {});
    const V2Motion filled(plain, {1648, 1000}, false, V2Tuning());
    EXPECT_DOUBLE_EQ(filled.pointsPerDp(), 4);  // no desktop node: width / 412
    EXPECT_DOUBLE_EQ(filled.loopSeconds(), 8);
    EXPECT_EQ(filled.artworkRect(), (Rect{-176, -0.0, 2000, 1000}));

    const V2Motion fitted(plain, {1000, 1000}, true, V2Tuning());
    EXPECT_EQ(fitted.artworkRect(), (Rect{0, 250, 1000, 500}));

    auto withDesktop = LoadedScene::make(
        manifestWith(R"({})", 1000, 2000,
                     R"({"source":{"size":[500,1000]},"dpReference":{"phoneBackground":[400,800],"window":[800,800]},
                         "focusV":0.25})"),
        {});
    const V2Motion desktop(withDesktop, {1000, 1000}, false, V2Tuning());
    EXPECT_DOUBLE_EQ(desktop.loopSeconds(), 12);
    EXPECT_EQ(desktop.artworkRect(), (Rect{0, -0.0, 1000, 2000}));  // focus line 0.25 at the middle
    EXPECT_DOUBLE_EQ(desktop.pointsPerDp(), (1000.0 / 500) / 2);
}

TEST(V2MotionPlacement, RegionRectIsStandardised) {
    const V2Motion motion = plainMotion();
    EXPECT_EQ(motion.regionRect(SceneNode::decode(R"({"left":0.75,"right":0.25,"top":0.5,"bottom":1})")),
              (Rect{300, 300, 600, 300}));
    EXPECT_EQ(motion.regionRect(SceneNode::decode(R"({"right":"x"})")), (Rect{0, 0, 0, 0}));
}

TEST(V2Motion, FoldKeepsValuesInsideTheMarginsWithRoundedTurns) {
    for (double v : {-3.0, 0.0, 0.3, 2.7}) EXPECT_EQ(V2Motion::fold(v, 0.5), 0.5);
    EXPECT_NEAR(V2Motion::fold(0, 0), 0, 1e-12);
    EXPECT_NEAR(V2Motion::fold(0.5, 0), 0.5, 1e-12);
    EXPECT_NEAR(V2Motion::fold(1, 0), 1, 1e-12);
    EXPECT_NEAR(V2Motion::fold(1.1, 0), 0.952, 5e-4);
    EXPECT_NEAR(V2Motion::fold(1.5, 0), 0.5, 1e-12);
    EXPECT_NEAR(V2Motion::fold(0.2, 0.2), 0.2, 1e-12);
    EXPECT_NEAR(V2Motion::fold(0.8, 0.2), 0.8, 1e-12);
    double previous = -1;
    for (double v = 0.2; v <= 0.8; v += 0.01) {
        const double folded = V2Motion::fold(v, 0.2);
        EXPECT_GT(folded, previous);
        previous = folded;
    }
}

TEST(V2Motion, RandomSequenceIsTheThirtyTwoBitGenerator) {
    const auto values = V2Motion::randomSequence(7 + (std::int64_t{5} << 32), 3);  // only the low 32 bits count
    std::uint32_t x = 7;
    ASSERT_EQ(values.size(), 3u);
    for (double value : values) {
        x = x * 1664525u + 1013904223u;
        EXPECT_EQ(value, (x >> 8) / 16777216.0);
    }
    EXPECT_TRUE(V2Motion::randomSequence(1, 0).empty());
    EXPECT_TRUE(V2Motion::randomSequence(1, -4).empty());
}

TEST(V2MotionFireflies, WanderingFireflyOwnsFiveValuesOfTheSequence) {
    const V2Motion motion = plainMotion();
    const SceneNode node = SceneNode::decode(R"({"count":3,"seed":7,"sizeDp":4,"alpha":0.8,"cyclesPerLoop":2,
        "region":{"left":0.25,"top":0.5,"right":0.75,"bottom":1}})");
    const auto r = V2Motion::randomSequence(7, 15);
    const double t = 3.3;
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        const double* q = r.data() + 5 * index;
        const double s = std::fmod(t / 10 * 2, 1.0);
        const double theta = 2 * pi * (s + q[2]);
        const auto pose = motion.fireflyPose(node, index, t);
        EXPECT_NEAR(pose.x, 300 + 600 * (0.84 * q[3] + 0.08) + 0.04 * 600 * std::sin(theta), 1e-9);
        EXPECT_NEAR(pose.y, 300 + 300 * (0.84 * q[4] + 0.08) + 0.025 * 300 * std::cos(theta + 2 * pi * q[2]), 1e-9);
        EXPECT_NEAR(pose.alpha, std::pow(std::sin(pi * std::fmod(s + q[0], 1.0)), 2) * 0.8, 1e-12);
        EXPECT_NEAR(pose.radius, 4 * 2 * (0.75 * q[1] + 0.5), 1e-12);
    }
    // No firefly beyond the count, and none at all without one.
    EXPECT_EQ(motion.fireflyPose(node, 3, t).alpha, 0);
    EXPECT_EQ(motion.fireflyPose(node, -1, t).alpha, 0);
    EXPECT_EQ(motion.fireflyPose(SceneNode::decode(R"({"seed":7})"), 0, t).alpha, 0);
}

TEST(V2MotionFireflies, FlightIsDeterministicClosedAndOwnedPerIndex) {
    const V2Motion motion = plainMotion();
    const SceneNode node = SceneNode::decode(R"({"count":4,"seed":11,"sizeDp":3,"flight":0.6,"flightCycles":2,
        "cyclesPerLoop":1,"region":{"left":0,"top":0,"right":1,"bottom":1}})");
    const auto a = motion.fireflyFlight(node, 1);
    const auto again = motion.fireflyFlight(node, 1);
    const auto b = motion.fireflyFlight(node, 2);
    EXPECT_EQ(a.fx1, again.fx1);
    EXPECT_EQ(a.g3, again.g3);
    // Every hash-derived phase differs between two fireflies.
    for (auto field : {&V2Motion::FireflyFlight::fx1, &V2Motion::FireflyFlight::fx2, &V2Motion::FireflyFlight::fy1,
                       &V2Motion::FireflyFlight::fy2, &V2Motion::FireflyFlight::g1, &V2Motion::FireflyFlight::g2,
                       &V2Motion::FireflyFlight::g3, &V2Motion::FireflyFlight::reach})
        EXPECT_NE(a.*field, b.*field);
    EXPECT_EQ(a.period, 40);
    EXPECT_EQ(a.loop, 10);
    // The flight path and the pulse both repeat after one period.
    for (double t : {0.0, 1.7, 13.25}) {
        const auto now = a.pose(t);
        const auto later = a.pose(t + 40);
        EXPECT_NEAR(now.x, later.x, 1e-6);
        EXPECT_NEAR(now.y, later.y, 1e-6);
        EXPECT_NEAR(now.alpha, later.alpha, 1e-9);
        EXPECT_GE(now.x, 0);
        EXPECT_LE(now.x, 1200);
    }
    // fireflyPose takes the flight when "flight" is above 0.
    EXPECT_EQ(motion.fireflyPose(node, 1, 5).x, a.pose(5).x);
    // A flight made from the whole random sequence is the one made from the firefly's five values.
    const auto fromSequence = V2Motion::FireflyFlight(node, 2, V2Motion::randomSequence(11, 20),
                                                      motion.regionRect(node.member("region")), motion.pointsPerDp(), 10, 40);
    EXPECT_EQ(fromSequence.pose(3.5).x, b.pose(3.5).x);
    EXPECT_EQ(fromSequence.pose(3.5).alpha, b.pose(3.5).alpha);
}

// Poses come from flights kept after the first call; what is kept must never answer for another
// entry, another copy of the motion value included, nor for a later entry at a reused address.
TEST(V2MotionFireflies, KeptFlightsAnswerOnlyForTheirOwnEntry) {
    const V2Motion motion = plainMotion();
    const auto samePoses = [&](const V2Motion& m, const SceneNode& node) {
        for (int index = 0; index < 6; ++index)
            for (double t : {0.0, 2.5, 31.0}) {
                const auto kept = m.fireflyPose(node, index, t);
                const auto fresh = m.fireflyFlight(node, index).pose(t);
                if (kept.x != fresh.x || kept.y != fresh.y || kept.alpha != fresh.alpha || kept.radius != fresh.radius)
                    return false;
            }
        return true;
    };
    for (int seed = 1; seed <= 20; ++seed) {
        // A new entry each round, freed at its end: its object may land at the last one's address.
        const SceneNode node = SceneNode::decode(R"({"count":4,"flight":0.5,"sizeDp":3,"seed":)" + std::to_string(seed) +
                                                 R"(,"region":{"left":0,"top":0,"right":1,"bottom":1}})");
        EXPECT_TRUE(samePoses(motion, node)) << seed;
        const V2Motion copy = motion;  // copies share what is kept
        EXPECT_TRUE(samePoses(copy, node)) << seed;
    }
    // Another view size makes other flights from the same entry.
    const SceneNode node = SceneNode::decode(R"({"count":2,"flight":0.5,"sizeDp":3,"region":{"left":0,"top":0,"right":1,"bottom":1}})");
    const V2Motion wide(motion.facts(), {2400, 1200}, false, V2Tuning());
    EXPECT_TRUE(samePoses(motion, node));
    EXPECT_TRUE(samePoses(wide, node));
    EXPECT_NE(wide.fireflyPose(node, 1, 4).x, motion.fireflyPose(node, 1, 4).x);
}

TEST(V2MotionFireflies, FlightMatchesAnIndependentlyComputedHashStream) {
    // Expected values from a separate script of the generator, the SplitMix64 stream and the
    // frequency rules; a wrong constant, shift or draw number changes every one of them.
    struct Case {
        int seed, index;
        double flightCycles;
        double kx1, kx2, ky1, ky2, b1, b2, b3;
        double reach, radius, fx1, fy2, g1, g3;
    };
    const Case cases[] = {
        {11, 1, 2, 2, 3, 3, 5, 16, 28, 10, 0.49055795448065, 3.3830996453762054, 1.026895081885458, 3.197483656466819,
         0.7470261726622489, 1.6255242424054073},
        // kx1 2, kx2 4, ky1 4, ky2 6 share the divisor 2: ky2 grows to 7.
        {99, 1, 3, 2, 4, 4, 7, 17, 29, 11, 0.6121178622770825, 3.0737645030021667, 2.9519708541279117,
         5.027825905163341, 2.94981070067471, 6.012672826612077},
    };
    const V2Motion motion = plainMotion();  // 2 points per dp, period 40
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        const SceneNode node = SceneNode::decode(R"({"count":2,"sizeDp":3,"flight":0.6,"flightCycles":)" +
                                                 std::to_string(c.flightCycles) + R"(,"seed":)" +
                                                 std::to_string(c.seed) + "}");
        const auto f = motion.fireflyFlight(node, c.index);
        EXPECT_EQ(f.kx1, c.kx1);
        EXPECT_EQ(f.kx2, c.kx2);
        EXPECT_EQ(f.ky1, c.ky1);
        EXPECT_EQ(f.ky2, c.ky2);
        EXPECT_EQ(f.b1, c.b1);
        EXPECT_EQ(f.b2, c.b2);
        EXPECT_EQ(f.b3, c.b3);
        EXPECT_NEAR(f.reach, c.reach, 1e-12);
        EXPECT_NEAR(f.radius, c.radius, 1e-12);
        EXPECT_NEAR(f.fx1, c.fx1, 1e-12);
        EXPECT_NEAR(f.fy2, c.fy2, 1e-12);
        EXPECT_NEAR(f.g1, c.g1, 1e-12);
        EXPECT_NEAR(f.g3, c.g3, 1e-12);
    }
    // The pose of the first case, its region the whole 1200 × 600 artwork.
    const SceneNode node = SceneNode::decode(R"({"count":2,"sizeDp":3,"flight":0.6,"flightCycles":2,"seed":11,
        "region":{"right":1,"bottom":1}})");
    const auto pose = motion.fireflyPose(node, 1, 13.25);
    EXPECT_NEAR(pose.x, 84.87552053082484, 1e-9);
    EXPECT_NEAR(pose.y, 113.67677192525802, 1e-9);
    EXPECT_NEAR(pose.alpha, 0.15816887497454146, 1e-12);
    EXPECT_NEAR(motion.fireflyPose(node, 1, 3).x, 838.381704658623, 1e-9);
}

TEST(V2MotionFireflies, FrequenciesShareNoCommonDivisor) {
    const V2Motion motion = plainMotion();
    for (int seed = 0; seed < 200; ++seed) {
        const SceneNode node = SceneNode::decode(R"({"count":2,"flight":1,"flightCycles":4,"seed":)" +
                                                 std::to_string(seed) + "}");
        const auto f = motion.fireflyFlight(node, 1);
        const auto whole = [](double v) { return static_cast<long long>(v); };
        const long long divisor = std::gcd(std::gcd(whole(f.kx1), whole(f.kx2)), std::gcd(whole(f.ky1), whole(f.ky2)));
        EXPECT_EQ(divisor, 1) << seed;
        EXPECT_GT(f.kx2, f.kx1);
        EXPECT_GT(f.ky2, f.ky1);
        EXPECT_NE(f.ky1, f.kx1);
        EXPECT_GT(f.b2, f.b1);
    }
}

TEST(V2MotionSprite, SwingBobAndBreath) {
    const V2Motion motion = plainMotion();
    const SceneNode still = SceneNode::decode(R"({"swingDegrees":10,"cyclesPerLoop":1})");
    const auto pose = motion.sprite(still, 2.5);  // θ = π/2
    EXPECT_NEAR(pose.angle, 10 * (1 + 0.22 * std::sin(pi)) * pi / 180, 1e-12);
    EXPECT_EQ(pose.bob, 0);
    EXPECT_EQ(pose.scaleY, 1);

    const SceneNode moving = SceneNode::decode(R"({"tilt":5,"motion":{"bobDp":3,"bobsPerLoop":1,
        "breathFraction":0.1,"breathsPerLoop":1,"sighAt":0.2,"sighDurationFraction":0.2}})");
    const auto at = motion.sprite(moving, 2.5);  // x = 0.25
    EXPECT_NEAR(at.angle, 5 * pi / 180, 1e-12);
    EXPECT_NEAR(at.bob, 3 * 2, 1e-12);
    const double sigh = 0.45 * std::pow(std::sin(pi * 0.25), 2);
    EXPECT_NEAR(at.scaleY, 1 + (0.5 + sigh) * 0.1, 1e-12);

    V2Tuning calm;
    calm.motion = 0;
    V2Motion::Facts facts = motion.facts();
    EXPECT_EQ(V2Motion(facts, {1200, 600}, false, calm).sprite(still, 2.5).angle, 0);
}

TEST(V2MotionSprite, GustScalesTheSwingAndClosesOverWholeLoops) {
    const SceneNode gust = SceneNode::decode(R"({"minimum":0.4,"loops1":2,"loops2":3,"phase1":0.3})");
    for (double t : {0.0, 4.0, 17.0}) {
        const double g = V2Motion::gust(gust, t, 10);
        EXPECT_GE(g, 0.4 - 1e-12);
        EXPECT_LE(g, 1 + 1e-12);
        EXPECT_NEAR(V2Motion::gust(gust, t + 10 * V2Motion::lcm(2, 3), 10), g, 1e-9);
    }
}

// Version-1 scenes reach these unvalidated: every hostile entry gives a defined, finite value.
TEST(V2Motion, HostileVersionOneInputsGiveDefinedValues) {
    const V2Motion motion = plainMotion();
    const struct {
        const char* gust;
        double expected;  // the gust factor; the swing is scaled by it
    } gusts[] = {
        {R"({"minimum":0.2})", 1},                           // no loop counts
        {R"({"loops1":0,"loops2":3})", 1},                   // a loop count of zero
        {R"({"loops1":1e-320,"loops2":3})", 1},              // subnormal: the angle overflows
        {R"({"loops1":2,"loops2":1e-320,"minimum":0.5})", 1},
    };
    for (const auto& c : gusts) {
        SCOPED_TRACE(c.gust);
        EXPECT_EQ(V2Motion::gust(SceneNode::decode(c.gust), 3, 10), c.expected);
        const auto pose = motion.sprite(
            SceneNode::decode(std::string(R"({"swingDegrees":10,"gust":)") + c.gust + "}"), 3);
        EXPECT_TRUE(std::isfinite(pose.angle));
    }

    const SceneNode eye = SceneNode::decode(R"({"left":0.45,"top":0.45,"right":0.55,"bottom":0.55})");
    for (const char* blink : {R"({"timesInLoop":[0],"durationSeconds":1})",
                              R"({"timesInLoop":[0],"durationSeconds":1,"closedPatch":null})",
                              R"({"timesInLoop":[0],"durationSeconds":1,
                                  "closedPatch":{"left":0.4,"top":0.5,"right":0.6,"bottom":0.5}})"}) {
        SCOPED_TRACE(blink);
        for (double t : {0.45, 5.0}) EXPECT_EQ(motion.lidOpening(SceneNode::decode(blink), eye, t), (std::pair<double, double>{0, 0}));
    }
}

TEST(V2Motion, LeastCommonMultiple) {
    EXPECT_EQ(V2Motion::lcm(4, 6), 12);
    EXPECT_EQ(V2Motion::lcm(1, 7), 7);
    EXPECT_EQ(V2Motion::lcm(0, 3), 0);
    EXPECT_EQ(V2Motion::lcm(2.5, 2), 0);
    EXPECT_EQ(V2Motion::lcm(NAN, 2), 0);
    EXPECT_EQ(V2Motion::lcm(4294967311.0, 4294967357.0), 0);  // two primes whose product overflows
}

TEST(V2MotionBlink, EventTimesAndSpan) {
    const auto inLoop = V2Motion::eventTimes(SceneNode::decode(R"({"timesInLoop":[0.1,0.5]})"), 10);
    EXPECT_EQ(inLoop.times.size(), 2u);
    EXPECT_EQ(inLoop.span, 10);
    const auto inSpan =
        V2Motion::eventTimes(SceneNode::decode(R"({"timesInSpan":[0.3],"periodLoops":3,"timesInLoop":[1,2]})"), 10);
    EXPECT_EQ(inSpan.times.size(), 1u);
    EXPECT_EQ(inSpan.span, 30);
    EXPECT_EQ(V2Motion::eventSpan(SceneNode::decode(R"({"timesInSpan":[0.3],"periodLoops":3})"), 10), 30);
    const auto nullSpan = V2Motion::eventTimes(SceneNode::decode(R"({"timesInSpan":null,"timesInLoop":4})"), 10);
    EXPECT_TRUE(nullSpan.times.empty());
    EXPECT_EQ(nullSpan.span, 10);
}

TEST(V2MotionBlink, ClosureWindowAndDoubleBlink) {
    const V2Motion motion = plainMotion();
    const SceneNode blink = SceneNode::decode(R"({"timesInLoop":[0.25,"x"],"durationSeconds":1})");
    const double start = 2.5;  // 0.25 of the 10-second span
    EXPECT_EQ(motion.blinkClosure(blink, start - 0.01), 0);
    EXPECT_NEAR(motion.blinkClosure(blink, start + 0.2), 0.5, 1e-12);
    for (double d : {0.4, 0.45, 0.549}) EXPECT_EQ(motion.blinkClosure(blink, start + d), 1) << d;
    EXPECT_LT(motion.blinkClosure(blink, start + 0.6), 1);
    EXPECT_EQ(motion.blinkClosure(blink, start + 1.05), 0);
    EXPECT_EQ(motion.blinkClosure(blink, start + 10 + 0.45), 1);  // every loop

    const SceneNode twice = SceneNode::decode(R"({"timesInLoop":[0.25],"durationSeconds":1,"doubleBlink":true})");
    EXPECT_NEAR(motion.blinkClosure(twice, start + 1.1 + 0.45), 0.9, 1e-12);
    EXPECT_EQ(motion.blinkClosure(twice, start + 1.05), 0);
    EXPECT_EQ(motion.blinkClosure(SceneNode::decode("{}"), 3), 0);
}

TEST(V2MotionBlink, LidBandRunsFromAboveTheEyeToBelowThePatch) {
    const V2Motion motion = plainMotion();
    const SceneNode blink = SceneNode::decode(R"({"timesInLoop":[0],"durationSeconds":1,
        "closedPatch":{"left":0.4,"top":0.4,"right":0.6,"bottom":0.6}})");
    const SceneNode eye = SceneNode::decode(R"({"left":0.45,"top":0.45,"right":0.55,"bottom":0.55})");
    // Eye 60 points high at y 270: band half-height 21, top edge 259.5; patch 240 ... 360.
    const auto open = motion.lidOpening(blink, eye, 5);
    EXPECT_NEAR(open.first, (259.5 - 21 - 240) / 120, 1e-12);
    EXPECT_NEAR(open.second, (259.5 + 21 - 240) / 120, 1e-12);
    const auto shut = motion.lidOpening(blink, eye, 0.45);
    EXPECT_NEAR(shut.first, 1, 1e-12);  // the band lies just below the patch
}

TEST(V2MotionLight, AmountsAndDeadBand) {
    EXPECT_NEAR(plainMotion(R"({"light":{"amount":0.5}})").lightAmounts(2.5).warm, 0.5, 1e-12);
    const auto cool = plainMotion(R"({"light":{"amount":0.5}})").lightAmounts(7.5);
    EXPECT_EQ(cool.warm, 0);
    EXPECT_NEAR(cool.cool, 0.5, 1e-12);
    const auto none = plainMotion(R"({"light":{"amount":0.0003}})").lightAmounts(2.5);
    EXPECT_EQ(none.warm, 0);
    EXPECT_EQ(none.cool, 0);
}

TEST(V2Motion, LoopSampleTimes) {
    const V2Motion motion = plainMotion();
    const auto whole = motion.loopSampleTimes(99, true);
    EXPECT_EQ(whole.front(), 0);
    EXPECT_EQ(whole.back(), 10);
    EXPECT_DOUBLE_EQ(whole[60], 5);
    EXPECT_EQ(motion.loopSampleTimes(30, false).back(), 30);
}

TEST(SRGBColor, LowTwentyFourBitsAsChannels) {
    EXPECT_EQ(sRGBColor(16711680, 0.5), LayerColor::sRGB(1, 0, 0, 0.5));
    EXPECT_EQ(sRGBColor(33554431, 1), LayerColor::sRGB(1, 1, 1, 1));  // 0x1FFFFFF: bits above 24 ignored
    EXPECT_EQ(sRGBColor(0x336699 + 0.9, 1), LayerColor::sRGB(0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0, 1));
    EXPECT_EQ(sRGBColor(1e300, 1), LayerColor::sRGB(0, 0, 0, 1));
    EXPECT_EQ(sRGBColor(NAN, 1), LayerColor::sRGB(0, 0, 0, 1));
}

}  // namespace
}  // namespace zorvik
