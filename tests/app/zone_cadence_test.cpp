// Zones at their own cadence through the real display driver and frame batch, on a simulated
// clock: every display-link tick and every publication is stamped with the test's host time, and
// each tick lets the GPU's work land before the next one, so the counts do not depend on how fast
// the machine is. A 20 and a 10 frames-per-second zone of one tree publish at their own rates,
// each publication repaints only its zone's rectangle, and a zone slower than its cadence drops
// its own frames without holding back the other.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/v2_zone_display_driver.h"
#include "base/host_time.h"
#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/zones/water/v2_drift.h"
#include "core/zones/v2_frame_batch.h"
#include "platform/layers/gl/layer_renderer.h"
#include "tests/app/app_test_support.h"
#include "tests/core/zones/zone_test_support.h"
#include "helpers/water_surface.h"

namespace zorvik::test {
namespace {

class CadenceView : public V2DrivenView {
public:
    explicit CadenceView(std::shared_ptr<V2LayerTree> tree) : tree_(std::move(tree)) {}
    const std::shared_ptr<V2LayerTree>& tree() const override { return tree_; }
    double screenRefreshRate() const override { return 60; }
    void presentedFrame() override {}

private:
    std::shared_ptr<V2LayerTree> tree_;
};

// The tree's manifest zones become real GPU zones over their regions that clear to a colour of
// their render time; nothing else of the tree moves.
V2ZoneServices clearingZones() {
    V2ZoneServices services = V2ZoneServices::unavailable();
    services.initSpec = [](const V2ZoneServices::ZoneRequest& request) -> V2ZoneRef {
        const SceneNode& node = *request.zoneNode;
        const Rect frame = request.motion->regionRect(node.member("region"));
        V2Zone::Setup setup;
        setup.id = node.member("id").stringValue();
        setup.mode = node.member("mode").stringValue();
        setup.pixelSize = {frame.width, frame.height};
        setup.fps = node.number("fps", 30);
        setup.glPass = testing::timeColorPass();
        auto zone = V2Zone::make(std::move(setup));
        zone->state = std::make_shared<V2WaterSurface>();  // a breath, as every water-type zone, holds one
        zone->layer->setFrame(frame);
        return zone;
    };
    return services;
}

nlohmann::json breathingZone(const char* id, double fps, double l, double t, double r, double b) {
    return {{"id", id},         {"mode", "breath"},     {"region", region(l, t, r, b)},
            {"fps", fps},       {"displacementPx", 3}, {"cyclesPerLoop", 2}};
}

class ZoneCadenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestDesktop::shared();  // the process's GPU device is the test desktop's
        V2Diagnostics::resetAll();
        MainQueue::shared().adoptCurrentThread();
        driver().setClock([this] { return clock; });

        fixture.services = clearingZones();
        ScenePackage package(false);
        package.builder.document["zones"] = {breathingZone("fast", 20, 0.05, 0.1, 0.45, 0.4),
                                             breathingZone("slow", 10, 0.55, 0.6, 0.95, 0.9)};
        fixture.build(package.load(), variant("grid24"));
        ASSERT_EQ(fixture.tree->zones().size(), 2u);
        fast = fixture.tree->zones()[0];
        slow = fixture.tree->zones()[1];
        view = std::make_shared<CadenceView>(fixture.tree);

        // As the wallpaper view starts a tree playing at 30 frames per second.
        clock = start = hostTime();
        for (const auto& zone : fixture.tree->zones()) {
            zone->setFrameRate(30, fixture.tree->gridFPS());
            zone->resetCadence();
        }
        fixture.tree->resume(start);
        // The test ticks the link itself: the real one, on the wall clock, would tick in between.
        V2Diagnostics::setLinkRate(0.01);
        driver().attach(view, 30);
    }
    void TearDown() override {
        driver().batch()->setCompletionGate(nullptr);
        driver().detach(view.get());
        EXPECT_TRUE(MainQueue::shared().runUntil([] { return driver().batch()->inFlight() == 0; }, 20));
        driver().setClock(nullptr);
        V2Diagnostics::resetAll();
    }
    static V2ZoneDisplayDriver& driver() { return V2ZoneDisplayDriver::shared(); }

    // One display-link tick at `t` simulated seconds after the start; then the GPU's frames of
    // every zone but `held` land.
    void tickAt(double t, const V2Zone* held = nullptr) {
        clock = start + t;
        driver().tick();
        const auto landed = [&](const V2ZoneRef& zone) { return zone.get() == held || zone->framesInFlight == 0; };
        ASSERT_TRUE(MainQueue::shared().runUntil([&] { return landed(fast) && landed(slow); }, 20));
    }
    // The zone's layer in the pixels of the tree's host, one pixel wider all round for edges.
    Rect pixelsOf(const V2Zone& zone) const {
        // The tree fills its host from the origin at one pixel per point.
        return outset(integral(zone.layer->frame()), 1);
    }

