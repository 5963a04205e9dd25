// Atmosphere particles on a clear canvas, checked by their pixels against places and alphas
// worked by hand from the samples that tools/v2_golden_values.py prints (seed 11, particle 0).

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <string>

#include "base/number_text.h"
#include "core/layertree/v2_motion.h"
#include "core/layertree/v2_particle_layers.h"
#include "core/simulations/v2_leaf_model.h"
#include "core/simulations/v2_particle_images.h"
#include "core/simulations/v2_particles.h"
#include "tests/core/reference/air/air_test_support.h"

namespace zorvik {
namespace {

// One full turn, used for the phase θ and the firefly's drift.
constexpr double tau = 2 * std::numbers::pi;

// Seed 11, particle 0 of a one-particle entry (tools/v2_golden_values.py).
constexpr double s0 = 0.2403309941291809, s1 = 0.2763082981109619, s2 = 0.35132473707199097,
                 s3 = 0.07504689693450928, s4 = 0.7152062058448792;
// kStart is kHalfway plus 6 s, half of the 12 s loop.
constexpr double kHalfway = 3.116028070449829;  // p = 0.5 in a 12 s loop with one cycle
constexpr double kStart = 9.116028070449829;    // p = 0
// A square 400-point artwork, so region fractions 0 to 1 map straight onto 0 to 400 points of the
// canvas.
constexpr int kSide = 400;
constexpr Rect kArtwork{0, 0, kSide, kSide};

// Always one particle with seed 11 over the whole frame. `more` is inserted before the closing
// brace, so it must begin with a comma.
std::string entry(const std::string& kind, double sizeDp, const std::string& more = "") {
    return R"({"kind":")" + kind + R"(","count":1,"seed":11,"alpha":0.8,"color":3368652,"sizeDp":)" +
           numberText(sizeDp) + R"(,"region":{"left":0,"top":0,"right":1,"bottom":1})" + more + "}";
}

// A version-1 scene with no images: only the atmosphere node is given.
std::shared_ptr<LoadedScene> atmosphere(const std::string& entries) {
    return test::sceneWith(nullptr, R"({"loopSeconds":12,"atmosphere":[)" + entries + "]}");
}

// Each call draws on a fresh clear canvas, so frames never accumulate. `behind` picks the pass,
// and `fireflies` says whether fireflies are drawn.
std::unique_ptr<BitmapContext> drawn(SceneRenderer& renderer, double time, bool behind = false,
                                     bool fireflies = true) {
    auto canvas = test::flippedCanvas(kSide, kSide);
    renderer.drawAtmosphere(*canvas, behind, fireflies, kArtwork, time);
    return canvas;
}


TEST(AtmosphereTest, EachKindHalfwayThroughItsPassShowsItsShapeAtFullAlpha) {
    // At p = 0.5: φ = fract(t / 12), θ = 2π(φ + s2), a = alpha = 0.8.
    const double phi = kHalfway / 12, theta = tau * (phi + s2);
    // The centre is inset 8% from each side, plus a sway of 4% of the side. With s3 = 0.075 that
    // is 400 × (0.063 + 0.08) ≈ 57.2 points before the sway.
    const double x = kSide * (0.84 * s3 + 0.08) + kSide * 0.04 * std::sin(theta);
    // Halfway through its pass a particle sits at mid-height, 200 points.
    const double y = kSide * 0.5;
    const double starY = kSide * (0.84 * s4 + 0.08) + 0;  // + 2r cos θ, added per size below
    const double fireflyY = kSide * (0.84 * s4 + 0.08) + 0.025 * kSide * std::cos(theta + tau * s2);
    // 0.8 × 255 = 204 exactly.
    const int a = static_cast<int>(std::lround(0.8 * 255));
    // The factor lies in [0.5, 1.25]. With s1 ≈ 0.276 it is 0.707, giving radii of about 7.07,
    // 14.14 and 4.24 for 10, 20 and 6 dp.
    const auto size = [](double sizeDp) { return sizeDp * (0.75 * s1 + 0.5); };

    struct Case {
        std::string kind;
        double sizeDp;
        double cx, cy;   // the expected centre of the shape
        bool centroid;   // symmetric about its centre: the alpha-weighted centre lies there
        int alpha;       // expected alpha at the probe
        double px, py;   // probe
    };
    const double rStar = size(10), rRain = size(20), rSteam = size(6);
    // Three discs of alphas a/8, a/3 and a over each other.
    const double stacked = 1 - (1 - 0.8 / 8) * (1 - 0.8 / 3) * (1 - 0.8);
    // Glow at its centre (alpha byte 160 of 255, times a) under the core disc of alpha a.
    const double glowCore = 1 - (1 - 160.0 / 255 * 0.8) * (1 - 0.8);
    // The weights 1/8, 3/8, 3/8, 1/8 are the cubic Bézier weights at t = 1/2. With control offsets
    // of 0, 3, 6 and 10 radii they sum to 4.625 r, about 19.6 points.
    const double steamMid = -(0.125 * 0 + 0.375 * 3 + 0.375 * 6 + 0.125 * 10) * rSteam;  // the curve at 1/2
    // PETAL, STEAM and SEED are not symmetric about their centre, so only their probe is checked.
    // Rain's probe sits a quarter of its size (about 3.5 points) to the left, and steam's alpha is
    // 0.4 × 255 = 102.
    const Case cases[] = {
        {"SNOW", 12, x, y, true, a, x, y},
        {"STAR", 10, x, starY + 2 * rStar * std::cos(theta), true, int(std::lround(stacked * 255)), x,
         starY + 2 * rStar * std::cos(theta)},
        {"EMBER", 12, x, y, true, a, x, y},
        {"RAIN", 20, x - 0.25 * rRain, y, true, a, x - 0.25 * rRain, y},
        {"FIREFLY", 12, x, fireflyY, true, int(std::lround(glowCore * 255)), x, fireflyY},
        {"PETAL", 12, x, y, false, a, x, y},
        {"STEAM", 6, x, y, false, int(std::lround(0.4 * 255)), x, y + steamMid},
        {"SEED", 30, x, y, false, a, x, y},
    };
    for (const Case& c : cases) {
        // A new renderer for each kind, so no cache carries over from the previous case.
        SceneRenderer renderer(atmosphere(entry(c.kind, c.sizeDp)));
        auto canvas = drawn(renderer, kHalfway);
        test::keepFrame(*canvas, "atmosphere-" + c.kind);
        if (c.centroid) {
            const test::Centre centre = test::alphaCentre(*canvas);
            EXPECT_NEAR(centre.x, c.cx, 1) << c.kind;
            EXPECT_NEAR(centre.y, c.cy, 1) << c.kind;
        }
        // peakAlpha searches the 3 × 3 pixels around the probe, and a tolerance of 3 bytes covers
        // edge rounding.
        EXPECT_NEAR(test::peakAlpha(*canvas, c.px, c.py), c.alpha, 3) << c.kind;

        // At the start of its pass the particle must leave no pixel at all.
        auto start = drawn(renderer, kStart);
        EXPECT_EQ(test::paintedPixels(*start), 0) << c.kind << " at p = 0";
        EXPECT_FALSE(renderer.renderingError);
    }
}

TEST(AtmosphereTest, EntriesChooseTheirPassAndFirefliesCanBeLeftOut) {
    // Three snow entries side by side (left, middle, right third) and a firefly at the bottom.
    const auto third = [](int k, const std::string& more) {
        // Each entry covers one third of the width across the top half.
        const double left = k / 3.0;
        return R"({"kind":"SNOW","count":40,"seed":3,"sizeDp":6,"color":16777215,"region":{"left":)" +
               numberText(left) + R"(,"right":)" + numberText(left + 1 / 3.0) + R"(,"top":0,"bottom":0.5})" + more +
               "}";
    };
    // The bare 7 among the entries is not an object. It must be passed over without stopping the
    // entries after it.
    SceneRenderer renderer(atmosphere(third(0, R"(,"behindSprites":true)") + "," + third(1, R"(,"behindSprites":false)") +
                                      "," + third(2, "") + "," + R"(7,)" +
                                      R"({"kind":"FIREFLY","count":20,"seed":5,"sizeDp":4,"color":16776960,)"
                                      R"("region":{"left":0,"right":1,"top":0.5,"bottom":1}})"));
    // Counts the painted pixels in the half-open box [x0, x1) × [y0, y1).
    const auto painted = [](const BitmapContext& canvas, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += test::pixel(canvas, x, y).a > 0;
        return n;
    };
    const double t = 1.7;
    auto behind = drawn(renderer, t, true);
    auto front = drawn(renderer, t, false);
    auto noFireflies = drawn(renderer, t, false, false);
    test::keepFrame(*behind, "atmosphere-behind");
    test::keepFrame(*front, "atmosphere-front");
    // The one-pixel margins used below keep the columns where two thirds meet out of the counts.
    const int third1 = kSide / 3, third2 = 2 * kSide / 3, half = kSide / 2;
    EXPECT_GT(painted(*behind, 0, 0, third1, half), 0);
    // The rest of the behind canvas, firefly half included, stays empty: the unmarked fireflies
    // draw only in front.
    EXPECT_EQ(painted(*behind, third1 + 1, 0, kSide, kSide), 0) << "only the entry marked true is behind";
    EXPECT_EQ(painted(*front, 0, 0, third1 - 1, half), 0);
    EXPECT_GT(painted(*front, third1 + 1, 0, third2 - 1, half), 0) << "marked false";
    EXPECT_GT(painted(*front, third2 + 1, 0, kSide, half), 0) << "unmarked";
    EXPECT_GT(painted(*front, 0, half, kSide, kSide), 0) << "fireflies";
    EXPECT_EQ(painted(*noFireflies, 0, half, kSide, kSide), 0) << "fireflies off";
    EXPECT_GT(painted(*noFireflies, third2 + 1, 0, kSide, half), 0) << "the other kinds stay";
    EXPECT_FALSE(renderer.renderingError);

    // Without a region, or with a kind no drawer knows, an entry draws nothing in either pass.
    SceneRenderer regionless(atmosphere(R"({"kind":"SNOW","count":40,"sizeDp":6,"color":16777215},)"
                                        R"({"kind":"SMOKE","count":40,"sizeDp":6,"color":16777215,)"
                                        R"("region":{"left":0,"top":0,"right":1,"bottom":1}})"));
    EXPECT_EQ(test::paintedPixels(*drawn(regionless, t, false)), 0);
    EXPECT_EQ(test::paintedPixels(*drawn(regionless, t, true)), 0);
}

TEST(AtmosphereTest, FlyingFirefliesSitAtTheirFlightPositions) {
    const std::string fly = R"({"kind":"FIREFLY","count":3,"seed":9,"sizeDp":12,"alpha":1,"color":16777215,)"
                            R"("flight":0.4,"flightCycles":2,"region":{"left":0.1,"top":0.1,"right":0.9,"bottom":0.9}})";
    SceneRenderer renderer(atmosphere(fly));
    // The node is read back from the loaded manifest, so the flight model is fed exactly what the
    // renderer uses.
    const SceneNode node = renderer.scene->manifest().scene.member("atmosphere").arrayValue()[0];
    // The region 0.1 to 0.9 of 400 points is 40 to 360, given here as an origin of 40 and a size
    // of 320.
    const Rect region{40, 40, 320, 320};
    // Seed 9, with five samples for each of the three fireflies.
    const auto& samples = renderer.randomSamples(9, 15);
    for (const double t : {2.0, 7.5}) {
        auto canvas = drawn(renderer, t);
        test::keepFrame(*canvas, "atmosphere-flight-" + numberText(t));
        for (int i = 0; i < 3; ++i) {
            const V2Motion::FireflyPose at =
                V2Motion::FireflyFlight(node, i, samples, region, 1, 12, renderer.scene->period()).pose(t);
            // Each firefly's brightness is sin² of π times the loop fraction, offset by its first
            // sample, sample 5i.
            const double a = std::pow(std::sin(std::numbers::pi * std::fmod(t / 12 + samples[5 * i], 1.0)), 2);
            if (a < 0.2) continue;  // too faint to find
            // The glow's centre (alpha byte 160) under the core disc, both at a.
            const double centre = 1 - (1 - 160.0 / 255 * a) * (1 - a);
            // A lower bound rather than an exact value, since another firefly's glow can overlap
            // and only raise the alpha.
            EXPECT_GE(test::peakAlpha(*canvas, at.x, at.y), std::lround(centre * 255) - 3) << "firefly " << i << " at " << t;
        }
    }
}

TEST(AtmosphereTest, VersionTwoDrawsSnowFromMarksKeyedByPixelScale) {
    const std::string snow = entry("SNOW", 10);
    SceneRenderer v1(atmosphere(snow));
    auto circles = drawn(v1, kHalfway);
    // rfind(prefix, 0) == 0 tests for a prefix. Version 1 must cache no mark.
    for (const auto& [key, image] : v1.crops) EXPECT_NE(key.rfind("mark:", 0), 0u) << key;
    EXPECT_GT(test::paintedPixels(*circles), 0);

    SceneRenderer v2(test::v2SceneWith(R"({"loopSeconds":12,"atmosphere":[)" + snow + "]}"));
    auto marked = drawn(v2, kHalfway);
    test::keepFrame(*marked, "atmosphere-snow-marks");
    std::vector<std::string> keys;
    for (const auto& [key, image] : v2.crops) keys.push_back(key);
    // One entry of one particle makes exactly one mark.
    ASSERT_EQ(keys.size(), 1u);
    // The key begins with the kind and the colour in number text, and ends with the pixel scale,
    // here 1.0.
    EXPECT_EQ(keys[0].rfind("mark:SNOW:3368652.0:", 0), 0u) << keys[0];
    EXPECT_EQ(keys[0].substr(keys[0].size() - 4), ":1.0");

    // The flake stands where the version-2 snow pose puts it.
    const SceneNode node = v2.scene->manifest().scene.member("atmosphere").arrayValue()[0];
    const V2Particles::Pose pose =
        V2Particles::snowPose(node, 0, v2.randomSamples(11, 5), kHalfway, 12, kArtwork, 1);
    const test::Centre centre = test::alphaCentre(*marked);
    EXPECT_NEAR(centre.x, pose.position.x, 1);
    EXPECT_NEAR(centre.y, pose.position.y, 1);

    // The same scene on a canvas with two pixels per point.
    auto doubled = test::flippedCanvas(kSide, kSide, 2);
    v2.drawAtmosphere(*doubled, false, true, kArtwork, kHalfway);
    ASSERT_EQ(v2.crops.size(), 2u) << "a new mark for the new pixel scale";
    bool scaled = false;
    for (const auto& [key, image] : v2.crops) scaled |= key.substr(key.size() - 4) == ":2.0";
    EXPECT_TRUE(scaled);
}

TEST(AtmosphereTest, MarksOfOneEntryStayWithinTheirBudget) {
    // 512 embers of 100 dp at the density of a 3840-point-wide frame: about 3.5 GiB of marks at
    // full scale. The canvas is small; the marks are made whatever it shows.
    const std::string embers =
        R"({"kind":"EMBER","count":512,"seed":4,"sizeDp":100,"alpha":1,"color":16746496,)"
        R"("region":{"left":0.4,"top":0.4,"right":0.41,"bottom":0.41}})";
    SceneRenderer renderer(test::v2SceneWith(R"({"loopSeconds":12,"atmosphere":[)" + embers + "]}"));
    // The density, the 3840 × 2160 artwork and 100 dp embers together make the marks far larger
    // than the canvas.
    renderer.density = 2.5;
    auto canvas = test::flippedCanvas(32, 32);
    renderer.drawAtmosphere(*canvas, false, true, {0, 0, 3840, 2160}, 5);
    double bytes = 0;
    std::set<std::string> scales;
    for (const auto& [key, image] : renderer.crops) {
        ASSERT_EQ(key.rfind("mark:EMBER:", 0), 0u);
        // Summed in double, so a large total cannot overflow.
        bytes += double(image->bytesPerRow()) * image->height();
        scales.insert(key.substr(key.rfind(':') + 1));
    }
    EXPECT_GT(renderer.crops.size(), 100u);
    // The marks of one entry must fit in 64 MiB.
    EXPECT_LE(bytes, 64.0 * 1024 * 1024);
    ASSERT_EQ(scales.size(), 1u) << "one lower scale for the whole entry";
    EXPECT_LT(std::stod(*scales.begin()), 0.5);
}

TEST(AtmosphereTest, AMarkMadeAtALowerScaleIsDrawnAtItsSizeInPoints) {
    // One ember whose mark would need over 64 MiB at the canvas's 16 pixels per point. The
    // canvas shows a window around a point 0.6 R right of the ember, where its glow's alpha is
    // 0.35 × (1 − (0.6 − 0.22) / 0.78) of the peak: a mark drawn at another size shows another.
    const std::string ember = R"({"kind":"EMBER","count":1,"seed":11,"sizeDp":100,"alpha":1,"color":16777215,)"
                              R"("region":{"left":0,"top":0,"right":1,"bottom":1}})";
    SceneRenderer renderer(test::v2SceneWith(R"({"loopSeconds":12,"atmosphere":[)" + ember + "]}"));
    const Rect artwork{0, 0, 4000, 4000};
    const SceneNode node = renderer.scene->manifest().scene.member("atmosphere").arrayValue()[0];
    const auto& samples = renderer.randomSamples(11, 5);
    const double time = 0.35;
    const V2Particles::Pose pose = V2Particles::emberPose(node, 0, samples, time, 12, artwork, 1);
    ASSERT_GT(pose.alpha, 0.3);
    // The glow reaches three times the particle's size: 3 × 100 × 0.707 ≈ 212 points, times
    // scaleX.
    const double radius = 3 * 100 * (0.75 * s1 + 0.5) * pose.scaleX;  // the glow's radius in points
    const double probeX = pose.position.x + 0.6 * radius;

    // A 16 × 16 canvas at 16 pixels per point, flipped and shifted so the point (x, pose y) falls
    // at pixel (8, 8): the window spans one point from x − 0.5.
    const auto window = [&](double x) {
        auto canvas = std::make_unique<BitmapContext>(16, 16, BitmapLayout::rgbaPremultipliedLast);
        canvas->translate(0, 16);
        canvas->scale(16, -16);
        canvas->translate(-(x - 0.5), -(pose.position.y - 0.5));
        renderer.drawAtmosphere(*canvas, false, true, artwork, time);
        return canvas;
    };
    auto inside = window(probeX);
    ASSERT_EQ(renderer.crops.size(), 1u);
    const std::string& key = renderer.crops.begin()->first;
    // A scale below 16 shows the mark was made smaller than the canvas's pixel scale.
    EXPECT_LT(std::stod(key.substr(key.rfind(':') + 1)), 16) << key;
    // 0.35 × (1 − 0.38 / 0.78) ≈ 0.179 of the pose alpha, about byte 46 at full alpha.
    const double expected = 0.35 * (1 - (0.6 - 0.22) / 0.78) * pose.alpha;
    EXPECT_NEAR(test::pixel(*inside, 8, 8).a, expected * 255, 4);
}

TEST(AtmosphereTest, LeavesNeedTheirSheetAndStandAtTheirPose) {
    const std::string leaf =
        R"({"kind":"LEAF","count":1,"seed":2,"sizeDp":40,"alpha":1,"sheet":"leaves.png","lifeLoops":1,)"
        R"("cells":[{"x":0,"y":0,"width":8,"height":4}],"sources":[{"u":0.5,"v":0.2}],)"
        R"("region":{"left":0,"top":0,"right":1,"bottom":1}})";
    const std::string scene = R"({"loopSeconds":12,"atmosphere":[)" + leaf + "]}";
    SceneRenderer bare(test::sceneWith(nullptr, scene));
    // Without leaves.png among the images, nothing is drawn.
    EXPECT_EQ(test::paintedPixels(*drawn(bare, 4)), 0) << "no sheet, no leaves";

    SceneRenderer renderer(test::sceneWith(nullptr, scene, nullptr,
                                           {{"leaves.png", test::solidImage(8, 4, {0, 200, 0, 255})}}));
    const SceneNode node = renderer.scene->manifest().scene.member("atmosphere").arrayValue()[0];
    // The model is built from the same node, artwork and period as the renderer's own drawing.
    const V2Particles::LeafModel model(node, kArtwork, kArtwork, 1, 12, renderer.scene->period());
    ASSERT_TRUE(model.usable());
    double time = 0;
    V2Particles::LeafModel::Pose pose;
    // Steps in quarter seconds until alpha exceeds 0.9. The ASSERT after the loop fails if no such
    // moment comes.
    for (; time < 12; time += 0.25) {  // a moment when the leaf is fully shown
        pose = model.pose(0, time);
        if (pose.alpha > 0.9) break;
    }
    ASSERT_GT(pose.alpha, 0.9);
    auto canvas = drawn(renderer, time);
    test::keepFrame(*canvas, "atmosphere-leaf");
    const test::Centre centre = test::alphaCentre(*canvas);
    EXPECT_NEAR(centre.x, pose.position.x, 1);
    EXPECT_NEAR(centre.y, pose.position.y, 1);
    // The summed alpha over 255 approximates the leaf's scaled cell area times its alpha, within
    // 10% of the cell area.
    EXPECT_NEAR(centre.weight / 255, pose.width * pose.height * std::fabs(pose.scaleX * pose.scaleY) * pose.alpha,
                0.1 * pose.width * pose.height);
    // The expected green is the sheet's 200 scaled by the pose alpha.
    EXPECT_NEAR(test::pixel(*canvas, int(pose.position.x), int(pose.position.y)).g, 200 * pose.alpha, 4);
    // The leaf crop is keyed by the sheet name and the cell rectangle.
    EXPECT_EQ(renderer.crops.count("leaf:leaves.png:(0.0, 0.0, 8.0, 4.0)"), 1u);
}

TEST(AtmosphereTest, VectorParticlesCloseTheirLoop) {
    std::string entries;
    // Twelve particles of every vector kind at two cycles per loop, all over the whole frame.
    for (const char* kind : {"PETAL", "SNOW", "STAR", "EMBER", "RAIN", "STEAM", "SEED", "FIREFLY"})
        entries += (entries.empty() ? "" : ",") +
                   std::string(R"({"count":12,"seed":21,"sizeDp":5,"cyclesPerLoop":2,"color":16760576,)") +
                   R"("region":{"left":0,"top":0,"right":1,"bottom":1},"kind":")" + kind + R"("})";
    SceneRenderer renderer(atmosphere(entries));
    for (const double t : {0.4, 5.3}) {
        // Each frame is compared with the one a full 12 s loop later.
        const ImageRef a = drawn(renderer, t)->makeImage(), b = drawn(renderer, t + 12)->makeImage();
        EXPECT_LE(test::maxChannelDifference(*a, *b), 1) << t;
    }
}

}  // namespace
}  // namespace zorvik
