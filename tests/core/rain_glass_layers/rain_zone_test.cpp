// Rain zones: where a pane's zone lies on screen and in backing pixels, its identity, cadence and
// key, and what it shares through the apply's caches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "base/motion_error.h"
#include "core/zones/v2_frame_batch.h"
#include "core/zones/rain/v2_rain_pass_gl.h"
#include "core/zones/rain/v2_zone_rain.h"
#include "core/zones/v2_zone.h"
#include "core/zones/water/v2_water_surface.h"
#include "tests/core/zones/zone_test_support.h"
#include "platform/gpu/buffer.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/surface.h"
#include "platform/gpu/texture.h"
#include "rain_layers_fixture.h"

namespace zorvik {
namespace {

using test::rainModel;
using test::rainSpec;

// A glass whose panes are exactly the given dp rectangles.
V2RainGlass glassWithPanes(const std::vector<Rect>& panes, int beads = 60) {
    nlohmann::json spec = test::fewBeadSizes(rainSpec(beads, 2));
    spec["panes"] = nlohmann::json::array();
    for (std::size_t i = 0; i < panes.size(); ++i)
        spec["panes"].push_back({{"left", 0.1}, {"top", 0.1}, {"right", 0.2}, {"bottom", 0.2}});
    V2RainGlass glass = *rainModel(spec);
    // The slots keep their panes; only where the panes lie changes.
    for (std::size_t i = 0; i < panes.size(); ++i) glass.panes[i] = panes[i];
    return glass;
}

V2RainZone::Request request(const V2RainGlass& glass, std::int64_t pane, Rect artwork, double density, double scale,
                            Rect bounds, V2ZoneCaches* caches = nullptr) {
    return {&glass, pane, "rainy", caches, artwork, density, scale, bounds};
}

TEST(RainZone, WhereThePaneLies) {
    struct Case {
        const char* name;
        Rect pane;  // dp
        Rect artwork;
        double density;
        double scale;
        Rect bounds;
        bool zone;
        Rect frame;       // points
        Size pixelSize;
    };
    const Case cases[] = {
        {"placed by artwork and density", {10, 20, 100, 50}, {5, -7, 400, 300}, 2, 1, {0, 0, 800, 600}, true,
         {25, 33, 200, 100}, {200, 100}},
        {"clipped past the bounds", {10, 20, 100, 50}, {5, -7, 400, 300}, 2, 1, {0, 0, 100, 80}, true,
         {25, 33, 75, 47}, {75, 47}},
        {"outside the bounds", {10, 20, 100, 50}, {500, 0, 400, 300}, 2, 1, {0, 0, 400, 300}, false, {}, {}},
        {"whole backing pixels", {0, 0.75, 10, 9.5}, {0, 0, 400, 300}, 1, 2, {0, 0, 400, 300}, true,
         {0, 0.5, 10, 10}, {20, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const V2RainGlass glass = glassWithPanes({c.pane});
        const auto zone = V2RainZone::make(request(glass, 0, c.artwork, c.density, c.scale, c.bounds));
        ASSERT_EQ(zone != nullptr, c.zone);
        if (!zone) continue;
        EXPECT_EQ(zone->layer->frame(), c.frame);
        EXPECT_EQ(zone->pixelSize, c.pixelSize);
        EXPECT_EQ(zone->layer->contentsScale(), c.scale);
        EXPECT_FALSE(zone->layer->isOpaque());
    }
    // y 0.75 ... 10.25 at scale 2: backing y 1, height 20.
    const V2RainGlass glass = glassWithPanes({{0, 0.75, 10, 9.5}});
    const auto zone = V2RainZone::make(request(glass, 0, {0, 0, 400, 300}, 1, 2, {0, 0, 400, 300}));
    EXPECT_EQ(zone->pixelRect, (Rect{0, 1, 20, 20}));
}

TEST(RainZone, APaneWithoutBeadsHasNoZoneEvenOnScreen) {
    const V2RainGlass glass = glassWithPanes({{10, 10, 50, 50}}, 0);
    ASSERT_TRUE(glass.beadsByPane[0].empty());
    EXPECT_EQ(V2RainZone::make(request(glass, 0, {0, 0, 400, 300}, 1, 1, {0, 0, 400, 300})), nullptr);
}

TEST(RainZone, IdentityCadenceAndPlaceholders) {
    const V2RainGlass glass = glassWithPanes({{10, 10, 50, 50}, {70, 10, 50, 50}, {130, 10, 50, 50}});
    for (std::int64_t pane = 0; pane < 3; ++pane) {
        const auto zone = V2RainZone::make(request(glass, pane, {0, 0, 400, 300}, 1, 2, {0, 0, 400, 300}));
        ASSERT_TRUE(zone);
        EXPECT_EQ(zone->id, "rain-" + std::to_string(pane));
        EXPECT_EQ(zone->mode, "rain");
        EXPECT_EQ(zone->fps, 12);
        EXPECT_EQ(zone->period, glass.period);
        EXPECT_FALSE(zone->cadence.epochAligned);
        EXPECT_TRUE(std::dynamic_pointer_cast<V2RainBeadPass>(zone->glPass)->pipeline());
        EXPECT_EQ(zone->surfaces->slots().size(), 3u);
        EXPECT_FALSE(V2WaterSurface::of(*zone));
        EXPECT_EQ(zone->background->width(), 1);
        EXPECT_EQ(zone->background->height(), 1);
    }

    // Driven at 60 Hz from a time that is not on the epoch's grid, it is due on each new twelfth
    // of a second counted from its first frame: at most 12 times a second.
    const auto zone = V2RainZone::make(request(glass, 0, {0, 0, 400, 300}, 1, 2, {0, 0, 400, 300}));
    int due = 0;
    for (int k = 0; k < 120; ++k) due += zone->isDue(100.013 + k / 60.0);
    EXPECT_LE(due, 24);
    EXPECT_GE(due, 23);
}

TEST(RainZone, TheKeySharesPassAndPoolBetweenEqualPanes) {
    const V2RainGlass glass = glassWithPanes({{10, 20, 100, 50}, {120, 20, 60, 50}});
    const auto r = request(glass, 0, {5, -7, 400, 300}, 2, 1, {0, 0, 800, 600});
    EXPECT_EQ(V2RainZone::key(r, {25, 33, 200, 100}),
              "rain:rainy:7:0:(5.0, -7.0, 400.0, 300.0):2.0:(25.0, 33.0, 200.0, 100.0):1.0");

    V2ZoneCaches caches;
    const auto a = V2RainZone::make(request(glass, 0, {5, -7, 400, 300}, 2, 1, {0, 0, 800, 600}, &caches));
    const auto b = V2RainZone::make(request(glass, 0, {5, -7, 400, 300}, 2, 1, {0, 0, 800, 600}, &caches));
    const auto other = V2RainZone::make(request(glass, 1, {5, -7, 400, 300}, 2, 1, {0, 0, 800, 600}, &caches));
    EXPECT_EQ(a->glPass, b->glPass);
    EXPECT_EQ(a->surfaces, b->surfaces);
    EXPECT_NE(a->glPass, other->glPass);
    EXPECT_NE(a->surfaces, other->surfaces);
    EXPECT_EQ(caches.rainPasses.size(), 2u);
    EXPECT_EQ(caches.zoneSurfaces.size(), 2u);
    // Each zone keeps the frame it showed last: a slot for every zone beside the pool's own.
    const std::size_t slots = a->surfaces->slots().size();
    EXPECT_EQ(V2RainZone::make(request(glass, 0, {5, -7, 400, 300}, 2, 1, {0, 0, 800, 600}, &caches))->surfaces, a->surfaces);
    EXPECT_EQ(a->surfaces->slots().size(), slots + 1);
    // Without caches nothing is shared.
    const auto lone = V2RainZone::make(request(glass, 0, {5, -7, 400, 300}, 2, 1, {0, 0, 800, 600}));
    EXPECT_NE(lone->glPass, a->glPass);
}

// Through the frame batch like every zone: the frame it publishes to its layer is the bead
// pass's frame of the pane at that time.
TEST(RainZone, TheFrameBatchPublishesThePassFrameToTheLayer) {
    MainQueue::shared().adoptCurrentThread();
    const auto model = rainModel();
    const Rect pane = model->panes[0];
    const auto zone = V2RainZone::make(request(*model, 0, {0, 0, 200, 120}, 1, 2, {0, 0, 200, 120}));
    ASSERT_TRUE(zone);
    auto batch = V2FrameBatch::make();
    const double t = 6.5;
    ASSERT_TRUE(batch->submit({{zone, t}}, true, true, {}));
    ASSERT_TRUE(testing::drainUntil([&] { return batch->inFlight() == 0 && zone->publishedTime.has_value(); }));
    const auto shown = testing::shownSurface(*zone);
    ASSERT_TRUE(shown);
    const auto published = shown->texture()->readBytes();

    auto pass = std::make_shared<V2RainBeadPass>(*model, 0, gpu::sharedDevice(), Rect{0, 0, 200, 120}, 1, 2,
                                                 Rect{pane.x * 2, pane.y * 2, pane.width * 2, pane.height * 2});
    auto target = gpu::sharedDevice()->makeTexture({gpu::TextureType::texture2D, gpu::PixelFormat::bgra8Unorm,
                                                    shown->width(), shown->height(), 1,
                                                    gpu::shaderRead | gpu::renderTarget});
    auto commands = gpu::sharedDevice()->makeCommandBuffer();
    ASSERT_TRUE(pass->encode(*commands, target, nullptr, 0, t));
    commands->commit();
    commands->waitUntilCompleted();
    const auto expected = target->readBytes();
    EXPECT_EQ(published, expected);
    EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [](std::uint8_t b) { return b != 0; }));
    testing::drainUntil([&] { return batch->inFlight() == 0; });
}

TEST(RainZone, FaultsAreRefused) {
    // A pane the glass does not have.
    std::vector<Rect> panes;
    for (int i = 0; i < 16; ++i) panes.push_back({10.0 * i, 10, 8, 50});
    const V2RainGlass glass = glassWithPanes(panes);
    EXPECT_THROW(V2RainZone::make(request(glass, 16, {0, 0, 400, 300}, 1, 1, {0, 0, 400, 300})), std::out_of_range);
    EXPECT_THROW(V2RainZone::make(request(glass, -1, {0, 0, 400, 300}, 1, 1, {0, 0, 400, 300})), std::out_of_range);

    // A small reference width: 8-dp beads at 40 points per dp would need cells wider than the
    // bead atlas.
    auto spec = rainSpec(60, 2);
    spec["beadRadiusDp"] = {{"min", 0.6}, {"max", 8}};
    const auto tiny = rainModel(spec, 5);  // 5 dp across a 200-point artwork
    try {
        V2ZoneCaches caches;
        V2RainZone::make(request(*tiny, 0, {0, 0, 200, 120}, 40, 2, {0, 0, 200, 120}, &caches));
        ADD_FAILURE() << "no error";
    } catch (const MotionError& e) {
        EXPECT_EQ(e.errorCase(), MotionError::Case::exportFailed);
    }
}

}  // namespace
}  // namespace zorvik
