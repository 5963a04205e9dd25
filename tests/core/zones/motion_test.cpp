// The motions a zone evaluates at a time: sway angle and gust, breath wave, the motion sample.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core/zones/water/v2_sway_polygon.h"
#include "core/zones/v2_zone.h"
#include "tests/core/zones/zone_test_support.h"
#include "tests/helpers/water_surface.h"

namespace zorvik {
namespace {

// Every expected angle below is built from this π, so the tests agree with the code's trigonometry
// to within the tolerances.
constexpr double pi = std::numbers::pi;

// A 100 × 100 point artwork at scale 2: u and v of 0.1 are 20 backing pixels.
V2Sway sway(const std::string& members) {
    // Callers pass the members without braces; they are wrapped into one JSON object and decoded,
    // and every sway here reads its u and v against the same 100 × 100 point artwork at scale 2.
    return V2Sway(SceneNode::decode("{" + members + "}"), Rect{0, 0, 100, 100}, 2);
}

TEST(V2Sway, LeverAmplitudeAndPolygonFromTheZoneNode) {
    // The square spans u 0 to 0.3 and v 0 to 0.4, which is 60 × 80 backing pixels, so its farthest
    // corner from the origin lies at hypot(60, 80) = 100.
    const std::string square = R"("mask": {"polygon": [{"u": 0, "v": 0}, {"u": 0.3, "v": 0}, {"u": 0.3, "v": 0.4}, {"u": 0, "v": 0.4}]})";
    struct Case {
        const char* name;
        std::string members;
        double radius;
        double amplitude;
        std::size_t points;
    };
    // Each expected amplitude is the chord angle 2·asin(displacement / (2·radius)) over 1.22. For
    // example, 10 px on a 100 px lever gives 2·asin(0.05) ≈ 0.1000 rad, about 0.082 after the
    // division. With 500 px on a 10 px lever the ratio 25 is clamped to 1, giving asin(1)·2 = π.
    // In the image case the pivot (100, 100) and the region corner (40, 20) are again 100 px
    // apart.
    const std::vector<Case> cases = {
        {"no tip: the polygon radius, the plain normaliser", square + R"(, "displacementPx": 10)", 100,
         2 * std::asin(10.0 / 200) / 1.22, 4},
        {"tip sets the lever", square + R"(, "tip": {"u": 0.25, "v": 0}, "displacementPx": 10)", 50,
         2 * std::asin(10.0 / 100) / 1.22, 4},
        {"displacement over twice the lever clamps to a half turn", square + R"(, "tip": {"u": 0.05, "v": 0}, "displacementPx": 500)",
         10, 2 * std::asin(1.0) / 1.22, 4},
        {"tip at the pivot does not move", square + R"(, "tip": {"u": 0, "v": 0}, "displacementPx": 10)", 0, 0, 4},
        {"an image mask sways the region's corners",
         R"("mask": "m.png", "pivot": {"u": 0.5, "v": 0.5}, "region": {"left": 0.2, "top": 0.1, "right": 0.6, "bottom": 0.5}, "displacementPx": 4)",
         std::hypot(60, 80), 2 * std::asin(4 / (2 * std::hypot(60, 80))) / 1.22, 4},
    };
    // Every case expects four polygon points, whether from the square or from the image mask's
    // region corners.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const V2Sway s = sway(c.members);
        EXPECT_NEAR(s.radius, c.radius, 1e-9);
        EXPECT_NEAR(s.amplitude, c.amplitude, 1e-12);
        EXPECT_EQ(s.polygon.size(), c.points);
    }
    // The farthest region corner from the pivot (100, 100) is (40, 20).
    EXPECT_NEAR(sway(cases[4].members).polygonRadius, std::hypot(60, 80), 1e-9);
}

TEST(V2Sway, AGustUsesTheSampledPeakAndSlowsTheSwing) {
    const V2Sway plain = sway(R"("tip": {"u": 0.5, "v": 0}, "displacementPx": 10, "period": 4)");
    const V2Sway gusty =
        sway(R"("tip": {"u": 0.5, "v": 0}, "displacementPx": 10, "period": 4, "gust": {"period1": 7, "period2": 11})");
    // The two-harmonic curve sin θ + 0.22·sin 2θ is sampled at 4097 points over one turn. Its true
    // peak sits below 1.22 because the two maxima do not coincide. The gusty amplitude is the
    // plain one rescaled by 1.22 over that peak plus 1e-6.
    double peak = 0;
    for (int i = 0; i <= 4096; ++i) {
        const double theta = 2 * pi * i / 4096;
        peak = std::max(peak, std::abs(std::sin(theta) + 0.22 * std::sin(2 * theta)));
    }
    EXPECT_NEAR(gusty.amplitude, plain.amplitude * 1.22 / (peak + 0.000001), 1e-12);
    // Without a gust the factor is exactly 1, whatever the time.
    EXPECT_EQ(plain.gustFactor(3), 1);
    // sin(2π·t/7) + sin(2π·t/11) at t = 0 is 0: the factor is halfway between 0.35 and 1.
    EXPECT_NEAR(gusty.gustFactor(0), 0.35 + 0.65 * 0.5, 1e-12);
    // At t = 1 with period 4, θ is π/2, so sin θ is 1 and sin 2θ is sin π = 0. The angle is then
    // the bare amplitude.
    EXPECT_EQ(plain.angle(0), 0);
    EXPECT_NEAR(plain.angle(4), 0, 1e-12);  // the period wraps
    EXPECT_NEAR(plain.angle(1), (1 + 0.22 * std::sin(pi)) * plain.amplitude, 1e-12);
    EXPECT_EQ(sway(R"("tip": {"u": 0.5, "v": 0}, "displacementPx": 10)").angle(1.3), 0);  // no period: still
}

TEST(V2Zone, BreathWaveWithAndWithoutItsSigh) {
    auto zone = testing::makeTestZone("breath");
    V2WaterSurface& water = test::waterOf(zone);
    // With no breath spec set, the wave is 0 at any time.
    EXPECT_EQ(water.breathWave(3.7), 0);
    water.breathSpec = V2WaterSurface::BreathSpec{2, 1, 0, -1, 10};
    // With this spec the wave follows 0.5 − 0.5·cos(2πt/10): 0 at t = 0 and t = 10, and 1 at t =
    // 5.
    EXPECT_NEAR(water.breathWave(0), 0, 1e-12);
    EXPECT_NEAR(water.breathWave(5), 1, 1e-12);
    EXPECT_NEAR(water.breathWave(10), 0, 1e-12);
    // Setting sighAt adds 1.6 at t = 6.2 on top of the plain wave, while at t = 7.5 the wave is
    // the plain one again.
    water.breathSpec->sighAt = 0.5;
    const double plain = 0.5 - 0.5 * std::cos(6.2 * 2 * pi / 10);
    EXPECT_NEAR(water.breathWave(6.2), plain + 1.6, 1e-9);
    EXPECT_NEAR(water.breathWave(7.5), 0.5 - 0.5 * std::cos(7.5 * 2 * pi / 10), 1e-12);  // past the window
    EXPECT_NEAR(zone->poseChange(0, 5), 2.0, 1e-12);  // amplitude × the wave's change
}

TEST(V2Zone, MotionSampleNamesFiveValues) {
    auto zone = testing::makeTestZone("still");
    const auto still = zone->motionSample(1.5);
    // The dump is compared as a whole string, so the key order and the formatting of 0.0 and 1.0
    // both matter.
    EXPECT_EQ(still.dump(), R"({"angle":0.0,"gust":1.0,"dx":0.0,"dy":0.0,"breath":0.0})");
    test::waterOf(zone).drift = V2Drift(3, 4, 0, 2, 8, 0);
    test::waterOf(zone).breathSpec = V2WaterSurface::BreathSpec{2, 1, 0, -1, 10};
    const auto moving = zone->motionSample(1);
    // At t = 1 the drift gives dx of 3 and dy of 2·sin(π/4), and breath is twice the wave at 1.
    EXPECT_NEAR(moving["dx"].get<double>(), 3, 1e-12);
    EXPECT_NEAR(moving["dy"].get<double>(), 2 * std::sin(pi / 4), 1e-12);
    EXPECT_NEAR(moving["breath"].get<double>(), 2 * test::waterOf(zone).breathWave(1), 1e-12);
}

}  // namespace
}  // namespace zorvik
