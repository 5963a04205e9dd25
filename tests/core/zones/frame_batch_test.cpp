// The frame batch against real GL fences: each zone's frame in a command buffer and a publication
// of its own, the tick's layer writes at once, a zone with a frame in flight dropping its next
// one, requests retried when a pool is busy.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/host_time.h"
#include "core/zones/v2_frame_batch.h"
#include "platform/gpu/texture.h"
#include "tests/core/zones/zone_test_support.h"

namespace zorvik {
namespace {

using testing::drainUntil;
using testing::makeTestZone;
using testing::shownCode;
using testing::shownSurface;
using testing::makeField;
using testing::timeColorPass;

class V2FrameBatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        MainQueue::shared().adoptCurrentThread();
        MainQueue::shared().runPending();
        batch = V2FrameBatch::make();
    }
    void TearDown() override { EXPECT_TRUE(settle()); }

    bool settle() {
        return drainUntil([&] { return batch->inFlight() == 0 && batch->pendingCount() == 0; });
    }
    // Records the time code of every frame a zone shows, in order.
    static void recordShown(const V2ZoneRef& zone, std::vector<int>& shown) {
        zone->onPublish = [weak = std::weak_ptr<V2Zone>(zone), &shown] {
            if (auto z = weak.lock()) shown.push_back(testing::timeCode(*z->publishedTime));
        };
    }
    std::int64_t counter(const char* key) const { return batch->diagnostics()[key].get<std::int64_t>(); }

    std::shared_ptr<V2FrameBatch> batch;
};

TEST_F(V2FrameBatchTest, UpdateOnlyRunsAtOnceAndAnEmptySubmissionDoesNothing) {
    int runs = 0;
    EXPECT_TRUE(batch->submit({}, false, true, [&] { ++runs; }));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(counter("contentsTransactions"), 1);
    EXPECT_TRUE(batch->submit({}, false, true, {}));
    EXPECT_EQ(counter("contentsTransactions"), 1);
    EXPECT_EQ(counter("commandBufferCommits"), 0);
}

// Each zone of a tick renders in a command buffer of its own and publishes in a transaction of
// its own; the tick's layer writes do not wait for any zone's pixels.
TEST_F(V2FrameBatchTest, EachZoneOfATickHasItsOwnCommandBufferAndPublication) {
    auto a = makeTestZone("a");
    auto b = makeTestZone("b");
    int updates = 0;
    bool updateSawFrames = false;
    ASSERT_TRUE(batch->submit({{a, 0.10}, {b, 0.20}}, false, true, [&] {
        ++updates;
        updateSawFrames = shownSurface(*a) || shownSurface(*b);
    }));
    EXPECT_EQ(updates, 1) << "the update runs at once";
    EXPECT_FALSE(updateSawFrames);
    EXPECT_EQ(a->framesInFlight, 1);
    EXPECT_EQ(batch->inFlight(), 2);
    ASSERT_TRUE(settle());
    EXPECT_EQ(shownCode(*a), 10);
    EXPECT_EQ(shownCode(*b), 20);
    EXPECT_EQ(a->framesInFlight, 0);
    EXPECT_EQ(counter("commandBufferCommits"), 2);
    EXPECT_EQ(counter("renderPasses"), 2);
    EXPECT_EQ(counter("contentsTransactions"), 3) << "the update's and one per zone";
    EXPECT_EQ(a->publishedTime, 0.10);
    const auto stats = a->statistics();
    EXPECT_EQ(stats.submitted, 1);
    EXPECT_EQ(stats.presented, 1);
    EXPECT_EQ(stats.errors, 0);
    if (batch->supportsZoneTiming()) {
        EXPECT_EQ(stats.missingGPUTiming, 0);
    }
    EXPECT_EQ(a->surfaces->front(), 0);
    EXPECT_TRUE(a->surfaces->reserved().empty());
}

