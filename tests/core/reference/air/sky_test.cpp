// Twinkles, shooting stars and steam by their pixels: a twinkle's centre worked by hand, the
// window in which a shooting star flies, the even spacing of steam puffs, and which pass draws
// a sky entry in each manifest version.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "base/number_text.h"
#include "core/simulations/v2_particles.h"
#include "tests/core/reference/air/air_test_support.h"

namespace zorvik {
namespace {


TEST(TwinkleTest, CentrePixelAtFullPulse) {
    // s = sin(π/2) = 1, so b = alpha = 0.9. The glow's centre has the stop 0 colour (219, 232,
    // 255) at alpha byte 178, drawn at b × 205/255; the core disc (228, 237, 255) lies over it at
    // b × 230/255. Both premultiplied onto a clear canvas:
    SceneRenderer renderer(test::sceneWith(nullptr, R"({"loopSeconds":12})"));
    renderer.density = 2;
    const SceneNode twinkle = SceneNode::decode(R"({"u":0.5,"v":0.5,"sizeDp":3,"alpha":0.9,"phase":1.5707963267948966})");
    auto canvas = test::flippedCanvas(100, 100);
    renderer.drawTwinkle(*canvas, twinkle, {0, 0, 100, 100}, 0);
    test::keepFrame(*canvas, "twinkle");
    const double glow = 178.0 / 255 * 0.9 * 205 / 255, core = 0.9 * 230 / 255;
    const auto channel = [&](double g, double c) { return std::lround(255 * (c / 255 * core + g / 255 * glow * (1 - core))); };
    const test::RGBA expected{int(channel(219, 228)), int(channel(232, 237)), int(channel(255, 255)),
                              int(std::lround(255 * (core + glow * (1 - core))))};
    test::expectNear(test::pixel(*canvas, 50, 50), expected, 2, "centre");
    // 3.8 × 3 × 2 = 22.8 points of glow: nothing beyond it.
    EXPECT_EQ(test::pixel(*canvas, 50, 50 + 24).a, 0);
    EXPECT_GT(test::pixel(*canvas, 50, 50 + 10).a, 0);

    // A colour sets the glow and the core (each channel raised halfway to 255).
    const SceneNode red = SceneNode::decode(R"({"u":0.5,"v":0.5,"sizeDp":3,"alpha":0.9,"phase":1.5707963267948966,"color":16711680})");
    auto tinted = test::flippedCanvas(100, 100);
    renderer.drawTwinkle(*tinted, red, {0, 0, 100, 100}, 0);
    const test::RGBA centre = test::pixel(*tinted, 50, 50);
    EXPECT_NEAR(centre.g, std::lround(255 * (127.0 / 255 * core)), 2);
    EXPECT_NEAR(centre.r, expected.a, 2);
}

std::unique_ptr<BitmapContext> streak(SceneRenderer& renderer, const SceneNode& star, double time) {
    auto canvas = test::flippedCanvas(200, 100);
    renderer.drawShootingStar(*canvas, star, {0, 0, 200, 100}, time);
    return canvas;
}

TEST(ShootingStarTest, FliesFromTwoPointFourToFourPointOneSecondsOfEveryLoop) {
    SceneRenderer renderer(test::sceneWith(nullptr, R"({"loopSeconds":12})"));
    const SceneNode star = SceneNode::decode(R"({"fromU":0.1,"fromV":0.5,"toU":0.9,"toV":0.5})");
    struct Case {
        double time;
        bool visible;
    } cases[] = {{0, false}, {2.3, false}, {2.4, false}, {2.5, true}, {3.2, true}, {4.05, true}, {4.15, false},
                 {8, false},  {14.5, true}, {16.2, false}};
    for (const Case& c : cases)
        EXPECT_EQ(test::paintedPixels(*streak(renderer, star, c.time)) > 0, c.visible) << c.time;

    // Halfway (q = 0.5, t = 2.4 + 0.85): the head at x = 20 + 0.5 × 160 = 100, the tail back to
    // progress 0.34, x = 74.4, and no further (plus the wide stroke's 2-point cap).
    auto half = streak(renderer, star, 3.25);
    test::keepFrame(*half, "shooting-star");
    int first = 200, last = -1;
    for (int x = 0; x < 200; ++x)
        for (int y = 0; y < 100; ++y)
            if (test::pixel(*half, x, y).a > 0) first = std::min(first, x), last = std::max(last, x);
    EXPECT_GE(first, 72);
    EXPECT_LE(first, 80);
    EXPECT_LE(last, 102);
    // The head: alpha f × 235/255 with f = smoothstep(0.5 / 0.12) × smoothstep(0.5 / 0.28) = 1,
    // over the last tail segment's strokes.
    EXPECT_GE(test::peakAlpha(*half, 100, 50), 230);
}

TEST(ShootingStarTest, APeriodOfNoLoopsReadsAsOne) {
    SceneRenderer renderer(test::sceneWith(nullptr, R"({"loopSeconds":12})"));
    const SceneNode one = SceneNode::decode(R"({"fromU":0.1,"fromV":0.5,"toU":0.9,"toV":0.5})");
    for (const char* loops : {"0", "-2"}) {
        const SceneNode star = SceneNode::decode(
            std::string(R"({"fromU":0.1,"fromV":0.5,"toU":0.9,"toV":0.5,"periodLoops":)") + loops + "}");
        for (const double t : {0.0, 3.25, 15.25}) {
            const ImageRef a = streak(renderer, star, t)->makeImage(), b = streak(renderer, one, t)->makeImage();
            EXPECT_EQ(test::maxChannelDifference(*a, *b), 0) << loops << " at " << t;
        }
    }
}

// The compositor draws a streak exactly inside the window of the shared formula the layer tree
// uses too: nothing where the formula shows none, a streak wherever the flight is well under way
// (at its very ends the fade rounds to nothing).
TEST(ShootingStarTest, TheCompositorFliesInTheSharedWindow) {
    SceneRenderer renderer(test::sceneWith(nullptr, R"({"loopSeconds":12})"));
    for (const char* extra : {"", R"(,"at":0.9,"durationSeconds":3)", R"(,"periodLoops":2,"at":0.55)",
                              R"(,"periodLoops":0,"at":0)", R"(,"at":-0.3,"durationSeconds":0.5)"}) {
        SCOPED_TRACE(extra);
        const SceneNode star =
            SceneNode::decode(std::string(R"({"fromU":0.1,"fromV":0.5,"toU":0.9,"toV":0.5)") + extra + "}");
        int inside = 0;
        for (double t = -3; t < 27; t += 0.05) {
            const std::optional<double> q = V2Particles::shootingStarProgress(star, t, 12);
            const bool drawn = test::paintedPixels(*streak(renderer, star, t)) > 0;
            if (!q) {
                EXPECT_FALSE(drawn) << t;
            } else if (*q > 0.03 && *q < 0.97) {
                EXPECT_TRUE(drawn) << t << " at progress " << *q;
                ++inside;
            }
        }
        EXPECT_GT(inside, 0);
    }
}

std::unique_ptr<BitmapContext> steam(SceneRenderer& renderer, double time) {
    auto canvas = test::flippedCanvas(200, 200);
    renderer.drawSteamAndStars(*canvas, {0, 0, 200, 200}, time);
    return canvas;
}

TEST(SteamTest, PuffsAreEvenlySpacedAndNeedAWidth) {
    // Seven puffs a seventh of a cycle apart: after a seventh of a cycle (12 s / 6 / 7) every
    // puff stands where its neighbour stood, so the frame is the same.
    SceneRenderer plume(test::sceneWith(nullptr, R"({"loopSeconds":12,"steam":[{"u":0.5,"v":0.8,"width":0.2,"height":0.6}]})"));
    for (const double t : {0.3, 5.1}) {
        auto now = steam(plume, t);
        auto later = steam(plume, t + 12.0 / 6 / 7);
        test::keepFrame(*now, "steam-" + numberText(t));
        EXPECT_GT(test::paintedPixels(*now), 0);
        EXPECT_LE(test::maxChannelDifference(*now->makeImage(), *later->makeImage()), 2) << t;
        auto apart = steam(plume, t + 12.0 / 6 / 14);
        EXPECT_GT(test::maxChannelDifference(*now->makeImage(), *apart->makeImage()), 8) << "half a spacing moves them";
    }
    // The bold set is denser.
    SceneRenderer bold(test::sceneWith(nullptr, R"({"loopSeconds":12,"steam":[{"u":0.5,"v":0.8,"width":0.2,"height":0.6,"bold":true}]})"));
    EXPECT_GT(test::alphaCentre(*steam(bold, 0.3)).weight, test::alphaCentre(*steam(plume, 0.3)).weight);

    SceneRenderer narrow(test::sceneWith(nullptr, R"({"loopSeconds":12,"steam":[{"u":0.5,"v":0.8,"height":0.6}]})"));
    EXPECT_EQ(test::paintedPixels(*steam(narrow, 0.3)), 0);
}

TEST(SkyLayerTest, SkyEntriesDrawOnceInTheirVersionsPass) {
    const std::string node =
        R"({"loopSeconds":12,"twinkles":[{"u":0.25,"v":0.5,"sizeDp":4,"layer":"sky","phase":1.5707963267948966}],)"
        R"("shootingStars":[{"layer":"sky","fromU":0.5,"fromV":0.2,"toU":0.9,"toV":0.2}]})";
    const auto passes = [](SceneRenderer& renderer, double time) {
        auto sky = test::flippedCanvas(200, 200), late = test::flippedCanvas(200, 200);
        renderer.density = 1;
        renderer.drawSkyLayer(*sky, {0, 0, 200, 200}, time);
        renderer.drawSteamAndStars(*late, {0, 0, 200, 200}, time);
        return std::pair{test::paintedPixels(*sky), test::paintedPixels(*late)};
    };
    SceneRenderer v1(test::sceneWith(nullptr, node));
    SceneRenderer v2(test::v2SceneWith(node));
    for (const double t : {0.0, 3.25}) {  // the twinkle alone, then with the star in flight
        const auto [sky1, late1] = passes(v1, t);
        EXPECT_EQ(sky1, 0) << "version 1 has no sky layer";
        EXPECT_GT(late1, 0);
        const auto [sky2, late2] = passes(v2, t);
        EXPECT_EQ(sky2, late1) << "the same entries, drawn in the sky pass";
        EXPECT_EQ(late2, 0);
    }
    // Ordinary entries of version 2 stay in the late pass.
    SceneRenderer ordinary(test::v2SceneWith(R"({"loopSeconds":12,"twinkles":[{"u":0.25,"v":0.5,"layer":"ground"}]})"));
    const auto [sky, late] = passes(ordinary, 0.5);
    EXPECT_EQ(sky, 0);
    EXPECT_GT(late, 0);
}

TEST(SkyLayerTest, SkyDriftersFollowTheSkyStarsInVersionTwoOnly) {
    // A still sky drifter (a sway of no travel) covering (50, 50)…(150, 150) over a sky twinkle
    // at (100, 100): drawn after it, the drifter's green hides the twinkle's white.
    const std::string node =
        R"({"loopSeconds":12,"twinkles":[{"u":0.5,"v":0.5,"sizeDp":8,"layer":"sky","phase":1.5707963267948966}],)"
        R"("drifters":[{"layer":"sky","sheet":{"res":"cloud.png","cells":[{"right":1,"bottom":1}]},)"
        R"("width":0.5,"v":0.25,"startU":0.25,"travelU":0}]})";
    const ImageMap cloud{{"cloud.png", test::solidImage(10, 10, {0, 255, 0, 255})}};
    SceneRenderer v2(test::v2SceneWith(node, 12, 1536, cloud));
    v2.density = 1;
    auto sky = test::flippedCanvas(200, 200);
    v2.drawSkyLayer(*sky, {0, 0, 200, 200}, 0);
    test::keepFrame(*sky, "sky-layer");
    EXPECT_FALSE(v2.renderingError);
    test::expectNear(test::pixel(*sky, 100, 100), {0, 255, 0, 255}, 2, "the drifter over the twinkle");
    EXPECT_EQ(test::pixel(*sky, 20, 20).a, 0);

    // A version-1 sky layer draws nothing at all, its drifters included; the late pass still
    // draws the twinkle, and the ordinary drifter pass leaves sky drifters alone.
    SceneRenderer v1(test::sceneWith(nullptr, node, nullptr, cloud));
    v1.density = 1;
    auto none = test::flippedCanvas(200, 200);
    v1.drawSkyLayer(*none, {0, 0, 200, 200}, 0);
    v1.drawDrifters(*none, false, {0, 0, 200, 200}, 0);
    EXPECT_EQ(test::paintedPixels(*none), 0);
    v1.drawSteamAndStars(*none, {0, 0, 200, 200}, 0);
    EXPECT_GT(test::pixel(*none, 100, 100).a, 200);
    EXPECT_LT(test::pixel(*none, 100, 100).g, 255);
}

}  // namespace
}  // namespace zorvik