    TreeFixture fixture;
    V2ZoneRef fast, slow;
    std::shared_ptr<CadenceView> view;
    double start = 0;
    double clock = 0;
};

bool inside(const gpu::Region& damage, const Rect& rect) {
    return damage.x >= rect.minX() && damage.y >= rect.minY() && damage.x + damage.width <= rect.maxX() &&
           damage.y + damage.height <= rect.maxY();
}

TEST_F(ZoneCadenceTest, EachZonePublishesAtItsOwnRateAndDamagesOnlyItsRectangle) {
    const Rect bounds = fixture.host->bounds();
    LayerRenderer renderer(gpu::sharedDevice(), static_cast<int>(bounds.width), static_cast<int>(bounds.height));
    renderer.render(*fixture.host, clock);  // the first frame repaints everything
    const Rect fastPixels = pixelsOf(*fast), slowPixels = pixelsOf(*slow);
    ASSERT_EQ(intersection(fastPixels, slowPixels), Rect{});

    int fastOnlyTicks = 0, bothTicks = 0;
    for (int tick = 1; tick <= 5 * 60; ++tick) {
        const auto fastBefore = fast->statistics().presented, slowBefore = slow->statistics().presented;
        tickAt(tick / 60.0);
        const bool fastMoved = fast->statistics().presented != fastBefore;
        const bool slowMoved = slow->statistics().presented != slowBefore;
        const LayerRenderer::FrameStats frame = renderer.render(*fixture.host, clock);
        ASSERT_EQ(frame.drew, fastMoved || slowMoved) << "tick " << tick;
        if (!frame.drew) continue;
        EXPECT_FALSE(renderer.damageRectangles().empty()) << "tick " << tick << " repainted the whole target";
        for (const gpu::Region& damage : renderer.damageRectangles())
            EXPECT_TRUE((fastMoved && inside(damage, fastPixels)) || (slowMoved && inside(damage, slowPixels)))
                << "tick " << tick << ": damage " << damage.x << "," << damage.y << " " << damage.width << "x"
                << damage.height << " outside the zones that published";
        fastOnlyTicks += fastMoved && !slowMoved;
        bothTicks += fastMoved && slowMoved;
    }
    // Scene time 0 to 5 s: slots 0 to 100 of the 20 fps zone, 0 to 50 of the 10 fps one, each
    // alone in its command buffer and its publication.
    EXPECT_NEAR(static_cast<double>(fast->statistics().presented), 101, 1);
    EXPECT_NEAR(static_cast<double>(slow->statistics().presented), 51, 1);
    EXPECT_GE(fastOnlyTicks, 48) << "ticks that repaint the fast zone alone";
    EXPECT_GE(bothTicks, 48);
    EXPECT_EQ(fast->statistics().droppedInFlight + slow->statistics().droppedInFlight, 0);

    // The reached rates beside the designed ones, per zone and for the display, over the last
    // four seconds.
    EXPECT_NEAR(fast->reachedFPS(clock), 20, 0.5);
    EXPECT_NEAR(slow->reachedFPS(clock), 10, 0.5);
    const auto rates = driver().frameRates(*view);
    EXPECT_EQ(rates["designedFPS"], 20.0);
    EXPECT_NEAR(rates["reachedFPS"].get<double>(), 20, 0.5) << "ticks at which the display changed";
    ASSERT_EQ(rates["zones"].size(), 2u);
    EXPECT_EQ(rates["zones"][0]["id"], "fast");
    EXPECT_EQ(rates["zones"][0]["designedFPS"], 20.0);
    EXPECT_NEAR(rates["zones"][0]["reachedFPS"].get<double>(), 20, 0.5);
    EXPECT_LT(rates["zones"][0]["keptFPS"].get<double>(), 0.5);
    EXPECT_EQ(rates["zones"][1]["designedFPS"], 10.0);
    EXPECT_NEAR(rates["zones"][1]["reachedFPS"].get<double>(), 10, 0.5);
    EXPECT_NEAR(rates["zones"][1]["averageFPS"].get<double>(), 10, 0.5);
}

