// Flocks and rays by their pixels: crossings that repeat, colours with and without an alpha
// byte, how often a bird glides, where a lone shaft points and what it adds to the scene.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "base/number_text.h"
#include "tests/core/reference/air/air_test_support.h"

namespace zorvik {
namespace {



std::unique_ptr<BitmapContext> flocks(SceneRenderer& renderer, double time, int side = 300) {
    auto canvas = test::flippedCanvas(side, side);
    renderer.density = 1;
    renderer.drawFlocks(*canvas, {0, 0, double(side), double(side)}, time);
    return canvas;
}

std::shared_ptr<LoadedScene> flockScene(const std::string& flock) {
    return test::sceneWith(nullptr, R"({"loopSeconds":12,"flocks":[)" + flock + "]}");
}

TEST(FlockTest, ACrossingRepeatsAfterItsLoops) {
    const std::string region = R"("region":{"left":0.2,"top":0.2,"right":0.8,"bottom":0.6})";
    SceneRenderer twoLoops(flockScene(R"({"kind":"BIRD","count":12,"seed":5,"sizeDp":8,"color":2236962,)"
                                      R"("loopsPerCrossing":2,)" + region + "}"));
    // A crossing of no loops would divide by zero; it reads as one loop.
    SceneRenderer noLoops(flockScene(R"({"kind":"BIRD","count":12,"seed":5,"sizeDp":8,"color":2236962,)"
                                     R"("loopsPerCrossing":0,)" + region + "}"));
    EXPECT_EQ(twoLoops.scene->period(), 24);
    EXPECT_EQ(noLoops.scene->period(), 12);
    for (const double t : {0.0, 4.7}) {
        const ImageRef now = flocks(twoLoops, t)->makeImage();
        test::keepFrame(*now, "flock-birds-" + numberText(t));
        EXPECT_GT(test::paintedPixels(*flocks(twoLoops, t)), 0);
        EXPECT_EQ(test::maxChannelDifference(*now, *flocks(twoLoops, t + 24)->makeImage()), 0) << t;
        EXPECT_GT(test::maxChannelDifference(*now, *flocks(twoLoops, t + 12)->makeImage()), 100)
            << "half a crossing on";
        const ImageRef once = flocks(noLoops, t)->makeImage();
        EXPECT_GT(test::paintedPixels(*flocks(noLoops, t)), 0);
        EXPECT_EQ(test::maxChannelDifference(*once, *flocks(noLoops, t + 12)->makeImage()), 0) << t;
    }
}

TEST(FlockTest, StrokesAreOpaqueAndSilhouettesKeepTheirAlphaByte) {
    const std::string region = R"("region":{"left":0.1,"top":0.1,"right":0.9,"bottom":0.9})";
    const auto reddest = [](const BitmapContext& canvas) {
        int red = 0;
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x) red = std::max(red, test::pixel(canvas, x, y).r);
        return red;
    };
    SceneRenderer strokes(flockScene(R"({"kind":"BIRD","count":6,"seed":2,"sizeDp":12,"color":16711680,)" + region + "}"));
    auto v = flocks(strokes, 1);
    test::keepFrame(*v, "flock-strokes");
    EXPECT_EQ(reddest(*v), 255) << "a colour without an alpha byte strokes opaque";

    // Silhouettes: wings in the colour's own alpha; the body in the outline's RGB halved, at 220/255.
    SceneRenderer clear(flockScene(R"({"kind":"HOVER","count":6,"seed":2,"sizeDp":12,"color":16711680,)" + region + "}"));
    auto bodies = flocks(clear, 1);
    test::keepFrame(*bodies, "flock-silhouettes-clear");
    EXPECT_GT(test::paintedPixels(*bodies), 0);
    EXPECT_LE(reddest(*bodies), std::lround(127 * 220.0 / 255) + 1) << "only the bodies show";
    SceneRenderer opaque(flockScene(R"({"kind":"HOVER","count":6,"seed":2,"sizeDp":12,"color":4294901760,)"
                                    R"("secondaryColor":4278190080,)" + region + "}"));
    auto birds = flocks(opaque, 1);
    test::keepFrame(*birds, "flock-silhouettes");
    EXPECT_EQ(reddest(*birds), 255);
    EXPECT_GT(test::paintedPixels(*birds), 3 * test::paintedPixels(*bodies));