// A zone whose frame is still in flight drops its next one, neither queueing it nor retrying it,
// and the other zones of that tick render as usual; once its frame has landed it renders again.
TEST_F(V2FrameBatchTest, AZoneWithAFrameInFlightDropsItsNextFrameAndOnlyItsOwn) {
    auto zone = makeTestZone("z");
    auto other = makeTestZone("other");
    std::vector<int> shown;
    recordShown(zone, shown);
    EXPECT_TRUE(batch->submit({{zone, 0.01}}, false, true, {}));
    EXPECT_TRUE(batch->submit({{zone, 0.02}, {other, 0.02}}, false, true, {})) << "the other zone's frame went";
    EXPECT_FALSE(batch->submit({{zone, 0.03}}, false, true, {}));
    EXPECT_EQ(batch->pendingCount(), 0u) << "dropped, not queued";
    EXPECT_EQ(zone->framesInFlight, 1);
    EXPECT_EQ(other->framesInFlight, 1);
    EXPECT_EQ(counter("skippedBusyFrames"), 2);
    EXPECT_EQ(zone->statistics().droppedInFlight, 2);
    EXPECT_EQ(other->statistics().droppedInFlight, 0);
    ASSERT_TRUE(settle());
    EXPECT_EQ(shownCode(*other), 2);
    EXPECT_TRUE(batch->submit({{zone, 0.04}}, false, true, {}));
    ASSERT_TRUE(settle());
    EXPECT_EQ(shown, (std::vector<int>{1, 4}));
    EXPECT_EQ(counter("commandBufferCommits"), 3);
    EXPECT_EQ(zone->statistics().obsoleteCompletions, 0);
}