// The 10 fps zone's pass takes a simulated second: meanwhile the 20 fps zone keeps its rate, the
// slow zone drops its due frames (nothing queues behind its late one) and the reached rates say so.
TEST_F(ZoneCadenceTest, ASlowZoneInFlightDoesNotHoldBackTheOther) {
    int tick = 1;
    for (; tick <= 3; ++tick) tickAt(tick / 60.0);  // the first slot after resuming counts as shown
    const auto slowFirst = slow->statistics().presented;
    ASSERT_EQ(slowFirst, 1);
    driver().batch()->setCompletionGate([&](const V2Zone& zone) { return &zone != slow.get(); });
    for (; tick <= 60; ++tick) tickAt(tick / 60.0, slow.get());  // its next frame (at 0.1 s) is held
    EXPECT_EQ(slow->framesInFlight, 1);
    EXPECT_EQ(slow->statistics().presented, slowFirst) << "its late frame is still on its way";
    EXPECT_GE(slow->statistics().droppedInFlight, 8);
    EXPECT_EQ(driver().batch()->pendingCount(), 0u) << "dropped, not queued";
    EXPECT_NEAR(static_cast<double>(fast->statistics().presented), 21, 1) << "slots 0 to 20";
    EXPECT_EQ(fast->statistics().droppedInFlight, 0);
    EXPECT_LT(slow->reachedFPS(clock), 2) << "the stall shows in its reached rate";

    // It lands, and the slow zone is back at its own rate: its held frame, then slots 11 to 60.
    driver().batch()->setCompletionGate(nullptr);
    EXPECT_EQ(slow->statistics().presented, slowFirst + 1);
    const auto dropped = slow->statistics().droppedInFlight;
    for (; tick <= 360; ++tick) tickAt(tick / 60.0);
    EXPECT_EQ(slow->statistics().droppedInFlight, dropped);
    EXPECT_NEAR(static_cast<double>(slow->statistics().presented - slowFirst), 51, 1);
    EXPECT_NEAR(slow->reachedFPS(clock), 10, 0.5) << "the recent window no longer holds the stall";
    EXPECT_NEAR(static_cast<double>(fast->statistics().presented), 121, 1);
    EXPECT_NEAR(fast->reachedFPS(clock), 20, 0.5);
}

// A drift too slow to move a pixel fraction worth drawing in every slot: the 10 fps zone draws
// every other slot and keeps the rest. The frames drawn and the slots kept are reported side by
// side, and together they make up the designed rate, so a low drawn rate is explained.
TEST_F(ZoneCadenceTest, SlotsKeptUnchangedAreReportedBesideTheFramesDrawn) {
    // About 0.015 backing pixels per slot of 0.1 s: two slots add up to more than 0.02.
    const double step = 0.1;
    test::waterOf(slow).drift = V2Drift(0.015 / (2 * 3.141592653589793 / 100 * step), 100, 0, 0, 100, 0);
    ASSERT_NEAR(slow->poseChange(0, step), 0.015, 1e-4);
    for (int tick = 1; tick <= 6 * 60; ++tick) tickAt(tick / 60.0);

    const auto rates = driver().frameRates(*view);
    ASSERT_EQ(rates["zones"].size(), 2u);
    const auto& zone = rates["zones"][1];
    EXPECT_EQ(zone["designedFPS"], 10.0);
    EXPECT_NEAR(zone["reachedFPS"].get<double>(), 5, 0.5) << "frames drawn, recent";
    EXPECT_NEAR(zone["keptFPS"].get<double>(), 5, 0.5) << "slots kept, recent";
    EXPECT_NEAR(zone["averageFPS"].get<double>() + zone["averageKeptFPS"].get<double>(), 10, 0.5);
    EXPECT_GT(zone["unchangedSkips"].get<std::int64_t>(), 25);

    // The zone's own entry in the metrics file says the same beside its effective rate.
    const auto diagnostics = slow->diagnostics();
    EXPECT_EQ(diagnostics["effectiveFPS"], 10.0);
    EXPECT_NEAR(diagnostics["averageFPS"].get<double>(), 5, 0.5);
    EXPECT_NEAR(diagnostics["averageKeptFPS"].get<double>(), 5, 0.5);
    EXPECT_TRUE(diagnostics.contains("keptFPS"));

    // The fast zone breathes on: none of its slots is kept while its content moves.
    EXPECT_NEAR(rates["zones"][0]["reachedFPS"].get<double>(), 20, 0.5);
    EXPECT_LT(rates["zones"][0]["keptFPS"].get<double>(), 0.5);

    // Statistics restart together: no kept slot outlives a reset.
    slow->resetStatistics();
    EXPECT_EQ(slow->statistics().kept.frames, 0);
}

}  // namespace
}  // namespace zorvik::test
