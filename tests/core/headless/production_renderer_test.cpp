// The headless production renderer: stills and sequences through the real tree, zones and frame
// batch, its refusals, and the frames it shares with live playback.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/motion_error.h"
#include "headless_support.h"
#include "platform/gpu/command_buffer.h"
#include "tests/core/zones/zone_test_support.h"

namespace zorvik::test {
namespace {

using ProductionRendererTest = HeadlessTest;

TEST_F(ProductionRendererTest, PixelSizesAreRoundedAndBounded) {
    struct Size {
        double points, scale;
        int pixels;  // 0: refused
    };
    const Size sizes[] = {{1920, 2, 3840}, {1080, 2, 2160}, {8192, 2, 16384}, {8192.5, 2, 0}, {0.4, 1, 0},
                          {0.5, 1, 1},     {std::numeric_limits<double>::infinity(), 1, 0}};
    for (const Size& s : sizes) {
        SCOPED_TRACE(s.points);
        if (s.pixels) {
            EXPECT_EQ(V2ProductionRenderer::pixelSide(s.points, s.scale), s.pixels);
        } else {
            EXPECT_THROW(V2ProductionRenderer::pixelSide(s.points, s.scale), MotionError);
        }
    }
    ScenePackage package(false);
    const auto theme = package.load();
    EXPECT_THROW(productionRenderer(theme, 8192.5, 100, 2), MotionError);
    EXPECT_THROW(productionRenderer(theme, 100, 0.4), MotionError);
    const auto renderer = productionRenderer(theme, 40, 30, 2);
    EXPECT_EQ(renderer->width(), 80);
    EXPECT_EQ(renderer->height(), 60);
    const ImageRef still = renderer->renderStill(0);
    EXPECT_EQ(still->width(), 80);
    EXPECT_EQ(still->height(), 60);
}

// The cadence rules of a sequence over a tree with a 24-fps water zone.
TEST_F(ProductionRendererTest, SequencesReplayTheCadenceBetweenFrames) {
    ScenePackage package(false);
    package.builder.document["zones"] = json::array({waterZone()});
    const auto renderer = productionRenderer(package.load(), 160, 90);
    const V2ZoneRef zone = renderer->tree()->zones().at(0);

    renderer->render(0);
    EXPECT_EQ(renderer->lastCadenceTime(), 0.0);
    EXPECT_FALSE(renderer->tree()->paused());
    renderer->render(0.5);  // slots 1/24 ... 12/24
    EXPECT_EQ(renderer->replayedSubmissions(), 12);
    EXPECT_EQ(zone->publishedTime, 0.5);

    renderer->render(1.0);
    const auto before = renderer->replayedSubmissions();
    renderer->render(1.0);  // the same time again: nothing to replay
    EXPECT_EQ(renderer->replayedSubmissions(), before);
    EXPECT_EQ(thrownText([&] { renderer->render(0.9); }), "cadence timestamps must be monotonic");
    EXPECT_EQ(thrownText([&] { renderer->render(std::nan("")); }), "nonfinite time");
    EXPECT_EQ(thrownText([&] { renderer->renderStill(INFINITY); }), "nonfinite time");
    EXPECT_EQ(renderer->lastCadenceTime(), 1.0);

    renderer->renderStill(3);
    EXPECT_FALSE(renderer->lastCadenceTime());
    EXPECT_TRUE(renderer->tree()->paused());
    EXPECT_EQ(zone->publishedTime, 3.0);
    renderer->render(2);  // a new sequence may start earlier
    renderer->resetCadence();
    EXPECT_FALSE(renderer->lastCadenceTime());
}

// On the CPU compositor a zone of up to 20 frames a second draws into two surfaces: the frame a
// composition showed lets go of its surface once drawn, so a sequence draws every zone slot it
// replays, one after another, before it composites again.
TEST_F(ProductionRendererTest, ASequenceOnTheCpuCompositorDrawsEverySlotItReplaysIntoTwoSurfaces) {
    ScenePackage package(false);
    json zone = waterZone();
    zone["fps"] = 20;
    package.builder.document["zones"] = json::array({zone});
    V2ProductionRenderer::Arguments a;
    a.theme = package.load();
    a.width = 160;
    a.height = 90;
    a.compositor = V2ProductionRenderer::Compositor::cpu;
    V2ProductionRenderer renderer(a);
    renderer.publicationTimeout = 10;  // a correctness bound for a loaded machine
    const V2ZoneRef water = renderer.tree()->zones().at(0);
    ASSERT_TRUE(water->surfaces->isInMemory());
    EXPECT_EQ(water->surfaces->slots().size(), 2u);
    renderer.render(0);
    const auto published = water->statistics().presented;
    EXPECT_EQ(thrownText([&] { renderer.render(0.5); }), "");  // slots 1/24 ... 12/24
    EXPECT_EQ(water->publishedTime, 0.5);
    EXPECT_EQ(water->statistics().presented - published, 10) << "each of the zone's ten slots drawn";
}

// A jump of an hour replays only the slots just before it, and shows what a short jump shows.
TEST_F(ProductionRendererTest, LongJumpsReplayAtMostTheLastSlots) {
    ScenePackage package;
    package.builder.document["zones"] = json::array({waterZone()});
    const auto theme = package.load();
    const auto jumped = productionRenderer(theme, 160, 90);
    jumped->render(0);
    const ImageRef far = jumped->render(3600);
    EXPECT_LE(jumped->replayedSubmissions(), V2ProductionRenderer::maxReplaySlots);
    const auto near = productionRenderer(theme, 160, 90);
    near->render(3598);
    const ImageRef close = near->render(3600);
    EXPECT_EQ(near->replayedSubmissions(), 48);
    EXPECT_LE(maxChannelDifference(*far, *close), 1);
}

// Keyframed layers (a version-1 scene plays its foam by keyframes under the scene clock) follow
// the times the sequence is given, not the machine's clock.
TEST_F(ProductionRendererTest, KeyframedSequenceFramesEqualStillsAtTheirTimes) {
    const json foam = {{"region", region(0.1, 0.4, 0.9, 0.9)}, {"count", 12}, {"seed", 3}, {"lengthDp", 60},
                       {"alpha", 1}, {"color", 0xFFFFFF}, {"cyclesPerLoop", 1}};
    const auto renderer =
        productionRenderer(Version1Package({{"loopSeconds", 4}, {"foam", {foam}}}).load(), 320, 180);
    ASSERT_EQ(renderer->tree()->gridFPS(), 0);
    const ImageRef start = renderer->renderStill(1.0);
    const ImageRef still = renderer->renderStill(2.3);
    EXPECT_GT(maxChannelDifference(*start, *still), 40);
    renderer->render(1.0);
    const ImageRef moving = renderer->render(2.3);
    keep(*moving, "production-foam-2.3.png");
    EXPECT_LE(maxChannelDifference(*moving, *still), 1);
    EXPECT_LE(maxChannelDifference(*renderer->render(6.3), *still), 1);  // one loop on
}

// Per-tick layers of a version-2 scene (blink, rings) show in a sequence what a still shows, on
// the grids of their writers (24 and 12 fps; between slots playback shows the slot before).
TEST_F(ProductionRendererTest, GridSequenceFramesEqualStillsAtTheirTimes) {
    ScenePackage package;
    const auto renderer = productionRenderer(package.load(), 320, 180);
    const ImageRef open = renderer->renderStill(1.0);
    renderer->render(2.0);
    const ImageRef blinking = renderer->render(2.5);  // a blink from 2 s to 2.9 s
    const ImageRef still = renderer->renderStill(2.5);
    keep(*blinking, "production-sequence-2.5.png");
    EXPECT_GT(maxChannelDifference(*open, *still), 40);
    EXPECT_LE(maxChannelDifference(*blinking, *still), 1);
    const ImageRef ring = renderer->renderStill(1.25);
    EXPECT_GT(maxChannelDifference(*open, *ring), 4);
    EXPECT_LE(maxChannelDifference(*renderer->renderStill(9.25), *ring), 1);  // one period on
    renderer->render(1.25);
    EXPECT_LE(maxChannelDifference(*renderer->render(9.25), *ring), 1);
}

// The closed-eye patch, in the upper half of the scene, marks which way up a frame is.
TEST_F(ProductionRendererTest, FramesReadBackUprightWithAndWithoutAFieldZone) {
    for (const bool field : {false, true}) {
        SCOPED_TRACE(field);
        ScenePackage package;
        if (field) package.builder.document["zones"] = json::array({opaqueFieldZone()});
        const auto renderer = productionRenderer(package.load(), 320, 180);
        EXPECT_EQ(renderer->tree()->hasFieldZone(), field);
        const ImageRef frame = renderer->renderStill(2.4);
        keep(*frame, field ? "production-upright-field.png" : "production-upright.png");
        const auto red = [&](int x, int y) {
            const std::uint8_t* p = frame->row(y) + 4 * x;
            return p[2] > 200 && p[1] < 40 && p[0] < 40;
        };
        EXPECT_TRUE(red(160, 60));  // the patch covers 0.3 ... 0.5 of the height
        EXPECT_TRUE(red(160, 86));
        EXPECT_FALSE(red(160, 94));
        EXPECT_FALSE(red(160, 120));
    }
}

TEST_F(ProductionRendererTest, AFrozenFieldZoneIsAwaitedAtItsPosterTime) {
    ScenePackage package(false);
    json node = opaqueFieldZone();
    node["posterTime"] = 3;
    package.builder.document["zones"] = json::array({node});
    const auto renderer = productionRenderer(package.load(), 64, 36);
    const V2ZoneRef zone = renderer->tree()->zones().at(0);
    zone->frozenFrame = true;
    renderer->renderStill(5.5);
    EXPECT_EQ(zone->publishedTime, 3.0);
    EXPECT_EQ(zone->publishedGeneration, zone->generation);
}

TEST_F(ProductionRendererTest, ZonesThatRefuseOrNeverPublishFailTheFrame) {
    ScenePackage package(false);
    package.builder.document["zones"] = json::array({waterZone()});
    const auto renderer = productionRenderer(package.load(), 160, 90);
    renderer->publicationTimeout = 0.3;
    const V2ZoneRef zone = renderer->tree()->zones().at(0);
    zone->glPass = testing::glPassOf([](gpu::CommandBuffer&, const std::shared_ptr<gpu::Texture>&,
                                        const V2Zone::MotionOverrides&, double,
                                        const std::shared_ptr<gpu::CounterSampleBuffer>&, std::size_t) { return false; });
    EXPECT_EQ(thrownText([&] { renderer->renderStill(2.5); }), "surface unavailable at 2.5");

    // Every frame it encodes is obsolete before it completes.
    V2Zone* raw = zone.get();
    zone->glPass = testing::glPassOf([raw](gpu::CommandBuffer&, const std::shared_ptr<gpu::Texture>&,
                                           const V2Zone::MotionOverrides&, double,
                                           const std::shared_ptr<gpu::CounterSampleBuffer>&, std::size_t) {
        ++raw->generation;
        return true;
    });
    try {
        renderer->renderStill(12);
        ADD_FAILURE() << "no error";
    } catch (const DomainError& e) {
        EXPECT_EQ(e.domain(), "Zorvik.Headless");
        EXPECT_EQ(e.code(), 1);
        EXPECT_EQ(std::string(e.what()), "unpublished frame at 12.0; identities [(\"pond\", " +
                                              std::to_string(zone->generation) + ", 12.0)]");
    }
    // A failed first frame leaves no sequence behind.
    EXPECT_THROW(renderer->render(13), DomainError);
    EXPECT_FALSE(renderer->lastCadenceTime());
}

}  // namespace
}  // namespace zorvik::test
