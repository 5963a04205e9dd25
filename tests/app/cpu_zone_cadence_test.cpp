// Zones on the CPU backend through the real display driver and frame batch: the tree's zones
// have CPU passes (fakes that draw a pattern of place and time), the view composites on the CPU,
// and a headless CPU compositor stands for the window. Each zone publishes at its own rate and
// repaints only its own rectangle, its pass's pixels reach the window at the zone's place, and
// with a pass that takes half a second the main thread keeps running its tasks while the
// zones drop the frames they cannot draw.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "app/v2_zone_display_driver.h"
#include "base/host_time.h"
#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/zones/v2_frame_batch.h"
#include "core/zones/v2_pass_cpu.h"
#include "platform/layers/cpu/layer_renderer.h"
#include "tests/app/app_test_support.h"

namespace zorvik::test {
namespace {

constexpr const char* kMode = "cpu-cadence-test";

// Opaque; green and blue carry the zone pixel's place, red the frame's time (hundredths of a
// second modulo 256).
std::uint32_t patternAt(int x, int y, double time) {
    const auto code = static_cast<std::uint32_t>(std::lround(time * 100) % 256);
    return 0xff000000u | code << 16 | static_cast<std::uint32_t>(x & 0xff) << 8 | static_cast<std::uint32_t>(y & 0xff);
}

class PatternPass : public V2CpuPass {
public:
    explicit PatternPass(const std::atomic<int>* sleepMilliseconds) : sleep_(sleepMilliseconds) {}
    void render(const V2ZoneFrameInputs& inputs, std::span<std::uint32_t> out, int stride, PixelRect rect) override {
        if (const int ms = sleep_->load(); ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        for (int y = rect.y0; y < rect.y1; ++y)
            for (int x = rect.x0; x < rect.x1; ++x)
                out[static_cast<std::size_t>(y * stride + x)] = patternAt(x, y, inputs.time);
    }

private:
    const std::atomic<int>* sleep_;
};

class CpuView : public V2DrivenView {
public:
    explicit CpuView(std::shared_ptr<V2LayerTree> tree) : tree_(std::move(tree)) {}
    const std::shared_ptr<V2LayerTree>& tree() const override { return tree_; }
    double screenRefreshRate() const override { return 60; }
    void presentedFrame() override {}
    bool compositesOnCpu() const override { return true; }

private:
    std::shared_ptr<V2LayerTree> tree_;
};

// The manifest's zones become zones of the test's CPU-pass kind over their regions.
V2ZoneServices cpuZones() {
    V2ZoneServices services = V2ZoneServices::unavailable();
    services.initSpec = [](const V2ZoneServices::ZoneRequest& request) -> V2ZoneRef {
        const SceneNode& node = *request.zoneNode;
        // On whole pixels, so that the window shows the pass's pixels one for one.
        const Rect region = request.motion->regionRect(node.member("region"));
        const double x0 = std::round(region.minX()), y0 = std::round(region.minY());
        const Rect frame{x0, y0, std::round(region.maxX()) - x0, std::round(region.maxY()) - y0};
        V2Zone::Setup setup;
        setup.id = node.member("id").stringValue();
        setup.mode = kMode;
        setup.pixelSize = {frame.width, frame.height};
        setup.fps = node.number("fps", 30);
        setup.inMemory = true;
        auto zone = V2Zone::make(std::move(setup));
        zone->layer->setFrame(frame);
        return zone;
    };
    return services;
}

nlohmann::json breathingZone(const char* id, double fps, double l, double t, double r, double b) {
    return {{"id", id}, {"mode", "breath"}, {"region", region(l, t, r, b)}, {"fps", fps}, {"displacementPx", 3},
            {"cyclesPerLoop", 2}};
}

class CpuZoneCadenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        V2Diagnostics::resetAll();
        MainQueue::shared().adoptCurrentThread();
        driver().batch()->resetCounters();  // the driver and its batch live for the process
        V2CpuPasses::add(kMode, [this](const V2Zone&) { return std::make_unique<PatternPass>(&sleepMilliseconds); });