// A pass slower than its cadence (held by the test gate) keeps only its own zone waiting: the
// other zone publishes every frame while the slow one drops its due frames, and the slow zone's
// frame is shown once it lands.
TEST_F(V2FrameBatchTest, ASlowZoneInFlightDoesNotHoldBackTheOther) {
    auto slow = makeTestZone("slow");
    auto fast = makeTestZone("fast");
    bool slowDone = false;
    batch->setCompletionGate([&](const V2Zone& zone) { return &zone != slow.get() || slowDone; });
    std::vector<int> fastShown;
    recordShown(fast, fastShown);
    for (int tick = 1; tick <= 10; ++tick) {
        const double t = tick / 100.0;
        batch->submit({{slow, t}, {fast, t}}, false, true, {});
        ASSERT_TRUE(drainUntil([&] { return fast->framesInFlight == 0; }));
    }
    EXPECT_EQ(fastShown, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_FALSE(shownSurface(*slow));
    EXPECT_EQ(slow->framesInFlight, 1);
    EXPECT_EQ(slow->statistics().droppedInFlight, 9);
    EXPECT_EQ(fast->statistics().droppedInFlight, 0);
    EXPECT_EQ(batch->pendingCount(), 0u);

    slowDone = true;
    batch->submit({{slow, 0.11}, {fast, 0.11}}, false, true, {});
    ASSERT_TRUE(settle());
    EXPECT_EQ(shownCode(*slow), 11) << "the frame it finished first, then the next tick's";
    EXPECT_EQ(slow->statistics().presented, 2);
    batch->setCompletionGate(nullptr);
}

TEST_F(V2FrameBatchTest, AFrameInFlightWhenItsZoneIsInvalidatedIsNotShown) {
    auto zone = makeTestZone("z");
    ASSERT_TRUE(batch->submit({{zone, 0.05}}, false, true, {}));
    zone->invalidate();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(shownSurface(*zone));
    EXPECT_EQ(zone->statistics().obsoleteCompletions, 1);
    EXPECT_TRUE(zone->surfaces->reserved().empty());
    EXPECT_FALSE(zone->surfaces->front());

    // A raise of the generation written directly, as the layer tree does, is a barrier too.
    ASSERT_TRUE(batch->submit({{zone, 0.06}}, false, true, {}));
    ++zone->generation;
    ASSERT_TRUE(settle());
    EXPECT_FALSE(shownSurface(*zone));
    EXPECT_EQ(zone->statistics().obsoleteCompletions, 2);
}

TEST_F(V2FrameBatchTest, ARequestMeetingABusyPoolIsRetriedSixtyTimesThenDropped) {
    auto zone = makeTestZone("z", std::make_shared<V2ZoneSurfacePool>(sharedMetalDevice(), V2FieldColor::srgb, 1, 8, 8));
    auto held = zone->surfaces->slots()[0].surface->markShown();
    batch->setStarvationLimit(1e9);
    EXPECT_FALSE(batch->submit({{zone, 0.01}}, false, true, {}));
    ASSERT_TRUE(settle());
    EXPECT_EQ(counter("forcedFrameTimeouts"), 1);
    EXPECT_EQ(counter("surfaceRetryTimeouts"), 1);
    EXPECT_EQ(zone->statistics().surfaceBusySkips, 61);
    EXPECT_EQ(counter("commandBufferCommits"), 0);
}

TEST_F(V2FrameBatchTest, AStarvedZoneDropsItsUnforcedRequests) {
    auto zone = makeTestZone("z", std::make_shared<V2ZoneSurfacePool>(sharedMetalDevice(), V2FieldColor::srgb, 1, 8, 8));
    auto held = zone->surfaces->slots()[0].surface->markShown();
    batch->setStarvationLimit(0);
    EXPECT_FALSE(batch->submit({{zone, 0.01}}, false, true, {}));
    ASSERT_TRUE(settle());
    EXPECT_EQ(counter("persistentlyBusySkips"), 1);
    EXPECT_EQ(counter("forcedFrameTimeouts"), 0);
}

// A forced frame (a view's first frame, a still frame, a poster) waits for a busy pool without
// limit and is shown once a surface frees up.
TEST_F(V2FrameBatchTest, AnExactRequestWaitsForABusyPoolWithoutLimit) {
    auto zone = makeTestZone("z", std::make_shared<V2ZoneSurfacePool>(sharedMetalDevice(), V2FieldColor::srgb, 1, 8, 8));
    auto held = zone->surfaces->slots()[0].surface->markShown();
    batch->setStarvationLimit(0);
    EXPECT_FALSE(batch->submit({{zone, 0.07}}, true, false, {}));
    const double start = hostTime();
    drainUntil([&] { return zone->statistics().surfaceBusySkips > 70 && hostTime() - start > 0.1; }, 20);
    EXPECT_EQ(batch->pendingCount(), 1u);
    held.release();
    ASSERT_TRUE(settle());
    EXPECT_EQ(shownCode(*zone), 7);
    EXPECT_EQ(counter("forcedFrameTimeouts"), 0);
    EXPECT_EQ(counter("persistentlyBusySkips"), 0);
}

TEST_F(V2FrameBatchTest, FieldSubmissionsAreNotRetriedUnlessExact) {
    auto field = makeTestZone("field");
    makeField(*field);
    field->setFrameRate(24, 0);
    ASSERT_TRUE(batch->submit({{field, 0.5}}, false, true, {}));
    EXPECT_FALSE(batch->submit({{field, 1.0}}, false, true, {}));
    EXPECT_EQ(batch->pendingCount(), 0u);

    // Exact behind its own frame in flight with retries off: it still publishes.
    int updates = 0;
    EXPECT_FALSE(batch->submit({{field, 1.0}}, true, false, [&] { ++updates; }));
    EXPECT_EQ(batch->pendingCount(), 1u);
    ASSERT_TRUE(settle());
    EXPECT_EQ(shownCode(*field), 100 % 256);
    EXPECT_EQ(updates, 1);
}

TEST_F(V2FrameBatchTest, ALaterSubmissionInheritsTheForcedMarkOfTheRequestItSupersedes) {
    auto zone = makeTestZone("z");
    ASSERT_TRUE(batch->submit({{zone, 0.07}}, false, true, {}));
    EXPECT_FALSE(batch->submit({{zone, 0.08}}, true, false, {}));
    EXPECT_FALSE(batch->submit({{zone, 0.09}}, false, false, {}));
    EXPECT_EQ(batch->pendingCount(), 1u);
    ASSERT_TRUE(settle());
    EXPECT_EQ(shownCode(*zone), 9);
}

TEST_F(V2FrameBatchTest, ZonesSharingAPoolAtOneTimeRenderOnePass) {
    auto pool = std::make_shared<V2ZoneSurfacePool>(sharedMetalDevice(), V2FieldColor::srgb, 3, 16, 8);
    auto a = makeTestZone("display-1", pool);
    auto b = makeTestZone("display-2", pool);
    ASSERT_TRUE(batch->submit({{a, 0.30}, {b, 0.30}}, false, true, {}));
    ASSERT_TRUE(settle());
    EXPECT_EQ(counter("renderPasses"), 1);
    EXPECT_EQ(counter("identicalPassesReused"), 1);
    ASSERT_TRUE(shownSurface(*a));
    EXPECT_EQ(shownSurface(*a), shownSurface(*b));
    EXPECT_EQ(shownCode(*b), 30);
    EXPECT_EQ(a->statistics().submitted, 1);
    EXPECT_EQ(b->statistics().submitted, 1);
}

TEST_F(V2FrameBatchTest, AZoneThatCannotEncodeCostsOnlyItsOwnFrame) {
    auto a = makeTestZone("a");
    auto broken = makeTestZone("broken", nullptr, timeColorPass({}, true));
    auto b = makeTestZone("b");
    ASSERT_TRUE(batch->submit({{a, 0.11}, {broken, 0.12}, {b, 0.13}}, false, true, {}));
    ASSERT_TRUE(settle());
    EXPECT_EQ(shownCode(*a), 11);
    EXPECT_EQ(shownCode(*b), 13);
    EXPECT_FALSE(shownSurface(*broken));
    EXPECT_EQ(broken->statistics().errors, 1);
    EXPECT_EQ(a->statistics().errors + b->statistics().errors, 0);
    EXPECT_TRUE(broken->surfaces->reserved().empty());
    EXPECT_EQ(counter("renderPasses"), 2);
}

// Two zones showing different frames from one pool: neither ever renders into the surface the
// other (or itself) shows, although the pool's one front index names only the last published.
TEST_F(V2FrameBatchTest, ZonesSharingAPoolAtDifferentTimesNeverRenderIntoAShownSurface) {
    auto pool = std::make_shared<V2ZoneSurfacePool>(sharedMetalDevice(), V2FieldColor::srgb, 4, 16, 8);
    std::vector<V2ZoneRef> zones;
    int intoShown = 0;
    const auto check = [&](const std::shared_ptr<gpu::Texture>& target) {
        for (const auto& zone : zones)
            if (auto shown = shownSurface(*zone); shown && shown->texture() == target) ++intoShown;
    };
    zones.push_back(makeTestZone("a", pool, timeColorPass(check)));
    zones.push_back(makeTestZone("b", pool, timeColorPass(check)));
    for (int tick = 0; tick < 200; ++tick) {
        const double t = tick / 100.0;
        batch->submit({{zones[0], t}, {zones[1], t + 0.5}}, false, true, {});
        // Every other tick lets the GPU finish, so frames both overlap and land.
        if (tick % 2)
            drainUntil([&] { return batch->inFlight() == 0; });
        else
            MainQueue::shared().runPending();
    }
    ASSERT_TRUE(settle());
    EXPECT_EQ(intoShown, 0);
    EXPECT_GT(zones[0]->statistics().presented, 20);
    EXPECT_GT(zones[1]->statistics().presented, 20);
    // A tick that found its zone's frame still in flight dropped it; the next one renders.
    batch->submit({{zones[0], 2.0}, {zones[1], 2.5}}, false, true, {});
    ASSERT_TRUE(settle());
    EXPECT_EQ(shownCode(*zones[0]), 200);
    EXPECT_EQ(shownCode(*zones[1]), 250);
}

TEST_F(V2FrameBatchTest, AnUpdateOnlyTickAfterAZoneTickIsNotUndone) {
    auto zone = makeTestZone("z");
    int value = 0;
    ASSERT_TRUE(batch->submit({{zone, 0.01}}, false, true, [&] { value = 1; }));
    ASSERT_TRUE(batch->submit({}, false, true, [&] { value = 2; }));
    EXPECT_EQ(value, 2);
    ASSERT_TRUE(settle());
    EXPECT_EQ(value, 2);
    EXPECT_EQ(shownCode(*zone), 1);
}

// Every zone's frame carries its own four samples, however many zones a tick has, and the
// sample buffers of finished frames serve the next ones.
TEST_F(V2FrameBatchTest, EveryZonePassIsTimedHoweverManyZonesATickHas) {
    if (!batch->supportsZoneTiming()) GTEST_SKIP() << "no zone timing on this device";
    std::vector<V2ZoneRef> zones;
    std::vector<V2FrameBatch::ZoneRender> renders;
    for (int i = 0; i < 65; ++i) {
        zones.push_back(makeTestZone("z" + std::to_string(i), nullptr, timeColorPass(), 4, 4));
        renders.push_back({zones.back(), 0.01});
    }
    for (double t : {0.01, 0.02}) {
        for (auto& render : renders) render.second = t;
        ASSERT_TRUE(batch->submit(renders, false, true, {}));
        ASSERT_TRUE(settle());
    }
    std::int64_t missing = 0;
    for (const auto& zone : zones) missing += zone->statistics().missingGPUTiming;
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(shownCode(*zones.back()), 2);
}

TEST_F(V2FrameBatchTest, DiagnosticsKeysInOrder) {
    std::vector<std::string> keys;
    const auto batchDiagnostics = batch->diagnostics();
    for (const auto& item : batchDiagnostics.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"commandBufferCommits", "inFlight", "skippedBusyFrames", "GPUSeconds",
                                              "zoneGPUTimestamps", "contentsTransactions", "renderPasses",
                                              "identicalPassesReused", "forcedFrameTimeouts", "surfaceRetryTimeouts",
                                              "persistentlyBusySkips", "presentationMethod", "cpuPassFrames",
                                              "cpuPassSeconds", "readBackFrames", "lateCPUFramesDropped",
                                              "renderThreads", "glDevice", "longestHandOverSeconds"}));

    auto zone = makeTestZone("z");
    keys.clear();
    const auto zoneDiagnostics = zone->diagnostics();
    for (const auto& item : zoneDiagnostics.items()) keys.push_back(item.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{
                  "presentationMethod", "contentsPublished", "surfaceCount", "surfacePoolIdentity",
                  "metalFireflyCount", "surfaceBusySkips", "surfaceUnavailableAttempts", "obsoleteCompletions",
                  "sourceTextureIdentity", "nextDrawableCalls", "nextDrawableSeconds", "nextDrawableMaximumSeconds",
                  "nextDrawableOver8ms", "maskTextureIdentity", "id", "mode", "swayAmplitudeRadians",
                  "swayRadiusBackingPixels", "submitted", "presented", "missedDrawables", "errors", "unpresented",
                  "firstPresented", "lastPresented", "lastPresentedSceneTime", "maximumGap", "presentationIntervals",
                  "intervalsOver40ms", "intervalsOver120PercentNominalPlus1ms", "lateIntervals", "lateThreshold",
                  "schedulerNotDue", "schedulerUnchanged", "GPUSeconds", "missingGPUTiming", "GPUSecondsMethod",
                  "drawablePixels", "drawableFramePoints", "maxDisplacementBackingPixels", "periodSeconds",
                  "configuredFPS", "effectiveFPS", "reachedFPS", "averageFPS", "keptFPS", "averageKeptFPS",
                  "framesDroppedInFlight"}));
    EXPECT_EQ(keys.size(), 48u);
}

}  // namespace
}  // namespace zorvik
