/*
 * Renders a red square under a keyframe animation of each key path and checks chosen pixels at a
 * given time. It then checks that animated contents switch images and that a frozen animation
 * keeps its value. Each case builds its own host and layer, adds one animation and renders at one
 * time.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "layers_test_support.h"

namespace zorvik {
namespace {

using namespace layertest;

LAYER_PIXEL_SUITE(AnimationPixels);

// One pixel to check, at target coordinates, with its expected colour.
struct Probe {
    int x, y;
    Pixel expected;
};

// Every animated key path the scene code uses, seen in rendered pixels: a red 10 x 10 square
// at (5, 5)..(15, 15) of a 40 x 40 target, animated from time 0.
struct AnimationCase {
    const char* name;
    KeyframeAnimation animation;
    double time;
    std::vector<Probe> probes;
};

TEST_P(AnimationPixels, EveryAnimatedKeyPathReachesThePixels) {
    ImageRef redImage = makeImage(1, 1, {red});
    ImageRef blueImage = makeImage(1, 1, {blue});
    // The square's centre starts at (10, 10). Position.y at time 1 is halfway, 20, so the square
    // spans y 15 to 25. Bounds widen to 20 about the centre, spanning x 0 to 20. Scale 3 widens it
    // to 30, spanning x -5 to 25. A 45-degree turn makes a diamond reaching about 7.07 from the
    // centre, so (14, 14), at distance 4 + 4, lies outside. Opacity at 0.5 gives red at half
    // alpha, premultiplied to 128.
    const AnimationCase cases[] = {
        {"position.y moves only the vertical position",
         repeatingTrack("position.y", {10.0, 30.0}, 2),
         1,
         {{10, 15, red}, {10, 8, clear}, {10, 24, red}}},
        {"position.x moves only the horizontal position",
         repeatingTrack("position.x", {10.0, 30.0}, 2),
         1,
         {{20, 10, red}, {10, 10, clear}, {24, 10, red}}},
        {"bounds grows about the anchor point",
         repeatingTrack("bounds", {Rect{0, 0, 10, 10}, Rect{0, 0, 30, 10}}, 2),
         1,
         {{1, 10, red}, {18, 10, red}, {21, 10, clear}}},
        {"transform steps to its next value",
         repeatingTrack("transform", {Transform3D{}, Transform3D::scale(3, 1), Transform3D::scale(3, 1)}, 2,
                        CalculationMode::discrete),
         1.5,
         {{1, 10, red}, {24, 10, red}, {26, 10, clear}}},
        {"transform.scale.x stretches only across",
         repeatingTrack("transform.scale.x", {1.0, 3.0}, 2),
         1,
         {{1, 10, red}, {19, 10, red}, {10, 3, clear}}},
        {"transform.rotation.z turns about the anchor point",
         repeatingTrack("transform.rotation.z", {0.0, M_PI / 4, M_PI / 4}, 2),
         1.5,
         {{10, 4, red}, {16, 10, red}, {5, 5, clear}, {14, 14, clear}}},
        {"opacity fades the drawing", repeatingTrack("opacity", {1.0, 0.0}, 2), 1, {{10, 10, Pixel{128, 0, 0, 128}}}},
    };
    for (const AnimationCase& c : cases) {
        // A fresh host and square per case stops the animation under the "track" key from carrying
        // into the next case.
        auto host = makeHost(40, 40);
        auto square = solidLayer({5, 5, 10, 10}, Color::sRGB(1, 0, 0));
        host->addSublayer(square);
        square->addAnimation(c.animation, "track");
        auto image = render(*host, 40, 40, c.time);
        for (const Probe& p : c.probes) EXPECT_PIXEL(image, p.x, p.y, p.expected, 1) << c.name;
    }

    // Contents switch from one image to the next at their key times.
    auto host = makeHost(20, 20);
    auto flipbook = Layer::make();
    flipbook->setFrame({0, 0, 20, 20});
    flipbook->setContents(blueImage);
    host->addSublayer(flipbook);
    flipbook->addAnimation(
        repeatingTrack("contents",
                       {LayerContents(redImage), LayerContents(blueImage), LayerContents(), LayerContents()}, 3,
                       CalculationMode::discrete),
        "contents");
    struct {
        double time;
        Pixel expected;
    } frames[] = {{0.5, red}, {1.5, blue}, {2.5, clear}, {3.5, red}};
    // At 2.5 an empty LayerContents shows nothing, not the layer's own blue. At 3.5 the
    // three-second track has repeated, so red shows again.
    for (const auto& f : frames) EXPECT_PIXEL(render(*host, 20, 20, f.time), 10, 10, f.expected, 0) << f.time;
}

TEST_P(AnimationPixels, AnAnimationAtSpeedZeroHoldsTheValueAtItsTimeOffset) {
    // A frozen track (another effect group's, while one group plays alone) keeps showing the
    // value at its time offset, whatever the time.
    auto host = makeHost(40, 20);
    auto square = solidLayer({5, 5, 10, 10}, Color::sRGB(1, 0, 0));
    host->addSublayer(square);
    auto frozen = repeatingTrack("position.x", {10.0, 30.0}, 2);
    // With speed 0 and time offset 1, position.x stays at its halfway value of 20. The square then
    // spans x 15 to 25 at every render time.
    frozen.speed = 0;
    frozen.timeOffset = 1;
    square->addAnimation(frozen, "position.x");
    for (double time : {0.0, 0.7, 55.3}) {
        auto image = render(*host, 40, 20, time);
        EXPECT_PIXEL(image, 16, 10, red, 0) << time;
        EXPECT_PIXEL(image, 14, 10, clear, 0) << time;
    }
    // With nothing left to change, no next change time is reported.
    EXPECT_FALSE(LayerRenderer::nextChangeTime(*host, 0).has_value());
}

}  // namespace
}  // namespace zorvik
