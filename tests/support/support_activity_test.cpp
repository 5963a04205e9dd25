// Usage recording through the services: steps, pause reasons, saving and the usage switch.

#include <gtest/gtest.h>

#include "base/json.h"
#include "distribution/json_record.h"
#include "support_fixture.h"

namespace zorvik::testing {
namespace {

class SupportActivity : public SupportFixture {
protected:
    // Usage stats are switched on before the services start, so recording is active from the first
    // step.
    void SetUp() override {
        controller->viewList = {{"sea", false}};
        defaults->set(SupportServices::usageStatsKey, true);
        startServices();
    }
    // Advances the fake clocks, then records one step, optionally carrying an event.
    void tick(double seconds, std::optional<UsageEvent> event = std::nullopt) {
        clocks->advance(seconds);
        services->recordActivity(event);
    }
    // Days are keyed by a date string; at() throws if no day has been recorded yet.
    const ActivityDay& today() const { return services->ledger().days.at("2026-05-01"); }
    std::optional<AppActivityLedger> savedLedger() {
        // Waits for pending background writes before reading, so the file reflects every save
        // requested so far.
        services->waitForFileWrites();
        if (!std::filesystem::exists(services->activityFile())) return std::nullopt;
        return activityLedgerFromJSON(parseJSONStrict(bytesAsText(readFileCapped(services->activityFile(), 1 << 20))));
    }
};

// The state is set before the first tick, which only starts the count. Each later 15-second step
// is charged to the state in force, giving 30 seconds. Paused states add to pauseSeconds under
// their reason and add nothing to presets.
TEST_F(SupportActivity, TicksFileTimeUnderThePreviousStep) {
    struct Case {
        const char* name;
        std::function<void(ScriptedController&)> set;
        std::optional<std::string> pause;
    };
    const std::vector<Case> cases = {
        {"playing", [](auto&) {}, std::nullopt},
        {"user", [](auto& c) { c.paused = true, c.stateText = "pausedByUser"; }, "user"},
        {"loading", [](auto& c) { c.stateText = "loading"; }, "system"},
        {"system pause", [](auto& c) { c.systemPaused = true, c.stateText = "pausedBySystem"; }, "system"},
        {"asleep while playing", [](auto& c) { c.sleeping = true; }, "sleep"},
        {"display asleep", [](auto& c) { c.displaySleeping = true; }, "sleep"},
        {"covered", [](auto& c) { c.viewList = {{"sea", true}}; }, "occlusion"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        *controller = ScriptedController();
        controller->viewList = {{"sea", false}};
        // Switching usage off and on gives each case a fresh ledger.
        setUsage(false);
        setUsage(true);
        c.set(*controller);
        tick(1);
        tick(15);
        tick(15);
        const auto& day = today();
        if (c.pause) {
            EXPECT_EQ(day.pauseSeconds.at(*c.pause), 30);
            EXPECT_EQ(day.presets.count("normal"), 0u);
        } else {
            EXPECT_EQ(day.themeSeconds.at("sea"), 30);
            EXPECT_EQ(day.presets.at("normal"), 30);
            EXPECT_TRUE(day.pauseSeconds.empty());
        }
    }
}

// The 61-second step is dropped, and counting resumes with the next step. Two uncovered "sea"
// views still earn 15 seconds, not 30, and the covered "hills" view earns nothing. The larger
// display, four times 2560x1440, is classed "5k-plus".
TEST_F(SupportActivity, AStepLongerThanAMinuteIsDroppedThenCountingGoesOn) {
    controller->viewList = {{"sea", false}, {"sea", false}, {"hills", true}};
    controller->pixels = {1920.0 * 1080, 2560.0 * 1440 * 4};
    controller->motionName = "lively";
    tick(1);
    tick(61);
    EXPECT_EQ(today().themeSeconds.at("sea"), 0);
    tick(15);
    EXPECT_EQ(today().themeSeconds.at("sea"), 15);
    EXPECT_EQ(today().presets.at("lively"), 15);
    EXPECT_FALSE(today().themeSeconds.contains("hills"));
    EXPECT_EQ(today().displayCount, 2);
    EXPECT_EQ(today().displaySizeClass, "5k-plus");
}

// The first step saves at once. Two 15-second steps are not saved, and the event step saves at
// once with 45 seconds. Three more steps stay unsaved, and the fourth, 60 seconds after that save,
// saves 105. saveLedger then writes 120.
TEST_F(SupportActivity, EventsSaveAtOnceAndTimeAtMostOnceAMinute) {
    tick(1);  // the first step saves: nothing was saved yet
    ASSERT_TRUE(savedLedger());
    tick(15);
    tick(15);
    EXPECT_EQ(savedLedger()->days.at("2026-05-01").presets.at("normal"), 0);
    tick(15, UsageEvent::themeApply);
    auto saved = savedLedger();
    EXPECT_EQ(saved->days.at("2026-05-01").events.at("themeApply"), 1);
    EXPECT_EQ(saved->days.at("2026-05-01").presets.at("normal"), 45);
    tick(15);
    tick(15);
    tick(15);
    EXPECT_EQ(savedLedger()->days.at("2026-05-01").presets.at("normal"), 45);
    tick(15);  // a minute after the event's save
    EXPECT_EQ(savedLedger()->days.at("2026-05-01").presets.at("normal"), 105);
    EXPECT_EQ(std::filesystem::status(services->activityFile()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The exit save waits for the disk.
    tick(15);
    services->saveLedger();
    EXPECT_EQ(activityLedgerFromJSON(parseJSONStrict(bytesAsText(readFileCapped(services->activityFile(), 1 << 20))))
                  .days.at("2026-05-01")
                  .presets.at("normal"),
              120);
}

// Turning the wall clock back a day files the next step under the earlier day's key. The save
// still happens because 65 seconds of boot time have passed since the first save.
TEST_F(SupportActivity, TheSaveGateIgnoresTheWallClock) {
    tick(1);
    tick(15);
    clocks->wall -= std::chrono::hours(24);  // the user set the clock back a day
    tick(50);
    EXPECT_TRUE(services->ledger().days.contains("2026-05-01"));
    EXPECT_TRUE(savedLedger()->days.contains("2026-04-30")) << "saved once a minute of boot time had passed";
}

// Switching usage off clears the ledger and deletes its file; from then on, events and explicit
// saves record and write nothing.
TEST_F(SupportActivity, UsageOffRecordsAndWritesNothing) {
    tick(1, UsageEvent::download);
    ASSERT_TRUE(savedLedger());
    setUsage(false);
    EXPECT_TRUE(services->ledger().days.empty());
    EXPECT_FALSE(savedLedger()) << "turning usage off deletes the file";
    tick(15, UsageEvent::themeApply);
    services->saveLedger();
    EXPECT_TRUE(services->ledger().days.empty());
    EXPECT_FALSE(savedLedger());
    // On again: a fresh ledger whose first step records only its zero-length day.
    setUsage(true);
    tick(15);
    EXPECT_EQ(today().presets.at("normal"), 0);
    EXPECT_TRUE(today().events.empty());
}

TEST_F(SupportActivity, ALedgerFileIsLoadedAtStartWhenUsageIsOn) {
    tick(1, UsageEvent::removal);
    services->saveLedger();
    startServices();
    EXPECT_EQ(today().events.at("removal"), 1);
    // Truncating the file to 3 bytes makes it unparsable, so the next start begins with an empty
    // ledger.
    std::filesystem::resize_file(services->activityFile(), 3);  // no longer JSON
    startServices();
    EXPECT_TRUE(services->ledger().days.empty());
}

// Without a controller nothing is recorded, and the snapshot falls back to "unknown", "normal", no
// themes and "standard".
TEST_F(SupportActivity, NoControllerNoRecording) {
    controller.reset();
    tick(1, UsageEvent::themeApply);
    EXPECT_TRUE(services->ledger().days.empty());
    const auto snapshot = services->diagnosticSnapshot();
    EXPECT_EQ(snapshot.state, "unknown");
    EXPECT_EQ(snapshot.preset, "normal");
    EXPECT_TRUE(snapshot.themes.empty());
    EXPECT_EQ(snapshot.displaySizeClass, "standard");
}

}  // namespace
}  // namespace zorvik::testing
