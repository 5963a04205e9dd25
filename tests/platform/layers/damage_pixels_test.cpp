#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <vector>

#include "layers_test_support.h"
#include "random_scene.h"

namespace zorvik {
namespace {

using namespace layertest;

LAYER_PIXEL_SUITE(DamagePixels);

constexpr int W = RandomScene::W, H = RandomScene::H;

// The reference draws every layer in full, covered or not: the tracked renderer's damage sets,
// its skipped walks of unchanged trees and its opaque culling must all leave the same bytes.
// With two targets (a window's renderer) each frame lands in the target that missed the last
// one, which must catch up on that frame's damage as well as its own (the CPU painter copies
// what it missed of the frames before from the target drawn last).
TEST_P(DamagePixels, EveryTrackedFrameEqualsAFullRedraw) {
    long long trackedPixels = 0, fullPixels = 0;
    int culled = 0, skippedWalks = 0;
    // LAYERS_DAMAGE_SEEDS widens the search when hunting a fault.
    unsigned seeds = std::getenv("LAYERS_DAMAGE_SEEDS") ? unsigned(std::atoi(std::getenv("LAYERS_DAMAGE_SEEDS"))) : 64;
    for (unsigned run = 1; run <= 2 * seeds; ++run) {
        const int targets = run <= seeds ? 1 : 2;
        const unsigned seed = run <= seeds ? run : run - seeds;
        RandomScene scene(seed);
        TestRenderer tracked(painter(), W, H);
        tracked.setTargetCount(targets);
        TestRenderer reference(painter(), W, H);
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

TEST_P(DamagePixels, UnchangedFramesDrawNothingAndSmallChangesStaySmall) {
    auto host = makeHost(200, 100);
    for (int i = 0; i < 20; ++i)
        host->addSublayer(solidLayer({double(i * 10), 0, 8, 100}, Color::sRGB(i / 20.0, 0.5, 0.2)));
    auto mover = solidLayer({0, 40, 8, 8}, Color::sRGB(1, 1, 1));
    host->addSublayer(mover);
    TestRenderer renderer(painter(), 200, 100);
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

TEST_P(DamagePixels, ASharpClipCornerLeavesNothingBehind) {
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
    TestRenderer renderer(painter(), 64, 64);
    renderer.render(*host, 0);
    EXPECT_PIXEL(renderer.readImage(), 32, 17, clear, 0);
    diamond->setHidden(true);
    renderer.render(*host, 1);
    auto image = renderer.readImage();
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(pixelAt(*image, x, y), clear) << x << ", " << y;
}

TEST_P(DamagePixels, ManyScatteredChangesStillEqualAFullRedraw) {
    auto host = makeHost(W, H);
    std::vector<LayerRef> flakes;
    for (int i = 0; i < 120; ++i) {
        auto flake = solidLayer({double((i * 37) % W), double((i * 53) % H), 2, 2}, Color::sRGB(1, 1, 1, 0.8));
        host->insertSublayer(flake, 0);
        flakes.push_back(flake);
    }
    host->addSublayer(solidLayer({10, 10, 50, 30}, Color::sRGB(0.2, 0.3, 0.9, 0.6)));
    TestRenderer tracked(painter(), W, H), reference(painter(), W, H);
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

TEST_P(DamagePixels, SaysWhenTheNextDiscreteValueChanges) {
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
    TestRenderer renderer(painter(), 10, 10);
    renderer.render(*host, 11);
    EXPECT_FALSE(renderer.render(*host, 11.9).drew);  // skipped ticks cost nothing anyway
    EXPECT_TRUE(renderer.render(*host, *LayerRenderer::nextChangeTime(*host, 11.9)).drew);
    EXPECT_PIXEL(renderer.readImage(), 5, 5, clear, 0);
}

// A 6x6 mover over a still: a tracked frame repaints the mover's old and new place, and a buffer
// that missed a frame gets that frame's damage too, copied from the buffer drawn before rather
// than composited again.
TEST(DamagePixelsOnCpu, EachBufferRepaintsWhatItMissed) {
    auto host = makeHost(64, 64);
    host->addSublayer(solidLayer({0, 0, 64, 64}, Color::sRGB(0.2, 0.2, 0.2)));
    auto mover = solidLayer({10, 10, 6, 6}, Color::sRGB(1, 1, 1));
    host->addSublayer(mover);
    CpuLayerRenderer renderer(64, 64);
    CpuPixelBuffer a(64, 64), b(64, 64);
    auto frame = renderer.prepare(*host, 0);
    auto first = renderer.draw(*frame, a.target());
    EXPECT_TRUE(first.full);
    auto second = renderer.draw(*frame, b.target());
    EXPECT_TRUE(second.full) << "a new buffer lacks everything";
    EXPECT_EQ(second.copiedPixels, 64 * 64) << "and gets it from the buffer that holds the frame";
    EXPECT_EQ(first.copiedPixels, 0);

    mover->setPosition({40, 13});  // old and new place far apart
    auto third = renderer.draw(*renderer.prepare(*host, 1), a.target());
    EXPECT_FALSE(third.full);
    EXPECT_EQ(third.damagedPixels, 2 * 36);
    EXPECT_EQ(third.copiedPixels, 0);
    EXPECT_EQ(renderer.damageRectangles().size(), 2u);

    mover->setPosition({20, 40});
    auto fourth = renderer.draw(*renderer.prepare(*host, 2), b.target());
    EXPECT_EQ(fourth.damagedPixels, 3 * 36) << "b missed the first move";
    EXPECT_EQ(fourth.copiedPixels, 36) << "what b missed apart from this frame's change comes from a";
    EXPECT_EQ(renderer.damageRectangles().size(), 2u) << "the present sends this frame's change";
    auto shown = b.image({});
    EXPECT_PIXEL(shown, 20, 40, white, 0);
    EXPECT_PIXEL(shown, 12, 12, (Pixel{51, 51, 51, 255}), 0);
    EXPECT_PIXEL(shown, 40, 13, (Pixel{51, 51, 51, 255}), 0);

    EXPECT_FALSE(renderer.prepare(*host, 3)) << "nothing changed";
    renderer.invalidate();
    CpuPixelBuffer narrow(32, 64);
    EXPECT_THROW(renderer.draw(*renderer.prepare(*host, 3), narrow.target()), std::invalid_argument);
    EXPECT_TRUE(renderer.draw(*renderer.prepare(*host, 3), a.target()).full);
}

// Small changes that overlap in a chain (glints along a path) damage their own pixels, not the
// box around the chain, and the frame still equals a full redraw; a layer moved by a pixel is
// one rectangle.
TEST_P(DamagePixels, OverlappingSmallChangesDamageTheirOwnPixels) {
    auto host = makeHost(96, 96);
    host->addSublayer(solidLayer({0, 0, 96, 96}, Color::sRGB(0.2, 0.3, 0.4)));
    std::vector<LayerRef> glints;
    for (int k = 0; k < 8; ++k) {
        glints.push_back(solidLayer({10.0 + 6 * k, 10.0 + 6 * k, 10, 10}, Color::sRGB(1, 1, 0.8)));
        glints.back()->setOpacity(0.5);
        host->addSublayer(glints.back());
    }
    TestRenderer tracked(painter(), 96, 96);
    tracked.render(*host, 0);
    for (const auto& glint : glints) glint->setOpacity(0.9);
    const auto stats = tracked.render(*host, 1);
    EXPECT_LE(stats.damagedPixels, 8 * 100) << "the chain's box is 52 x 52 = 2704 pixels";
    EXPECT_GT(stats.damageRects, 1);
    const Difference d = compare(*tracked.readImage(), *render(*host, 96, 96, 1), 0);
    EXPECT_EQ(d.pixels, 0) << firstDifference(*tracked.readImage(), *render(*host, 96, 96, 1));

    glints[3]->setPosition({glints[3]->position().x + 1, glints[3]->position().y});
    const auto moved = tracked.render(*host, 2);
    EXPECT_EQ(moved.damageRects, 1);
    EXPECT_EQ(moved.damagedPixels, 11 * 10);
}

// Two soft puffs turned and stacked as mist rises, overlapping diagonally, both fading: their
// boxes overlap so much that one rectangle around both is smaller than the two apart, so the
// frame paints their shared pixels once, and still equals a full redraw.
TEST_P(DamagePixels, OverlappingTurnedSpritesPaintTheirSharedPixelsOnce) {
    std::vector<Pixel> disc(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const double d = std::hypot(x - 31.5, y - 31.5) / 32;
            disc[static_cast<std::size_t>(y * 64 + x)] = {240, 236, 228, d < 1 ? int(std::lround(200 * (1 - d))) : 0};
        }
    const ImageRef puff = makeImage(64, 64, disc);
    auto host = makeHost(256, 256);
    host->addSublayer(solidLayer({0, 0, 256, 256}, Color::sRGB(0.3, 0.5, 0.7)));
    std::vector<LayerRef> puffs;
    for (int k = 0; k < 2; ++k) {
        auto layer = Layer::make();
        layer->setBounds({0, 0, 150, 50});
        layer->setPosition({110.0 + 30 * k, 120.0 + 24 * k});
        layer->setTransform(Transform3D::rotation(0.25 - 0.1 * k));
        layer->setContents(puff);
        layer->setOpacity(0.5f);
        host->addSublayer(layer);
        puffs.push_back(layer);
    }
    TestRenderer tracked(painter(), 256, 256);
    tracked.render(*host, 0);
    std::vector<PixelRect> alone;
    for (int k = 0; k < 2; ++k) {
        puffs[static_cast<std::size_t>(k)]->setOpacity(0.4f);
        tracked.render(*host, 1 + k);
        ASSERT_EQ(tracked.damageRectangles().size(), 1u);
        alone.push_back(tracked.damageRectangles()[0]);
    }
    const PixelRect both = alone[0].united(alone[1]);
    ASSERT_LT(both.area(), alone[0].area() + alone[1].area()) << "the setup: boxes that overlap that much";
    ASSERT_GT(both.area(), alone[0].area() + alone[1].area() - alone[0].intersected(alone[1]).area() + 32 * 32)
        << "the setup: a union well beyond the pixels they cover";
    for (const auto& layer : puffs) layer->setOpacity(0.3f);
    const auto stats = tracked.render(*host, 3);
    EXPECT_EQ(stats.damageRects, 1);
    EXPECT_EQ(stats.damagedPixels, both.area());
    const Difference d = compare(*tracked.readImage(), *render(*host, 256, 256, 3), 0);
    EXPECT_EQ(d.pixels, 0) << firstDifference(*tracked.readImage(), *render(*host, 256, 256, 3));
}

// A surface drawn again in place (a zone's pool hands its surfaces out in turn) and shown again
// by the same layer is a new picture, though the layer shows the same surface: the tracked frame
// repaints it, whether the layer's contents may change anywhere or only within a part.
TEST(DamagePixelsOnCpu, ASurfaceDrawnAgainInPlaceIsRepainted) {
    const auto fill = [](gpu::Surface& surface, const PixelRect& part, Pixel p) {
        for (int y = part.y0; y < part.y1; ++y)
            for (int x = part.x0; x < part.x1; ++x) {
                std::uint8_t* at = surface.baseAddress() + y * surface.bytesPerRow() + 4 * x;
                at[0] = static_cast<std::uint8_t>(p.b), at[1] = static_cast<std::uint8_t>(p.g);
                at[2] = static_cast<std::uint8_t>(p.r), at[3] = static_cast<std::uint8_t>(p.a);
            }
    };
    const PixelRect whole{0, 0, 8, 8};
    for (const std::optional<PixelRect>& varying : {std::optional<PixelRect>(), std::optional(PixelRect{2, 2, 6, 6})}) {
        SCOPED_TRACE(varying ? "contents vary within a part" : "contents vary anywhere");
        auto surface = gpu::Surface::makeInMemory(8, 8);
        fill(*surface, whole, red);
        auto host = makeHost(8, 8);
        auto layer = Layer::make();
        layer->setFrame({0, 0, 8, 8});
        layer->setVaryingContentsRect(varying);
        layer->setContents(surface);
        host->addSublayer(layer);
        CpuLayerRenderer renderer(8, 8);
        renderer.render(*host, 0);
        EXPECT_PIXEL(renderer.readImage(), 4, 4, red, 0);

        surface->noteRedraw();
        fill(*surface, varying.value_or(whole), blue);
        layer->setContents(surface);
        const auto stats = renderer.render(*host, 1);
        EXPECT_TRUE(stats.drew);
        EXPECT_PIXEL(renderer.readImage(), 4, 4, blue, 0);
        EXPECT_PIXEL(renderer.readImage(), 0, 0, varying ? red : blue, 0);
    }
}

}  // namespace
}  // namespace zorvik