        fixture.services = cpuZones();
        ScenePackage package(false);
        package.builder.document["zones"] = {breathingZone("fast", 20, 0.05, 0.1, 0.45, 0.4),
                                             breathingZone("slow", 10, 0.55, 0.6, 0.95, 0.9)};
        fixture.build(package.load(), variant("grid24"));
        ASSERT_EQ(fixture.tree->zones().size(), 2u);
        fast = fixture.tree->zones()[0];
        slow = fixture.tree->zones()[1];
        view = std::make_shared<CpuView>(fixture.tree);
    }
    // Starts the tree playing at 30 frames per second at the clock's present time.
    void play() {
        start = driver().now();
        for (const auto& zone : fixture.tree->zones()) {
            zone->setFrameRate(30, fixture.tree->gridFPS());
            zone->resetCadence();
        }
        fixture.tree->resume(start);
        // The test ticks the link itself.
        V2Diagnostics::setLinkRate(0.01);
        driver().attach(view, 30);
    }
    void TearDown() override {
        sleepMilliseconds = 0;
        driver().detach(view.get());
        EXPECT_TRUE(MainQueue::shared().runUntil([] { return driver().batch()->inFlight() == 0; }, 20));
        driver().batch()->setRenderThreadCount(0);
        driver().setClock(nullptr);
        V2Diagnostics::resetAll();
        V2CpuPasses::remove(kMode);
    }
    static V2ZoneDisplayDriver& driver() { return V2ZoneDisplayDriver::shared(); }

    // One tick of the simulated clock at `t` seconds after the start; then the zones' frames land.
    void tickAt(double t) {
        clock = start + t;
        driver().tick();
        ASSERT_TRUE(MainQueue::shared().runUntil(
            [&] { return fast->framesInFlight == 0 && slow->framesInFlight == 0; }, 20));
    }
    // The zone's pixels in the host (one pixel per point from the top-left), one wider all round.
    PixelRect pixelsOf(const V2Zone& zone, int outset = 1) const {
        const Rect f = zone.layer->frame();
        return {static_cast<int>(std::floor(f.minX())) - outset, static_cast<int>(std::floor(f.minY())) - outset,
                static_cast<int>(std::ceil(f.maxX())) + outset, static_cast<int>(std::ceil(f.maxY())) + outset};
    }
    std::unique_ptr<CpuLayerRenderer> windowRenderer() const {
        const Rect bounds = fixture.host->bounds();
        return std::make_unique<CpuLayerRenderer>(static_cast<int>(bounds.width), static_cast<int>(bounds.height));
    }

    TreeFixture fixture;
    V2ZoneRef fast, slow;
    std::shared_ptr<CpuView> view;
    std::atomic<int> sleepMilliseconds{0};
    double start = 0;
    double clock = 0;
};

bool inside(const PixelRect& damage, const PixelRect& rect) {
    return damage.x0 >= rect.x0 && damage.y0 >= rect.y0 && damage.x1 <= rect.x1 && damage.y1 <= rect.y1;
}

// What became of each slot of one zone: shown at the tick that began it, or dropped because its
// pass had not started within the zone's period (the render threads are busy elsewhere on a loaded
// machine; live playback drops such a frame by design).
struct SlotRecord {
    explicit SlotRecord(const V2Zone& zone, double fps, int slots) : zone(zone), fps(fps), handled(slots, 0) {}
    // After the tick at scene time `scene`: what the zone published or dropped since `before`.
    void note(const V2Zone::Statistics& before, double scene, int tick) {
        const V2Zone::Statistics after = zone.statistics();
        const auto slot = static_cast<std::size_t>(std::floor(scene * fps + 1e-7));
        ASSERT_LT(slot, handled.size()) << "tick " << tick;
        if (after.presented != before.presented) {
            ++shown;
            if (scene > 1) ++shownInLastFourSeconds;
            ASSERT_TRUE(zone.publishedTime) << "tick " << tick;
            EXPECT_NEAR(*zone.publishedTime, static_cast<double>(slot) / fps, 1e-9)
                << zone.id << ", tick " << tick << ": not the frame of the slot this tick began";
            handled[slot] += static_cast<int>(after.presented - before.presented);
        }
        if (after.droppedInFlight != before.droppedInFlight) {
            dropped += after.droppedInFlight - before.droppedInFlight;
            handled[slot] += static_cast<int>(after.droppedInFlight - before.droppedInFlight);
        }
    }
    // Slots shown or dropped other than once each.
    std::vector<std::size_t> notHandledOnce() const {
        std::vector<std::size_t> wrong;
        for (std::size_t i = 0; i < handled.size(); ++i)
            if (handled[i] != 1) wrong.push_back(i);
        return wrong;
    }
    // The rate the zone reached over the last four seconds (scene time 1 to 5 s): the frames it
    // showed there per second, which is its own rate less the slots it dropped.
    double reachedRate() const { return shownInLastFourSeconds / 4.0; }

