// When a zone is due: the frame-slot cadence, frame rates, and the skip of unchanged frames.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/zones/v2_zone.h"
#include "core/zones/v2_zone_cadence.h"
#include "core/zones/v2_zone_surface_pool.h"
#include "tests/core/zones/zone_test_support.h"
#include "tests/helpers/water_surface.h"

namespace zorvik {
namespace {

using testing::makeTestZone;

TEST(V2ZoneCadence, RendersOncePerSlotAndRestartsWhenTimeRunsBackwards) {
    // The pose change grows with the time between two calls, scaled by a million, so any advance
    // into a new slot counts as changed.
    const auto moving = [](double a, double b) { return (b - a) * 1'000'000; };
    struct Step {
        double t;
        bool due;
        std::int64_t slot;
    };
    struct Case {
        const char* name;
        double fps;
        bool epochAligned;
        std::vector<Step> steps;
    };
    // Worked slots: at 30 fps, 0.04 s after the origin is slot 1 and 0.07 s is slot 2, while 0.02
    // s stays in slot 0. Epoch aligned at 12 fps, 1.05 × 12 = 12.6 and 1.08 × 12 = 12.96 both fall
    // in slot 12. Going back from 10.0 to 9.0 restarts at slot 0, and 9.01 stays in it.
    const std::vector<Case> cases = {
        {"30 fps from the first time asked", 30, false, {{0, true, 0}, {0.02, false, 0}, {0.04, true, 1}, {0.07, true, 2}}},
        {"12 fps epoch aligned", 12, true, {{1.05, true, 12}, {1.08, false, 12}}},
        {"time running backwards", 30, false, {{10.0, true, 0}, {9.0, true, 0}, {9.01, false, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh cadence.
        V2ZoneCadence cadence(c.fps, c.epochAligned);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.t);
            EXPECT_EQ(cadence.shouldRender(step.t, moving), step.due);
            EXPECT_EQ(cadence.slot, step.slot);
        }
    }
}

TEST(V2ZoneCadence, SlowMotionAccumulatesUntilItShows) {
    // 0.015 pixels per slot: the second slot is skipped as unchanged, the third renders.
    V2ZoneCadence cadence(10, false);
    // 0.15 pixels a second over a 0.1 s slot is 0.015 pixels.
    const auto slow = [](double a, double b) { return (b - a) * 0.15; };
    EXPECT_TRUE(cadence.shouldRender(0, slow));
    EXPECT_FALSE(cadence.shouldRender(0.1, slow));
    EXPECT_EQ(cadence.slot, 1);
    // Slot 1 was entered but skipped as unchanged.
    EXPECT_EQ(cadence.unchanged, 1);
    EXPECT_TRUE(cadence.shouldRender(0.2, slow));
    EXPECT_FALSE(cadence.shouldRender(0.21, slow));
    // 0.21 is still slot 2, already rendered, so it counts as not due.
    EXPECT_EQ(cadence.notDue, 1);
    // Renders happened at 0 and 0.2.
    EXPECT_EQ(cadence.scheduled, 2);
}

TEST(V2Zone, DriftRingsAndSpeedDecideWhetherASlotChanged) {
    auto drift = makeTestZone("drift");
    // A drift whose offset moves by about 0.015 pixels between two slots of 1/30 s.
    const double step = 1.0 / 30;
    // The amplitude A gives a peak speed of 2πA/100 with period 100. Over one slot that moves
    // 0.015 pixels, so A = 0.015 / (2π/100 × 1/30) ≈ 7.16.
    test::waterOf(drift).drift = V2Drift(0.015 / (2 * 3.141592653589793 / 100 * step), 100, 0, 0, 100, 0);
    // At t = 0 the sine is steepest, so the change over one slot is the full 0.015.
    EXPECT_NEAR(drift->poseChange(0, step), 0.015, 1e-5);
    EXPECT_TRUE(drift->isDue(0));
    EXPECT_FALSE(drift->isDue(step));
    EXPECT_EQ(drift->cadence.unchanged, 1);
    EXPECT_EQ(drift->cadence.slot, 1);

    auto still = makeTestZone("still");
    // With zero content speed nothing moves between slots.
    still->contentSpeed = 0;
    EXPECT_TRUE(still->isDue(0));
    EXPECT_FALSE(still->isDue(1));
    test::waterOf(still).rings.push_back({});
    EXPECT_TRUE(still->isDue(2));  // the rings' 12-per-second frame changed
}

TEST(V2Zone, FrameRatesFollowThePlaybackTheGridAndTheFieldSteps) {
    struct Case {
        const char* name;
        bool field;
        double zoneFPS;
        double playback;
        double grid;
        double expected;
        bool aligned;
    };
    // Field zones take their rate from the playback rate (15 → 12, 60 → 24, 10 → 8). Other zones
    // take the grid rate when one is given, or keep their own fps unaligned.
    const std::vector<Case> cases = {
        {"field at 15", true, 30, 15, 0, 12, true},  {"field at 60", true, 30, 60, 0, 24, true},
        {"field at 10", true, 30, 10, 0, 8, true},   {"sway on a 24 grid", false, 30, 60, 24, 24, true},
        {"sway without grid", false, 30, 60, 0, 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto zone = makeTestZone("z");
        zone->fps = c.zoneFPS;
        if (c.field) testing::makeField(*zone);
        // The first isDue call creates cadence state, so the checks below show that setFrameRate
        // resets it.
        zone->isDue(0);
        zone->setFrameRate(c.playback, c.grid);
        EXPECT_EQ(zone->cadence.fps, c.expected);
        EXPECT_EQ(zone->cadence.epochAligned, c.aligned);
        EXPECT_EQ(zone->cadence.scheduled, 0);
        // The origin is cleared, so the next call starts a new count of slots.
        EXPECT_FALSE(zone->cadence.origin);
    }
}

TEST(V2Zone, AFrozenFieldZoneShowingItsPosterIsNeverDue) {
    auto zone = makeTestZone("field");
    testing::makeField(*zone, 2.5);
    zone->setFrameRate(30, 0);
    zone->frozenFrame = true;
    zone->publishedTime = 2.5;
    // The poster is on show and its time matches, so no slot is due.
    EXPECT_FALSE(zone->isDue(10));
    zone->publishedTime = 1.0;
    // A published time other than the poster's makes the zone due again.
    EXPECT_TRUE(zone->isDue(10));
}

TEST(V2Zone, CountsThePublicationIntervalsThatCameWithinAQuarterPeriodOfTheirDesignedStep) {
    // A 20 fps zone (50 ms): 'p' publishes the frame of a slot (its scene time) at a host time,
    // 'k' keeps a slot because nothing would have moved.
    struct Event {
        char kind;
        double scene, host;
    };
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::int64_t intervals, even;
    };
    // Even means within 12.5 ms of the step the cadence designed. A kept slot lengthens the
    // designed step to two periods, while a dropped frame leaves a 100 ms interval against 50 ms.
    // Arriving at 62.6 ms is 12.6 ms late, and the next interval of 37.4 ms is off by the same; at
    // 62 ms the 12 ms lateness is even. After a publication at 90 ms, the 10 ms that follows is
    // uneven.
    const std::vector<Case> cases = {
        {"on time, with a few ms of jitter",
         {{'p', 0, 0.003}, {'p', 0.05, 0.054}, {'p', 0.1, 0.098}, {'p', 0.15, 0.151}},
         3,
         3},
        {"a dropped frame leaves one long interval", {{'p', 0, 0}, {'p', 0.05, 0.05}, {'p', 0.15, 0.15}, {'p', 0.2, 0.2}}, 3, 2},
        {"a kept slot makes the next step two periods", {{'p', 0, 0}, {'k', 0.05, 0.05}, {'p', 0.1, 0.1}, {'p', 0.15, 0.15}}, 2, 2},
        {"late by more than a quarter period", {{'p', 0, 0}, {'p', 0.05, 0.0626}, {'p', 0.1, 0.1}}, 2, 0},
        {"late by just under a quarter period", {{'p', 0, 0}, {'p', 0.05, 0.062}}, 1, 1},
        {"a frame that bunches after a late one", {{'p', 0, 0}, {'p', 0.05, 0.09}, {'p', 0.1, 0.1}}, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pool = V2ZoneSurfacePool::makeInMemory(V2FieldColor::srgb, 3, 16, 8);
        auto zone = makeTestZone("water", pool);
        zone->cadence = V2ZoneCadence(20, true);
        for (const Event& event : c.events) {
            SCOPED_TRACE(event.host);
            // A huge speed marks a publishing slot as changed; zero marks a kept slot as
            // unchanged.
            zone->contentSpeed = event.kind == 'p' ? 1'000'000 : 0;
            const double host = 100 + event.host;  // host time 0 stands for "none yet"
            ASSERT_EQ(zone->isDue(event.scene, host), event.kind == 'p');
            if (event.kind != 'p') continue;
            // A surface is acquired, a submission begun and the frame published with that
            // generation, in this order. Publishing records the scene and host times used for the
            // statistics.
            const auto slot = zone->acquireSurface();
            ASSERT_TRUE(slot);
            const std::int64_t generation = zone->beginSubmission();
            ASSERT_TRUE(zone->publish(slot->index, slot->surface, generation, false, event.scene, host));
        }
        EXPECT_EQ(zone->statistics().intervals, c.intervals);
        EXPECT_EQ(zone->statistics().evenIntervals, c.even);
    }
}

}  // namespace
}  // namespace zorvik
