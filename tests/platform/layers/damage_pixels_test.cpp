#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "layers_test_support.h"
#include "random_scene.h"

namespace zorvik {
namespace {

using namespace layertest;

constexpr int W = RandomScene::W, H = RandomScene::H;

// The reference draws every layer in full, covered or not: the tracked renderer's damage sets,
// its skipped walks of unchanged trees and its opaque culling must all leave the same bytes.
// With two targets (a window's renderer) each frame lands in the target that missed the last
// one, which must catch up on that frame's damage as well as its own.
TEST(DamagePixels, EveryTrackedFrameEqualsAFullRedraw) {
    long long trackedPixels = 0, fullPixels = 0;
    int culled = 0, skippedWalks = 0;
    // LAYERS_DAMAGE_SEEDS widens the search when hunting a fault.
    unsigned seeds = std::getenv("LAYERS_DAMAGE_SEEDS") ? unsigned(std::atoi(std::getenv("LAYERS_DAMAGE_SEEDS"))) : 64;
    for (unsigned run = 1; run <= seeds + seeds / 2; ++run) {
        const int targets = run <= seeds ? 1 : 2;
        const unsigned seed = run <= seeds ? run : run - seeds;
        RandomScene scene(seed);
        LayerRenderer tracked(device(), W, H);
        tracked.setTargetCount(targets);
        LayerRenderer reference(device(), W, H);
        reference.setDamageTracking(false);
        reference.setOpaqueCulling(false);
        double time = 100;
        for (int step = 0; step < 16; ++step) {
            if (step > 0 && step % 4 != 3) scene.mutate(time);
            time += step % 3 == 0 ? 0 : 0.37;
            auto stats = tracked.render(scene.root(), time);
            reference.render(scene.root(), time);
            trackedPixels += stats.drew ? stats.damagedPixels : 0;
            culled += stats.culledLayers;
            skippedWalks += stats.treeWalked ? 0 : 1;
            fullPixels += W * H;
            auto a = tracked.readImage(), b = reference.readImage();
            ASSERT_EQ(differingBytes(*a, *b), 0) << "seed " << seed << " step " << step << " targets " << targets;
        }
    }
    EXPECT_LT(trackedPixels, fullPixels);  // the tracking did spare work
    EXPECT_GT(culled, 0);                  // and the scenes did hide layers under opaque ones
    EXPECT_GT(skippedWalks, 0);            // and some frames were known unchanged
}

TEST(DamagePixels, UnchangedFramesDrawNothingAndSmallChangesStaySmall) {
    auto host = makeHost(200, 100);
    for (int i = 0; i < 20; ++i)
        host->addSublayer(solidLayer({double(i * 10), 0, 8, 100}, Color::sRGB(i / 20.0, 0.5, 0.2)));
    auto mover = solidLayer({0, 40, 8, 8}, Color::sRGB(1, 1, 1));
    host->addSublayer(mover);
    LayerRenderer renderer(device(), 200, 100);
    EXPECT_TRUE(renderer.render(*host, 0).full);
    auto second = renderer.render(*host, 1);
    EXPECT_FALSE(second.drew);
    EXPECT_EQ(second.drawCalls, 0);

    mover->setPosition({100, 44});
    auto third = renderer.render(*host, 2);
    EXPECT_TRUE(third.drew);
    EXPECT_FALSE(third.full);
    EXPECT_LE(third.damagedPixels, 2 * 8 * 8 + 32 * 32);  // where it was and where it is
    auto image = renderer.readImage();
    EXPECT_PIXEL(image, 100, 44, white, 0);
    EXPECT_PIXEL(image, 4, 44, (Pixel{0, 128, 51, 255}), 1);  // the uncovered stripe shows again

    // A sublayer moved to the bottom changes only where it overlaps others.
    host->insertSublayer(mover, 0);
    auto fourth = renderer.render(*host, 3);
    EXPECT_TRUE(fourth.drew);
    EXPECT_LE(fourth.damagedPixels, 8 * 8 + 32 * 32);
    EXPECT_PIXEL(renderer.readImage(), 100, 44, (Pixel{128, 128, 51, 255}), 1);
}

TEST(DamagePixels, ASharpClipCornerLeavesNothingBehind) {
    // A diamond clip whose top corner sits on a pixel row boundary: the soft clip edges must
    // not reach the row above it, which lies outside everything the layer was known to touch.
    auto host = makeHost(64, 64);
    auto diamond = Layer::make();
    diamond->setBounds({0, 0, 20, 20});
    diamond->setPosition({32.5, 18 + 10 * std::sqrt(2.0)});
    diamond->setTransform(Transform3D::rotation(M_PI / 4));
    diamond->setMasksToBounds(true);
    diamond->addSublayer(solidLayer({-10, -10, 40, 40}, Color::sRGB(1, 0, 0)));
    host->addSublayer(diamond);
    LayerRenderer renderer(device(), 64, 64);
    renderer.render(*host, 0);
    EXPECT_PIXEL(renderer.readImage(), 32, 17, clear, 0);
    diamond->setHidden(true);
    renderer.render(*host, 1);
    auto image = renderer.readImage();
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(pixelAt(*image, x, y), clear) << x << ", " << y;
}

TEST(DamagePixels, ManyScatteredChangesStillEqualAFullRedraw) {
    auto host = makeHost(W, H);
    std::vector<LayerRef> flakes;
    for (int i = 0; i < 120; ++i) {
        auto flake = solidLayer({double((i * 37) % W), double((i * 53) % H), 2, 2}, Color::sRGB(1, 1, 1, 0.8));
        host->insertSublayer(flake, 0);
        flakes.push_back(flake);
    }
    host->addSublayer(solidLayer({10, 10, 50, 30}, Color::sRGB(0.2, 0.3, 0.9, 0.6)));
    LayerRenderer tracked(device(), W, H), reference(device(), W, H);
    reference.setDamageTracking(false);
    for (int step = 0; step < 6; ++step) {
        for (std::size_t i = 0; i < flakes.size(); ++i)
            flakes[i]->setPosition({double((i * 37 + step * 5) % W), double((i * 53 + step * 3) % H)});
        auto stats = tracked.render(*host, step);
        reference.render(*host, step);
        EXPECT_LE(stats.damageRects, 32);
        ASSERT_EQ(differingBytes(*tracked.readImage(), *reference.readImage()), 0) << "step " << step;
    }
}

TEST(DamagePixels, SaysWhenTheNextDiscreteValueChanges) {
    auto host = makeHost(10, 10);
    auto blink = solidLayer({0, 0, 10, 10}, Color::sRGB(1, 1, 1));
    KeyframeAnimation a;
    a.keyPath = "opacity";
    a.values = {1.0, 0.0, 1.0};
    a.keyTimes = {0, 0.5, 1};
    a.calculationMode = CalculationMode::discrete;
    a.duration = 4;
    a.repeatCount = KeyframeAnimation::forever;
    a.beginTime = 10;
    blink->addAnimation(a, "opacity");
    host->addSublayer(blink);
    EXPECT_NEAR(*LayerRenderer::nextChangeTime(*host, 11), 12, 1e-6);
    LayerRenderer renderer(device(), 10, 10);
    renderer.render(*host, 11);
    EXPECT_FALSE(renderer.render(*host, 11.9).drew);  // skipped ticks cost nothing anyway
    EXPECT_TRUE(renderer.render(*host, *LayerRenderer::nextChangeTime(*host, 11.9)).drew);
    EXPECT_PIXEL(renderer.readImage(), 5, 5, clear, 0);
}

}  // namespace
}  // namespace zorvik