    const V2Zone& zone;
    double fps;
    std::vector<int> handled;
    int shown = 0, shownInLastFourSeconds = 0;
    std::int64_t dropped = 0;
};

TEST_F(CpuZoneCadenceTest, EachZonePublishesAtItsOwnRateAndDamagesOnlyItsRectangle) {
    driver().setClock([this] { return clock; });
    clock = hostTime();
    play();
    auto renderer = windowRenderer();
    renderer->render(*fixture.host, clock);  // the first frame repaints everything
    const PixelRect fastPixels = pixelsOf(*fast), slowPixels = pixelsOf(*slow);
    ASSERT_FALSE(fastPixels.intersects(slowPixels));

    // Scene time 0 to 5 s: slots 0 to 100 of the 20 fps zone, 0 to 50 of the 10 fps one.
    SlotRecord fastSlots(*fast, 20, 101), slowSlots(*slow, 10, 51);
    for (int tick = 1; tick <= 5 * 60; ++tick) {
        const V2Zone::Statistics fastBefore = fast->statistics(), slowBefore = slow->statistics();
        tickAt(tick / 60.0);
        fastSlots.note(fastBefore, tick / 60.0, tick);
        slowSlots.note(slowBefore, tick / 60.0, tick);
        const bool fastMoved = fast->statistics().presented != fastBefore.presented;
        const bool slowMoved = slow->statistics().presented != slowBefore.presented;
        const CpuLayerRenderer::FrameStats frame = renderer->render(*fixture.host, clock);
        ASSERT_EQ(frame.drew, fastMoved || slowMoved) << "tick " << tick;
        if (!frame.drew) continue;
        EXPECT_FALSE(frame.full) << "tick " << tick << " repainted the whole target";
        for (const PixelRect& damage : renderer->damageRectangles())
            EXPECT_TRUE((fastMoved && inside(damage, fastPixels)) || (slowMoved && inside(damage, slowPixels)))
                << "tick " << tick << ": damage " << damage.x0 << "," << damage.y0 << " to " << damage.x1 << ","
                << damage.y1 << " outside the zones that published";
    }
    // Every slot of each zone is shown at its own tick or dropped as late, once: nothing queued,
    // nothing shown twice, no slot of one zone taken by the other's cadence.
    EXPECT_EQ(fastSlots.notHandledOnce(), std::vector<std::size_t>{}) << "slots of the fast zone";
    EXPECT_EQ(slowSlots.notHandledOnce(), std::vector<std::size_t>{}) << "slots of the slow zone";
    // Each tick waits for the frames it asked for, so a zone never has one in flight when its next
    // slot begins and its surfaces are free again by then: the only drop left is a frame whose
    // pass could not start within its zone's period. (The batch's counts are at least the zones':
    // the batch is the process's, and a frame of an earlier test may land in it.)
    const auto batch = driver().batch()->diagnostics();
    EXPECT_EQ(batch["skippedBusyFrames"], 0) << "a frame dropped because its zone's last one was in flight";
    EXPECT_EQ(batch["persistentlyBusySkips"], 0) << "a frame dropped for want of a free surface";
    EXPECT_GE(batch["lateCPUFramesDropped"].get<std::int64_t>(), fastSlots.dropped + slowSlots.dropped);
    // Late drops are the exception, even with the test's two cores busy.
    EXPECT_GE(fastSlots.shown, 101 / 2);
    EXPECT_GE(slowSlots.shown, 51 / 2);

    // The rates reached over the last four seconds: each zone's own (20 and 10 without a drop),
    // less the slots it dropped.
    EXPECT_NEAR(fast->reachedFPS(clock), fastSlots.reachedRate(), 0.5);
    EXPECT_NEAR(slow->reachedFPS(clock), slowSlots.reachedRate(), 0.5);
    const auto rates = driver().frameRates(*view);
    ASSERT_EQ(rates["zones"].size(), 2u);
    EXPECT_EQ(rates["zones"][0]["path"], "cpu");
    EXPECT_NEAR(rates["zones"][0]["reachedFPS"].get<double>(), fastSlots.reachedRate(), 0.5);
    EXPECT_NEAR(rates["zones"][1]["reachedFPS"].get<double>(), slowSlots.reachedRate(), 0.5);
    EXPECT_EQ(batch["readBackFrames"], 0);
    EXPECT_GE(batch["cpuPassFrames"].get<int>(), fastSlots.shown + slowSlots.shown)
        << "every frame shown was drawn on the CPU";
}

// What a zone's pass drew is what the window shows at the zone's place.
TEST_F(CpuZoneCadenceTest, APassesPixelsReachTheWindowAtItsZonesPlace) {
    driver().setClock([this] { return clock; });
    clock = hostTime();
    play();
    for (int tick = 1; tick <= 12 && !(fast->publishedTime && slow->publishedTime); ++tick) tickAt(tick / 60.0);
    ASSERT_TRUE(fast->publishedTime && slow->publishedTime);
    auto renderer = windowRenderer();
    renderer->render(*fixture.host, clock);
    const ImageRef window = renderer->readImage();
    keep(*window, "cpu-zones-window.png");
    for (const V2ZoneRef& zone : {fast, slow}) {
        SCOPED_TRACE(zone->id);
        const PixelRect place = pixelsOf(*zone, 0);
        ASSERT_EQ(place.width(), static_cast<int>(zone->pixelSize.width));
        ASSERT_EQ(place.height(), static_cast<int>(zone->pixelSize.height));
        int wrong = 0;
        for (int y = 0; y < place.height(); ++y)
            for (int x = 0; x < place.width(); ++x) {
                const std::uint8_t* p = window->row(place.y0 + y) + 4 * (place.x0 + x);
                const std::uint32_t shown = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                            static_cast<std::uint32_t>(p[2]) << 16 |
                                            static_cast<std::uint32_t>(p[3]) << 24;
                wrong += shown != patternAt(x, y, *zone->publishedTime);
            }
        EXPECT_EQ(wrong, 0);
    }
}

// Passes that take 500 ms: main-queue tasks posted every 10 ms (each also ticks the display
// driver, as the link would) keep running while the passes work, and the zones drop the frames
// due while theirs is drawn instead of queueing them.
TEST_F(CpuZoneCadenceTest, ASlowPassNeverHoldsTheMainThreadAndDropsFrames) {
    sleepMilliseconds = 500;
    // Threads enough for both zones' bands at once whatever the machine's cores: the passes
    // sleep, and what is measured is the main thread and the drops, not how a few cores share.
    driver().batch()->setRenderThreadCount(8);
    play();
    const double begin = hostTime();
    double due = begin;
    int mostInFlight = 0, steps = 0, stepsDuringPasses = 0;
    bool stopped = false;
    std::function<void()> step = [&] {
        if (stopped) return;
        ++steps;
        if (driver().batch()->inFlight() > 0) ++stepsDuringPasses;
        driver().tick();
        mostInFlight = std::max(mostInFlight, driver().batch()->inFlight());
        due += 0.010;
        MainQueue::shared().postAfter(due - hostTime(), step);
    };
    MainQueue::shared().postAfter(0, step);
    // Over two seconds, and two frames of each zone at least: on a loaded machine a frame whose
    // pass could not start within its zone's period is dropped too, and the next one drawn.
    MainQueue::shared().runUntil(
        [&] {
            return hostTime() - begin > 2.2 && fast->statistics().presented >= 2 && slow->statistics().presented >= 2;
        },
        30);
    stopped = true;
    const double seconds = hostTime() - begin;

    // Slow passes cover nearly all of the time, so a main thread that goes on while they run
    // takes most of its steps during one; one that waited for them would step only between
    // passes. Counting steps rather than timing them keeps the check independent of how late a
    // busy machine's scheduler runs a task.
    ASSERT_GE(steps, 100);
    EXPECT_GE(stepsDuringPasses, steps / 2) << stepsDuringPasses << " of " << steps << " steps ran during a pass";

    // A frame of each zone fits in each half second; the due ones between were dropped.
    EXPECT_LE(mostInFlight, 2) << "never more than one frame per zone in the render threads' hands";
    for (const V2ZoneRef& zone : {fast, slow}) {
        SCOPED_TRACE(zone->id);
        EXPECT_GE(zone->statistics().presented, 2);
        EXPECT_LE(double(zone->statistics().presented), seconds / 0.5 + 1) << "in " << seconds << " s";
        EXPECT_GE(zone->statistics().droppedInFlight, 5);
    }
    EXPECT_EQ(driver().batch()->pendingCount(), 0u) << "dropped, not kept for a retry";
}

}  // namespace
}  // namespace zorvik::test
