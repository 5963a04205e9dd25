/*
 * Checks the work the layer renderer reports for a frame (draw calls, culled layers, damaged
 * pixels, offscreen passes, tree walks) and that none of it changes the picture. The table of
 * cases is run by one parameterised test: each case builds a scene under a host, renders it at
 * time 0, optionally changes it and renders at time 1, then checks the expected statistics against
 * a reference renderer with damage tracking and opaque culling turned off. Two GL-only tests cover
 * opaque surfaces and the offscreen texture pool, and two more cover skipped walks of unchanged
 * trees and random culled scenes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "layers_test_support.h"
#include "platform/gpu/surface.h"

namespace zorvik {
namespace {

using namespace layertest;

// Each TEST_P of this suite reads the painter it runs on through painter(); draw counts are
// checked only when that is PainterKind::gl.
LAYER_PIXEL_SUITE(FrameWork);

// A frame's work: what is drawn, culled and damaged, read from the renderer's statistics.
struct Case {
    // Field order matters: the aggregate initialisers in cases list name, size, build, change,
    // then the four expected counts in this order.
    const char* name;
    int width, height;
    std::function<void(Layer& host)> build;
    std::function<void(Layer& host)> change;  // none: the first frame is the one measured
    int drawCalls;                           // -1: not checked
    long long maxDamagedPixels;              // -1: not checked
    int culledLayers;                        // -1: not checked
    int offscreenPasses;                     // -1: not checked
};

// Indexes sublayers in the order addSublayer put them, so after two stripes index 2 is the next
// layer added.
LayerRef layerAt(Layer& host, std::size_t index) {
    return host.sublayers()[index];
}

// Lays 5x5 squares on a 6-pixel grid, ten per row: stripe 13 sits at (18, 6).
void addStripes(Layer& host, int count) {
    for (int i = 0; i < count; ++i)
        host.addSublayer(solidLayer({double(i % 10) * 6, double(i / 10) * 6, 5, 5}, Color::sRGB(0.1 * (i % 10), 0.5, 0.3)));
}

// Twenty 8x8 squares, five per row, 80 apart across and 70 down, so no two overlap and each move
// damages only its own place.
void addMovers(Layer& host) {
    for (int i = 0; i < 20; ++i)
        host.addSublayer(solidLayer({10.0 + (i % 5) * 80, 10.0 + (i / 5) * 70, 8, 8}, Color::sRGB(1, 1, 1, 0.9)));
}

// The image has a half-transparent texel, so only the opaque flag lets culling treat the layer as
// covering what lies under it.
LayerRef opaqueCover(const Rect& frame) {
    auto cover = Layer::make();
    cover->setFrame(frame);
    cover->setContents(makeImage(2, 1, {Pixel{255, 0, 0, 128}, Pixel{0, 255, 0, 255}}));  // has alpha: the flag rules
    cover->setOpaque(true);
    return cover;
}

const Case cases[] = {
    {"the first frame starts from the pass's clear, not a clear quad", 64, 64, [](Layer& h) { addStripes(h, 3); },
     nullptr, 3, -1, 0, 0},
    {"a change over the whole target repaints from the clear", 64, 64,
     [](Layer& h) {
         // Two stripes first, so the full-target cover is sublayer 2 for the change below.
         addStripes(h, 2);
         h.addSublayer(solidLayer({0, 0, 64, 64}, Color::sRGB(0, 0, 1, 0.5)));
     },
     [](Layer& h) { layerAt(h, 2)->setBackgroundColor(Color::sRGB(1, 0, 0, 0.5)); }, 3, 64 * 64, 0, 0},
    {"scattered movers damage at most twice the area they moved over", 400, 300, addMovers,
     [](Layer& h) {
         // A 3-pixel move right turns each 8x8 square's old and new place into an 11x8 span, the
         // figure the damage bound uses.
         for (const auto& mover : h.sublayers()) mover->setPosition({mover->position().x + 3, mover->position().y});
     },
     -1, 2 * 20 * (11 * 8), 0, 0},
    {"an opaque full-target layer hides everything under it", 64, 64,
     [](Layer& h) {
         addStripes(h, 30);
         // Added last, the cover lies on top: the 30 stripes are culled and only it is drawn.
         h.addSublayer(opaqueCover({0, 0, 64, 64}));
     },
     nullptr, 1, -1, 30, 0},
    {"an opaque layer hides a masked group under it whole", 64, 64,
     [](Layer& h) {
         auto group = solidLayer({4, 4, 20, 20}, Color::sRGB(1, 0, 0));
         // The mask makes the group one unit; the cover over it culls it as a single layer.
         group->setMask(solidLayer({0, 0, 10, 10}, Color::gray(1)));
         h.addSublayer(group);
         h.addSublayer(opaqueCover({0, 0, 32, 32}));
     },
     nullptr, 1, -1, 1, 0},
    {"an opaque layer under a straight clip still hides what it covers", 64, 64,
     [](Layer& h) {
         addStripes(h, 5);
         auto clip = Layer::make();
         clip->setFrame({0, 0, 40, 40});
         clip->setMasksToBounds(true);
         // The child spills past the 40x40 clip, but the clip is straight, so the clipped, opaque
         // part still covers all five stripes (they lie within x 0 to 29, y 0 to 4).
         clip->addSublayer(solidLayer({-10, -10, 100, 100}, Color::sRGB(0, 1, 0)));
         h.addSublayer(clip);
     },
     nullptr, 1, -1, 5, 0},
    {"a turned opaque layer hides nothing", 64, 64,
     [](Layer& h) {
         addStripes(h, 5);
         auto cover = solidLayer({0, 0, 64, 64}, Color::sRGB(0, 1, 0));
         // Even a 0.01 turn leaves the cover off the pixel grid, so all six layers are drawn.
         cover->setTransform(Transform3D::rotation(0.01));
         h.addSublayer(cover);
     },
     nullptr, 6, -1, 0, 0},
    {"a layer short of full opacity hides nothing", 64, 64,
     [](Layer& h) {
         addStripes(h, 5);
         auto cover = opaqueCover({0, 0, 64, 64});
         // One step short of full opacity lets the stripes show through, so nothing is culled.
         cover->setOpacity(0.99);
         h.addSublayer(cover);
     },
     nullptr, 6, -1, 0, 0},
    {"translucent contents without the opaque flag hide nothing", 64, 64,
     [](Layer& h) {
         addStripes(h, 5);
         auto cover = opaqueCover({0, 0, 64, 64});
         cover->setOpaque(false);
         h.addSublayer(cover);
     },
     nullptr, 6, -1, 0, 0},
};

TEST_P(FrameWork, DrawCountsCullingAndDamageFollowTheFrame) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = makeHost(c.width, c.height);
        c.build(*host);
        TestRenderer renderer(painter(), c.width, c.height);
        // With no change the first frame's statistics are the ones checked; otherwise the second
        // render's replace them.
        FrameStats stats = renderer.render(*host, 0);
        if (c.change) {
            c.change(*host);
            stats = renderer.render(*host, 1);
        }
        EXPECT_TRUE(stats.drew);
        // What a draw is (a GL draw, a pixman composite) is the painter's own.
        if (c.drawCalls >= 0 && painter() == PainterKind::gl) {
            EXPECT_EQ(stats.drawCalls, c.drawCalls);
        }
        if (c.maxDamagedPixels >= 0) {
            EXPECT_LE(stats.damagedPixels, c.maxDamagedPixels);
            EXPECT_GT(stats.damagedPixels, 0);
        }
        if (c.culledLayers >= 0) {
            EXPECT_EQ(stats.culledLayers, c.culledLayers);
        }
        if (c.offscreenPasses >= 0) {
            EXPECT_EQ(stats.offscreenPasses, c.offscreenPasses);
        }
        // Culling and damage never change the picture.
        TestRenderer reference(painter(), c.width, c.height);
        reference.setDamageTracking(false);
        reference.setOpaqueCulling(false);
        reference.render(*host, 1);
        EXPECT_EQ(differingBytes(*renderer.readImage(), *reference.readImage()), 0);
    }
}

TEST(FrameWorkOnGl, OpaqueSurfacesHideWhatTheyCover) {
    auto host = makeHost(32, 32);
    addStripes(*host, 5);
    auto surface = gpu::Surface::make(device(), 4, 4);
    auto shown = Layer::make();
    shown->setFrame({0, 0, 32, 32});
    shown->setContents(surface);
    host->addSublayer(shown);
    LayerRenderer renderer(device(), 32, 32);
    EXPECT_EQ(renderer.render(*host, 0).culledLayers, 0);
    // A 4x4 surface is stretched over the 32x32 frame, covering all five stripes once it is known
    // opaque.
    surface->setOpaque(true);
    shown->setContents(surface);  // republished, now known opaque
    auto stats = renderer.render(*host, 1);
    EXPECT_EQ(stats.culledLayers, 5);
    EXPECT_EQ(stats.drawCalls, 1);
    EXPECT_PIXEL(renderer.readImage(), 5, 5, black, 0);  // a cleared surface drawn without its alpha
}

// A group's offscreen texture holds its pixel box, not the whole target, and the pool lets go of
// textures a few seconds after their last use.
TEST(FrameWorkOnGl, OffscreenGroupsTakeTheirBoxAndIdleOnesAreReleased) {
    auto host = makeHost(400, 300);
    auto group = solidLayer({300, 200, 40, 20}, Color::sRGB(1, 0, 0));
    group->setOpacity(0.5);
    group->setAllowsGroupOpacity(true);
    group->addSublayer(solidLayer({0, 0, 10, 10}, Color::sRGB(0, 0, 1)));
    host->addSublayer(group);
    LayerRenderer renderer(device(), 400, 300);
    // The 40x20 group's box gets a 64x64 texture, 64 * 64 * 4 = 16384 bytes, not a 400x300 one.
    EXPECT_EQ(renderer.render(*host, 0).offscreenPasses, 1);
    EXPECT_EQ(renderer.offscreenByteCount(), std::size_t(64 * 64 * 4));
    EXPECT_PIXEL(renderer.readImage(), 305, 205, (Pixel{0, 0, 128, 128}), 1);
    EXPECT_PIXEL(renderer.readImage(), 335, 215, (Pixel{128, 0, 0, 128}), 1);
    group->setPosition({group->position().x + 1, group->position().y});
    renderer.render(*host, 2);  // reused, not a second texture
    EXPECT_EQ(renderer.offscreenByteCount(), std::size_t(64 * 64 * 4));
    group->setHidden(true);
    renderer.render(*host, 4);
    EXPECT_EQ(renderer.offscreenByteCount(), std::size_t(64 * 64 * 4));  // idle for 2 s: kept
    // Changing the host makes the frame at 5.5 differ, so it is rendered and the pool can see the
    // texture's idle time.
    host->setBackgroundColor(Color::sRGB(0, 1, 0));
    renderer.render(*host, 5.5);
    EXPECT_EQ(renderer.offscreenByteCount(), 0u);  // idle for 3.5 s: released
}

TEST_P(FrameWork, AnUnchangedTreeIsNotWalked) {
    auto host = makeHost(120, 90);
    std::vector<LayerRef> leaves;
    for (int i = 0; i < 30; ++i) {
        auto group = Layer::make();
        group->setFrame({double(i % 6) * 20, double(i / 6) * 18, 20, 18});
        for (int j = 0; j < 49; ++j) {
            auto leaf = solidLayer({double(j % 7) * 3, double(j / 7) * 2, 2, 2}, Color::sRGB(0.5, 0.2, j / 49.0));
            group->addSublayer(leaf);
            leaves.push_back(leaf);
        }
        host->addSublayer(group);
    }
    TestRenderer renderer(painter(), 120, 90);
    // One host, 30 groups and 30 * 49 = 1470 leaves: 1501 layers walked on the first frame.
    EXPECT_EQ(renderer.render(*host, 0).layers, 1 + 30 + 30 * 49);
    auto still = renderer.render(*host, 5);
    EXPECT_FALSE(still.treeWalked);
    EXPECT_FALSE(still.drew);

    // Leaf 700 is leaf 14 of group 14; it is 2x2, so the damage stays within four pixels.
    leaves[700]->setBackgroundColor(Color::sRGB(1, 1, 1));  // deep in the tree
    auto written = renderer.render(*host, 6);
    EXPECT_TRUE(written.treeWalked);
    EXPECT_TRUE(written.drew);
    EXPECT_LE(written.damagedPixels, 2 * 2);

    // An animation is foreseen: no walk before its next value, one at it; going back in time
    // walks again.
    leaves[3]->addAnimation(repeatingTrack("opacity", {1.0, 0.5, 1.0}, 2, CalculationMode::discrete), "blink");
    renderer.render(*host, 10);
    EXPECT_FALSE(renderer.render(*host, 10.5).treeWalked);
    EXPECT_TRUE(renderer.render(*host, 11.01).treeWalked);
    EXPECT_TRUE(renderer.render(*host, 10.2).treeWalked);
    // A layer removed and one added count as writes.
    leaves[5]->removeFromSuperlayer();
    // A removal alone, with time unchanged, is enough to force a walk.
    EXPECT_TRUE(renderer.render(*host, 10.2).treeWalked);
    host->sublayers()[0]->addSublayer(leaves[5]);
    EXPECT_TRUE(renderer.render(*host, 10.2).treeWalked);
    // Another root of the same size is another tree.
    auto other = makeHost(120, 90);
    // The renderer keys its skipped walks on the root, so an empty root of the same size is walked
    // too.
    EXPECT_TRUE(renderer.render(*other, 10.2).treeWalked);
}

// Dense scenes of straight, mostly opaque layers (colours, flagged contents, opaque surfaces,
// straight clips, groups) moving about: every culled frame equals a full redraw that draws all.
TEST_P(FrameWork, CulledFramesEqualAFullRedrawOfEverything) {
    constexpr int W = 80, H = 60;
    // A surface the painter can read: the CPU painter reads a CPU copy, which a GPU surface lacks.
    auto surface = painter() == PainterKind::gl ? gpu::Surface::make(device(), 3, 3) : gpu::Surface::makeInMemory(3, 3);
    // Flagged opaque, so layers showing it can hide what lies under them.
    surface->setOpaque(true);
    // Clear and half-transparent texels, but set opaque below: the flag, not the texels, decides
    // culling.
    ImageRef translucent = makeImage(2, 2, {red, Pixel{0, 0, 255, 100}, green, clear});
    int culled = 0;
    for (unsigned seed = 1; seed <= 24; ++seed) {
        std::mt19937 rng(seed);
        auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
        auto host = makeHost(W, H);
        std::vector<LayerRef> layers;
        for (int i = 0; i < 14; ++i) {
            auto layer = Layer::make();
            layer->setFrame({uniform(-10, W), uniform(-10, H), uniform(4, 60), uniform(4, 50)});
            switch (rng() % 4) {
                case 0: layer->setBackgroundColor(Color::sRGB(uniform(0, 1), uniform(0, 1), 0.5)); break;
                case 1: layer->setContents(translucent), layer->setOpaque(true); break;
                case 2: layer->setContents(surface); break;
                default: layer->setBackgroundColor(Color::sRGB(0.9, uniform(0, 1), 0.1, 0.6)); break;
            }
            if (rng() % 5 == 0) layer->setMasksToBounds(true);
            if (rng() % 6 == 0) layer->setOpacity(0.5), layer->setAllowsGroupOpacity(true);
            // Two draws in three put the layer under the host; the rest nest it under a random
            // earlier layer, building groups and clips of clips.
            Layer& parent = layers.empty() || rng() % 3 ? *host : *layers[rng() % layers.size()];
            parent.addSublayer(layer);
            layers.push_back(layer);
        }
        TestRenderer tracked(painter(), W, H), reference(painter(), W, H);
        reference.setDamageTracking(false);
        reference.setOpaqueCulling(false);
        for (int step = 0; step < 8; ++step) {
            LayerRef moved = layers[rng() % layers.size()];
            // Every third step scales a layer instead of moving it; the scale stays straight, so
            // culling can still apply.
            if (step % 3 == 2) moved->setTransform(Transform3D::scale(uniform(0.5, 1.5), uniform(0.5, 1.5)));
            else moved->setPosition({uniform(0, W), uniform(0, H)});
            culled += tracked.render(*host, step).culledLayers;
            reference.render(*host, step);
            ASSERT_EQ(differingBytes(*tracked.readImage(), *reference.readImage()), 0) << "seed " << seed << " step " << step;
        }
    }
    // Over 24 seeds of 8 steps each, culling must have hidden more than 20 layers for the
    // comparisons above to have tested it.
    EXPECT_GT(culled, 20);
}

}  // namespace
}  // namespace zorvik