    SceneRenderer sizeless(flockScene(R"({"kind":"BIRD","count":6,"seed":2,"color":16711680,)" + region + "}"));
    EXPECT_EQ(test::paintedPixels(*flocks(sizeless, 1)), 0) << "no size, nothing visible";
    SceneRenderer countless(flockScene(R"({"kind":"BIRD","seed":2,"sizeDp":12,"color":16711680,)" + region + "}"));
    EXPECT_EQ(test::paintedPixels(*flocks(countless, 1)), 0) << "no count, no birds";
}

TEST(FlockTest, ABirdGlidesAboutThirtyEightPercentOfTheTime) {
    // One bird of C = (0.7 + 0.6 r5) × 40 points: its V spans 0.1C + 0.55C·w rows from the wing
    // tips down to the body point, plus the stroke. Gliding (w = 0.15) that is a fixed height.
    SceneRenderer one(flockScene(R"({"kind":"BIRD","count":1,"seed":8,"sizeDp":40,"color":16777215,)"
                                 R"("region":{"left":0.35,"top":0.4,"right":0.65,"bottom":0.6}})"));
    const auto rows = [&](double time) {
        auto canvas = flocks(one, time, 400);
        int top = 400, bottom = -1;
        for (int y = 0; y < 400; ++y) {
            const std::uint8_t* row = canvas->data() + std::size_t(y) * canvas->bytesPerRow();
            for (int x = 0; x < 400; ++x)
                if (row[4 * x + 3] > 128) top = std::min(top, y), bottom = std::max(bottom, y);
        }
        return bottom - top;
    };
    // The glide's span shows at the flock's first gliding moment: the most common span.
    std::map<int, int> spans;
    const int samples = 300;
    for (int j = 0; j < samples; ++j) ++spans[rows(12.0 * j / samples)];
    int glideSpan = 0, most = 0;
    for (const auto& [span, n] : spans)
        if (n > most) most = n, glideSpan = span;
    // Where the bird stands between pixel rows moves the span by one row either way; a flapping
    // bird passes through those spans too, a few per cent of its time.
    const double fraction = double(spans[glideSpan - 1] + most + spans[glideSpan + 1]) / samples;
    std::string histogram;
    for (const auto& [span, n] : spans) histogram += std::to_string(span) + ":" + std::to_string(n) + " ";
    EXPECT_GT(fraction, 0.37) << histogram;
    EXPECT_LT(fraction, 0.46) << histogram;
}

std::unique_ptr<BitmapContext> rays(SceneRenderer& renderer, double time, test::RGBA fill = {}) {
    auto canvas = test::flippedCanvas(200, 200);
    if (fill.a) {
        canvas->setFillColor({fill.r / 255.0, fill.g / 255.0, fill.b / 255.0, fill.a / 255.0});
        canvas->fillRect({0, 0, 200, 200});
    }
    renderer.drawRays(*canvas, {0, 0, 200, 200}, 200, 200, time);
    return canvas;
}

std::shared_ptr<LoadedScene> rayScene(const std::string& rays) {
    return test::sceneWith(nullptr, R"({"loopSeconds":12,"rays":)" + rays + "}");
}

TEST(RaysTest, ALoneShaftPointsAtTheFansEdge) {
    // One shaft at 0° − 40°/2 = −20° (up and to the right) at t = 0, where the wobble is 0.
    SceneRenderer lone(rayScene(R"({"originU":0,"originV":0.5,"rayCount":1,"spreadDegrees":40,"directionDegrees":0,"alpha":1,"color":16777215})"));
    auto canvas = rays(lone, 0);
    test::keepFrame(*canvas, "rays-lone");
    const auto at = [&](double degrees, double distance) {
        return test::pixel(*canvas, int(distance * std::cos(degrees * std::numbers::pi / 180)),
                           int(100 + distance * std::sin(degrees * std::numbers::pi / 180)));
    };
    EXPECT_GT(at(-20, 80).a, 60);
    EXPECT_EQ(at(0, 80).a, 0);
    EXPECT_EQ(at(-28, 80).a, 0) << "the shaft is 3.5° either side at t = 0";
    EXPECT_EQ(at(-12, 80).a, 0);

    for (const char* invisible : {R"({"rayCount":0,"alpha":1,"color":16777215})", R"({"color":16777215})", "null"}) {
        SceneRenderer none(rayScene(invisible));
        EXPECT_EQ(test::paintedPixels(*rays(none, 0)), 0) << invisible;
    }
}

TEST(RaysTest, AShaftAddsItsFadingColourToTheScene) {
    // Along the axis of a shaft pointing right from (0, 100): gradient length 0.75 × 1.1 ×
    // hypot(200, 200) = 233.35; at the pixel centre 50.5 the alpha is (0.55 + 0.45 sin 0) × 0.5
    // × (1 − 50.5 / 233.35) = 0.21548, and the sum with the grey (100, 100, 100) is
    // 100 + (32, 64, 96) × 0.21548.
    SceneRenderer renderer(rayScene(R"({"originU":0,"originV":0.5,"rayCount":1,"spreadDegrees":0,"directionDegrees":0,"alpha":0.5,"color":2113632})"));
    auto canvas = rays(renderer, 0, {100, 100, 100, 255});
    test::keepFrame(*canvas, "rays-additive");
    const double a = 0.275 * (1 - 50.5 / (0.75 * 1.1 * std::hypot(200.0, 200.0)));
    test::expectNear(test::pixel(*canvas, 50, 100),
                     {int(std::lround(100 + 32 * a)), int(std::lround(100 + 64 * a)), int(std::lround(100 + 96 * a)), 255},
                     1, "additive");
}

TEST(RaysTest, AFanRepeatsOverTheScenePeriod) {
    // One cycle per loop: the widths' sin(φ/2 + i) needs two loops, and the period says so.
    SceneRenderer fan(rayScene(R"({"originU":0.5,"originV":0,"rayCount":6,"alpha":0.6,"color":16768426})"));
    ASSERT_EQ(fan.scene->period(), 24);
    for (const double t : {1.3, 7.9}) {
        const ImageRef now = rays(fan, t)->makeImage();
        test::keepFrame(*now, "rays-fan-" + numberText(t));
        EXPECT_LE(test::maxChannelDifference(*now, *rays(fan, t + 24)->makeImage()), 1) << t;
        EXPECT_GT(test::maxChannelDifference(*now, *rays(fan, t + 12)->makeImage()), 2) << "one loop is not enough";
    }
}

}  // namespace
}  // namespace zorvik
