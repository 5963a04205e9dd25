// Breathing layers and candle flames: where their grids put the patch's points, and the pixels
// the mesh warp then draws, against hand-worked places; and the flame of height 0.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "core/reference/scene_renderer.h"
#include "tests/core/reference/modules/modules_test_support.h"

namespace zorvik {
namespace {

using test::RGBA;

using namespace test::palette;
constexpr Rect kArtwork{0, 0, 100, 100};

class SceneBreathingTest : public test::MainThreadTest {};
class SceneFlameTest : public test::MainThreadTest {};

// ---- Breathing layers ----

// The patch fills the artwork; the chest (0.25…0.75 × 0.375…0.875) lies on grid lines.
constexpr const char* kChest =
    R"("res":"patch.png","region":{"left":0,"top":0,"right":1,"bottom":1},)"
    R"("chest":{"left":0.25,"top":0.375,"right":0.75,"bottom":0.875},"rise":0.1)";

std::shared_ptr<LoadedScene> breathingScene(const std::string& entry) {
    // Red above the chest, blue in it, green below: edges at rows 60 and 140 of 160.
    const ImageRef patch = test::paintedImage(160, 160, [](int, int y) { return y < 60 ? kRed : y < 140 ? kBlue : kGreen; });
    return test::sceneWith(nullptr, R"({"loopSeconds":12,"breathingLayers":[)" + entry + "]}", nullptr,
                           {{"patch.png", patch}});
}

TEST_F(SceneBreathingTest, TheChestTopRisesWhileItsSidesAndBottomStay) {
    SceneRenderer renderer(breathingScene(std::string("{") + kChest + R"(,"cyclesPerLoop":1,"sighAt":-1})"));
    const SceneNode entry = renderer.scene->manifest().scene.member("breathingLayers").arrayValue()[0];
    const Rect region{0, 0, 1, 1}, chest{0.25, 0.375, 0.5, 0.5};
    struct Case {
        const char* name;
        double u, v, time;
        Point expected;
    } cases[] = {
        // Full breath at p = 0.5: the top edge's middle rises by rise × A.height.
        {"top edge, middle", 0.5, 0.375, 6, {50, 27.5}},
        {"top edge, no breath at p = 0", 0.5, 0.375, 0, {50, 37.5}},
        {"left edge", 0.25, 0.5, 6, {25, 50}},
        {"right edge", 0.75, 0.5, 6, {75, 50}},
        {"bottom edge", 0.5, 0.875, 6, {50, 87.5}},
        {"above the chest", 0.5, 0.3, 6, {50, 30}},
        // Halfway down the chest the fall-off is s(0.5) = 0.5.
        {"middle of the chest", 0.5, 0.625, 6, {50, 62.5 - 5}},
        // 0.1 of the chest's width in from its left side: s(0.1 / 0.24) of the lift.
        {"eased side", 0.3, 0.375, 6, {30, 37.5 - 10 * (0.1 / 0.24) * (0.1 / 0.24) * (3 - 2 * 0.1 / 0.24)}},
    };
    for (const Case& c : cases) {
        const Point p = renderer.breathingPoint(entry, c.u, c.v, region, chest, c.time, kArtwork);
        EXPECT_NEAR(p.x, c.expected.x, 1e-9) << c.name;
        EXPECT_NEAR(p.y, c.expected.y, 1e-9) << c.name;
    }

    // The drawn stripes: the red/blue edge at 37.5 rises to 27.5 in the chest's middle only.
    auto canvas = test::flippedCanvas(100, 100);
    renderer.drawBreathingLayers(*canvas, kArtwork, 100, 100, 6);
    test::keepFrame(*canvas, "breathing-full");
    ASSERT_FALSE(renderer.renderingError);
    struct Probe {
        int x, y;
        RGBA colour;
    } probes[] = {{50, 25, kRed},  {50, 30, kBlue}, {50, 36, kBlue},  {10, 36, kRed},   {10, 39, kBlue},
                  {90, 36, kRed},  {30, 32, kRed},  {30, 35, kBlue},  {50, 86, kBlue},  {50, 89, kGreen},
                  {10, 89, kGreen}};
    for (const Probe& p : probes)
        test::expectNear(test::pixel(*canvas, p.x, p.y), p.colour, 8,
                         "breathing at " + std::to_string(p.x) + "," + std::to_string(p.y));

    auto still = test::flippedCanvas(100, 100);
    renderer.drawBreathingLayers(*still, kArtwork, 100, 100, 0);
    test::expectNear(test::pixel(*still, 50, 36), kRed, 8, "no breath: above the edge");
    test::expectNear(test::pixel(*still, 50, 39), kBlue, 8, "no breath: below the edge");
}

TEST_F(SceneBreathingTest, DefaultsBreatheThreeTimesAndSighOnce) {
    SceneRenderer renderer(breathingScene(std::string("{") + kChest + "}"));
    const SceneNode entry = renderer.scene->manifest().scene.member("breathingLayers").arrayValue()[0];
    const Rect region{0, 0, 1, 1}, chest{0.25, 0.375, 0.5, 0.5};
    const auto lift = [&](double time) {
        return 37.5 - renderer.breathingPoint(entry, 0.5, 0.375, region, chest, time, kArtwork).y;
    };
    EXPECT_NEAR(lift(2), 10, 1e-9);  // p = 1/6: the first full breath, before the sigh
    EXPECT_NEAR(lift(4), 0, 1e-9);   // p = 1/3: breathed out
    // p = 0.72, halfway through the sigh: 0.5 − 0.5 cos(4.32π) + 0.4.
    EXPECT_NEAR(lift(8.64), 10 * (0.5 - 0.5 * std::cos(0.32 * std::numbers::pi) + 0.4), 1e-9);
    EXPECT_NEAR(lift(12 + 2), 10, 1e-9);  // the loop repeats

    // Without a chest, or with no rise, nothing moves.
    SceneRenderer flat(breathingScene(R"({"res":"patch.png","region":{"right":1,"bottom":1},"rise":0.1})"));
    const SceneNode chestless = flat.scene->manifest().scene.member("breathingLayers").arrayValue()[0];
    const Point p = flat.breathingPoint(chestless, 0.5, 0.5, region, {}, 2, kArtwork);
    EXPECT_EQ(p.x, 50);
    EXPECT_EQ(p.y, 50);
}

// ---- Candle flames ----

// The Part's flicker at scene time t of a 12 s loop.
double flicker(double time) {
    const double phi = (time / 12 - std::floor(time / 12)) * 2 * std::numbers::pi;
    return 0.62 * std::sin(7 * phi) + 0.26 * std::sin(17 * phi + 0.8) + 0.12 * std::sin(29 * phi + 1.7);
}

std::shared_ptr<LoadedScene> flameScene(const std::string& entries, ImageRef image) {
    return test::sceneWith(nullptr, R"({"loopSeconds":12,"candleFlames":[)" + entries + "]}", nullptr,
                           {{"flame.png", std::move(image)}});
}

TEST_F(SceneFlameTest, TheTipLeansAndStretchesWhileTheWickStays) {
    const Rect region{0.4, 0.5, 0.2, 0.2};
    const auto point = [&](const char* wickV, double u, double v) {
        SceneRenderer renderer(flameScene(std::string(R"({"res":"flame.png","wickV":)") + wickV + "}",
                                          test::solidImage(2, 2, kRed)));
        const SceneNode entry = renderer.scene->manifest().scene.member("candleFlames").arrayValue()[0];
        return SceneRenderer::flamePoint(entry, u, v, region, kArtwork, 10, 4);
    };
    struct Case {
        const char* name;
        const char* wickV;
        double u, v;
        Point expected;
    } cases[] = {
        {"tip", "0.7", 0, 0, {50, 46}},
        {"wick", "0.7", 0.5, 1, {50, 70}},
        {"halfway", "0.7", 0, 0.5, {40 + 10 * std::pow(0.5, 1.5), 60 - 4 * std::pow(0.5, 1.5)}},
        // Height 0: the tip row would be 0 / 0; the flame stays as drawn.
        {"height 0, tip", "0.5", 0, 0, {40, 50}},
        {"height 0, below", "0.5", 1, 1, {60, 70}},
        // A wick above the region: every point moves by (lean, −stretch).
        {"wick above, bottom", "0.4", 0.5, 1, {60, 66}},
    };
    for (const Case& c : cases) {
        const Point p = point(c.wickV, c.u, c.v);
        EXPECT_NEAR(p.x, c.expected.x, 1e-9) << c.name;
        EXPECT_NEAR(p.y, c.expected.y, 1e-9) << c.name;
    }
}

TEST_F(SceneFlameTest, GlowCentreFollowsTheFlicker) {
    // A clear flame image, so only the glow shows: 0x70FFC56C at its centre, times the flicker alpha.
    const std::string entry =
        R"({"res":"flame.png","region":{"left":0.45,"top":0.5,"right":0.55,"bottom":0.7},"wickU":0.5,"wickV":0.7})";
    for (const double time : {0.0, 12.0 / 28}) {
        SceneRenderer renderer(flameScene(entry, test::solidImage(4, 4, {0, 0, 0, 0})));
        auto canvas = test::flippedCanvas(100, 100);
        renderer.drawCandleFlames(*canvas, kArtwork, 100, 100, time);
        test::keepFrame(*canvas, "flame-glow-" + std::to_string(time));
        ASSERT_FALSE(renderer.renderingError);
        const double alpha = (100 + 38 * flicker(time)) / 255;
        const double a = 0x70 / 255.0 * alpha;
        // H = 20: the centre lies 6 points above the wick, 0.3 × lean to its right.
        const int x = static_cast<int>(50 + 0.3 * flicker(time) * 20 * 0.12);
        test::expectNear(test::pixel(*canvas, x, 64),
                         {int(std::lround(255 * a)), int(std::lround(197 * a)), int(std::lround(108 * a)),
                          int(std::lround(255 * a))},
                         2, "glow centre at t = " + std::to_string(time));
        EXPECT_EQ(test::pixel(*canvas, 2, 2).a, 0) << "beyond 2.3 × H";
    }
}

TEST_F(SceneFlameTest, TheFlameBendsFromItsWick) {
    // Left half red, right half blue; region (20, 20, 60, 50), wick at its bottom: H = 50.
    const ImageRef halves = test::paintedImage(60, 100, [](int x, int) { return x < 30 ? kRed : kBlue; });
    const std::string entry = R"({"res":"flame.png","region":{"left":0.2,"top":0.2,"right":0.8,"bottom":0.7},)"
                              R"("wickU":0.5,"wickV":0.7,"leanFraction":1,"stretchFraction":0})";
    SceneRenderer renderer(flameScene(entry, halves));
    auto canvas = test::filledCanvas(100, kBlack);
    renderer.drawCandleFlames(*canvas, kArtwork, 100, 100, 0);
    test::keepFrame(*canvas, "flame-bent");
    ASSERT_FALSE(renderer.renderingError);
    const double lean = flicker(0) * 50;  // about 15 points
    ASSERT_GT(lean, 10);
    // The red/blue edge at x = 50 moves by lean × w, w = ((0.7 − y) / 0.5)^1.5.
    for (const int row : {21, 45, 68}) {
        const double w = std::pow((0.7 - (row + 0.5) / 100) / 0.5, 1.5);
        const int edge = static_cast<int>(std::lround(50 + lean * w));
        const RGBA left = test::pixel(*canvas, edge - 3, row), right = test::pixel(*canvas, edge + 3, row);
        EXPECT_GT(left.r, left.b) << "row " << row << ", left of the edge at " << edge;
        EXPECT_GT(right.b, right.r) << "row " << row << ", right of the edge at " << edge;
    }
}

TEST_F(SceneFlameTest, AWickAtTheTopGivesAFlatFlameWithoutGlow) {
    const ImageRef halves = test::paintedImage(60, 100, [](int x, int) { return x < 30 ? kRed : kBlue; });
    SceneRenderer renderer(flameScene(
        R"({"res":"flame.png","region":{"left":0.2,"top":0.2,"right":0.8,"bottom":0.7},"wickU":0.5,"wickV":0.2})",
        halves));
    auto canvas = test::filledCanvas(100, kBlack);
    renderer.drawCandleFlames(*canvas, kArtwork, 100, 100, 0);
    test::keepFrame(*canvas, "flame-flat");
    ASSERT_FALSE(renderer.renderingError);
    for (const int row : {21, 45, 68}) {
        test::expectNear(test::pixel(*canvas, 47, row), kRed, 3, "left of the undeformed edge");
        test::expectNear(test::pixel(*canvas, 53, row), kBlue, 3, "right of the undeformed edge");
    }
    test::expectNear(test::pixel(*canvas, 10, 10), kBlack, 0, "no glow");
}

// Entries with numbers no validation has checked draw nothing and record no error; the good one
// after them still draws.
TEST_F(SceneFlameTest, HostileVersionOneNumbersLeaveTheirEntryOut) {
    const ImageRef red = test::solidImage(4, 4, kRed);
    const std::string good = R"({"res":"flame.png","region":{"left":0.6,"top":0.6,"right":0.9,"bottom":0.9},)"
                             R"("wickU":0.75,"wickV":0.6})";
    const char* flames[] = {
        R"({"res":"flame.png","region":{"right":0.5,"bottom":0.5},"wickV":1e308})",
        R"({"res":"flame.png","region":{"right":0.5,"bottom":0.5},"wickV":0.5,"wickU":1e308})",
        R"({"res":"flame.png","region":{"right":1e308,"bottom":0.5},"wickV":0})",
        R"({"res":"flame.png","region":{"right":0.5,"bottom":0.5},"wickV":0.5,"leanFraction":1e308})",
        R"({"res":"none.png","region":{"right":0.5,"bottom":0.5},"wickV":0.5})",
    };
    for (const char* flame : flames) {
        SceneRenderer renderer(flameScene(std::string(flame) + "," + good, red));
        auto canvas = test::filledCanvas(100, kBlack);
        renderer.drawCandleFlames(*canvas, kArtwork, 100, 100, 1);
        EXPECT_FALSE(renderer.renderingError) << flame;
        EXPECT_EQ(cairo_status(canvas->cairo()), CAIRO_STATUS_SUCCESS) << flame;
        test::expectNear(test::pixel(*canvas, 25, 40), kBlack, 0, flame);
        test::expectNear(test::pixel(*canvas, 75, 75), kRed, 3, std::string(flame) + ": the good flame");
    }

    const ImageRef patch = test::solidImage(4, 4, kRed);
    for (const char* breathing :
         {R"({"res":"patch.png","region":{"right":0.5,"bottom":0.5},"chest":{"right":0.5,"bottom":0.5},)"
          R"("rise":0.1,"cyclesPerLoop":1e308})",
          R"({"res":"patch.png","region":{"right":0.5,"bottom":0.5},"chest":{"right":0.5,"bottom":0.5},"rise":1e308})",
          R"({"res":"patch.png","region":{"right":1e308,"bottom":0.5}})"}) {
        SceneRenderer renderer(test::sceneWith(
            nullptr,
            std::string(R"({"loopSeconds":12,"breathingLayers":[)") + breathing +
                R"(,{"res":"patch.png","region":{"left":0.6,"top":0.6,"right":0.9,"bottom":0.9}}]})",
            nullptr, {{"patch.png", patch}}));
        auto canvas = test::filledCanvas(100, kBlack);
        renderer.drawBreathingLayers(*canvas, kArtwork, 100, 100, 1);
        EXPECT_FALSE(renderer.renderingError) << breathing;
        test::expectNear(test::pixel(*canvas, 25, 40), kBlack, 0, breathing);
        test::expectNear(test::pixel(*canvas, 75, 75), kRed, 3, std::string(breathing) + ": the good patch");
    }
}

}  // namespace
}  // namespace zorvik
