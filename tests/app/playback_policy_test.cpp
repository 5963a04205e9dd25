// The playback policy: what a 15-second tick may measure, the frame rate the system allows, and
// the controller's reactions to the system's events as the metrics file reports them.

#include <gtest/gtest.h>

#include "app/playback_policy.h"
#include "app/v2_zone_display_driver.h"
#include "base/files.h"
#include "base/json.h"
#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/zones/v2_frame_batch.h"
#include "platform/system/system_status.h"
#include "tests/app/app_test_support.h"

namespace zorvik::test {
namespace {

TEST(PeriodicTick, MeasuresOnlyOneUnobstructedThemeAsShipped) {
    // The fifth field scales each side into backing pixels: the left view is 1440×900 at 2, so
    // 2880×1800, and the right is 1920×1080 at 1. Both views start unoccluded and on theme "a".
    const TickInputs::View left{"a", false, 1440, 900, 2}, right{"a", false, 1920, 1080, 1};
    struct Case {
        const char* name;
        std::function<void(TickInputs&)> change;
        std::optional<std::string> theme;
    };
    // Each case changes one input of a playing two-view desktop. A std::nullopt theme means
    // tickMeasurement withholds the measurement, so every case but the first must block it on its
    // own.
    const Case cases[] = {
        {"playing one theme", [](TickInputs&) {}, "a"},
        {"loading", [](TickInputs& in) { in.state = "loading"; }, std::nullopt},
        {"paused by the user", [](TickInputs& in) { in.state = "pausedByUser"; }, std::nullopt},
        {"two themes", [](TickInputs& in) { in.views[1].themeID = "b"; }, std::nullopt},
        {"an occluded view", [](TickInputs& in) { in.views[1].occluded = true; }, std::nullopt},
        {"the gallery on screen", [](TickInputs& in) { in.auxiliaryWindowVisible = true; }, std::nullopt},
        {"a diagnostics switch off its default", [](TickInputs& in) { in.diagnosticsDefault = false; }, std::nullopt},
        {"no views", [](TickInputs& in) { in.views.clear(); }, std::nullopt},
    };
    // Fresh inputs for each case, so one case's change never carries into the next and each row
    // tests exactly one reason.
    for (const auto& c : cases) {
        TickInputs inputs;
        inputs.state = "playing";
        inputs.views = {left, right};
        c.change(inputs);
        EXPECT_EQ(tickMeasurement(inputs).theme, c.theme) << c.name;
    }

    // The unchanged playing inputs again, now checked for what a measured tick reports besides the
    // theme.
    TickInputs inputs;
    inputs.state = "playing";
    inputs.views = {left, right};
    const auto step = tickMeasurement(inputs);
    EXPECT_EQ(step.displays, 2);
    // Worked: 2880×1800 = 5,184,000 and 1920×1080 = 2,073,600, which sum to 7,257,600 pixels, or
    // 7.2576 megapixels.
    EXPECT_DOUBLE_EQ(step.megapixels, (2880.0 * 1800 + 1920.0 * 1080) / 1e6) << "backing pixels of both displays";
    // With no rate set in the inputs, 30 is reported.
    EXPECT_EQ(step.fps, 30);
    inputs.ecoCadence = true;
    EXPECT_EQ(tickMeasurement(inputs).fps, 12) << "the eco cadence caps the rate";
    // Eco is switched off again here, because a 15 left under eco would be reported as 12.
    inputs.fps = 15;
    inputs.ecoCadence = false;
    EXPECT_EQ(tickMeasurement(inputs).fps, 15);
}

// SystemStatus::current() is one shared object. Each case resets it first so events never stack,
// and it is reset once more at the end so later tests start neutral.
TEST(PreferredFrameRate, FifteenOnBatteryPowerSaverOrSeriousHeat) {
    auto& system = SystemStatus::current();
    struct Case {
        const char* name;
        std::function<void()> set;
        float fps;
        bool battery;
    };
    const Case cases[] = {
        {"mains", [] {}, 30, false},
        {"battery", [&] { system.setOnBattery(true); }, 15, true},
        {"power saver", [&] { system.setPowerSaver(true); }, 15, false},
        {"fair heat", [&] { system.setThermalState(ThermalState::fair); }, 30, false},
        {"serious heat", [&] { system.setThermalState(ThermalState::serious); }, 15, false},
    };
    for (const auto& c : cases) {
        system.reset();
        c.set();
        EXPECT_EQ(preferredFrameRate(), c.fps) << c.name;
        EXPECT_EQ(isOnBattery(), c.battery) << c.name;
    }
    system.reset();
}

// Drains queued file work before reading, so the parse sees the newest write rather than an older
// one. The read is capped at 1 << 22 bytes, which is 4 MiB.
nlohmann::json readMetrics() {
    drainFileWork();  // the writes on their way land first
    const Bytes bytes = readFileCapped(metricsFile(), 1 << 22);
    return parseJSONStrict(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// What a tick's inputs hold that decides whether the theme is measured, for a failure's message.
std::string describe(const TickInputs& in) {
    // Example: "state playing, view a, view b occluded". The window and diagnostics parts appear
    // only when they would block measuring.
    std::string text = "state " + in.state + (in.auxiliaryWindowVisible ? ", a window on screen" : "") +
                       (in.diagnosticsDefault ? "" : ", diagnostics switched");
    for (const auto& view : in.views) text += ", view " + view.themeID + (view.occluded ? " occluded" : "");
    return text;
}

// Adds a system-status reset around the base fixture, so a test that sets sleep, heat or power
// never leaks into the next.
class PlaybackPolicy : public ControllerOnDesktop {
protected:
    void SetUp() override {
        ControllerOnDesktop::SetUp();
        SystemStatus::current().reset();
    }
    void TearDown() override {
        // Stopped first, so going back to neutral starts no reload that could outlive the test.
        if (controller) controller->stop();
        SystemStatus::current().reset();
        ControllerOnDesktop::TearDown();
    }
    // The predicate never holds, so the desktop always runs the full `seconds`, letting timers and
    // queued work land.
    void settle(double seconds) {
        desktop().runUntil([] { return false; }, seconds);
    }
};

TEST_F(PlaybackPolicy, TheMetricsFileFollowsStartUpPauseAndStop) {
    std::error_code ignored;
    // Removing the file first proves that setUp itself writes it. The error code swallows the case
    // where no file exists.
    std::filesystem::remove(metricsFile(), ignored);
    controller->setUp();
    auto metrics = readMetrics();
    // Exactly 25 top-level keys: an added or dropped key fails here.
    EXPECT_EQ(metrics.size(), 25u) << "written once set-up has built the menu";
    EXPECT_EQ(metrics["state"], "stopped");
    ASSERT_TRUE(waitForState("playing"));
    metrics = readMetrics();
    EXPECT_EQ(metrics["state"], "playing");
    EXPECT_EQ(metrics["selected"], kDefaultTheme);
    EXPECT_EQ(metrics["applied"], kDefaultTheme);
    EXPECT_EQ(metrics["fps"], 30);
    EXPECT_EQ(metrics["policyPaused"], false);
    ASSERT_EQ(metrics["displays"].size(), 2u);
    EXPECT_EQ(metrics["displays"][0]["display"], controller->views()[0]->displayID());
    // Each display's designed rate beside the one it reached, and the same for its zones.
    ASSERT_EQ(metrics["frameRates"].size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& rates = metrics["frameRates"][i];
        EXPECT_EQ(rates["display"], controller->views()[i]->displayID());
        EXPECT_GT(rates["designedFPS"].get<double>(), 0);
        EXPECT_GE(rates["reachedFPS"].get<double>(), 0);
        EXPECT_EQ(rates["zones"].size(), controller->views()[i]->tree()->zones().size());
        // The per-display entry carries the same designed rate as the top-level frameRates list.
        EXPECT_EQ(metrics["displays"][i]["frameRates"]["designedFPS"], rates["designedFPS"]);
    }
    ASSERT_EQ(metrics["windows"].size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& window = metrics["windows"][i];
        // Exactly four keys per window.
        EXPECT_EQ(window.size(), 4u);
        EXPECT_EQ(window["number"], controller->windows()[i]->window());
        EXPECT_EQ(window["ignoresMouseEvents"], true) << "read back from the server";
        EXPECT_EQ(window["canBecomeKey"], false);
    }
    EXPECT_TRUE(metrics["settings"].is_object());
    EXPECT_TRUE(metrics["resources"].is_object());
    EXPECT_TRUE(metrics["zoneDisplayDriver"].contains("preferredFPS"));

    // readMetrics drains the queue, so the pause's write is already visible here.
    controller->togglePause();
    metrics = readMetrics();
    EXPECT_EQ(metrics["userPaused"], true);
    EXPECT_EQ(metrics["state"], "pausedByUser");

    // After stop, selected is empty and every per-display and per-window list is an empty array,
    // not absent.
    controller->stop();
    metrics = readMetrics();
    EXPECT_EQ(metrics["state"], "stopped");
    EXPECT_EQ(metrics["selected"], "");
    EXPECT_EQ(metrics["displays"], nlohmann::json::array());
    EXPECT_EQ(metrics["frameRates"], nlohmann::json::array());
    EXPECT_EQ(metrics["windows"], nlohmann::json::array());
}

// Writes go through a file queue that FileQueueGate holds shut while in scope. The controller's
// state changes at once, but the file lags until the gate opens.
TEST_F(PlaybackPolicy, MetricsAreWrittenOffTheMainThreadAndTheLastWriteLands) {
    controller->setUp();
    ASSERT_TRUE(waitForState("playing"));
    EXPECT_EQ(readMetrics()["state"], "playing");
    {
        FileQueueGate gate;
        // Three writes held behind the gate while the controller goes on.
        controller->togglePause();
        controller->togglePause();
        controller->togglePause();
        // Three toggles from playing leave it paused.
        EXPECT_EQ(controller->state(), "pausedByUser");
        // Read directly, without draining, so the file still shows the state from before the gate.
        const Bytes held = readFileCapped(metricsFile(), 1 << 22);
        EXPECT_EQ(parseJSONStrict(std::string_view(reinterpret_cast<const char*>(held.data()), held.size()))["state"],
                  "playing");
    }
    // The gate is gone and the queue drained, so all three writes have landed and the file must
    // hold the last one's state.
    const auto metrics = readMetrics();
    EXPECT_EQ(metrics["state"], "pausedByUser") << "no earlier write landed after the last";
    EXPECT_EQ(metrics["userPaused"], true);
}

TEST_F(PlaybackPolicy, TheTickPassesThePlayingThemeToTheMonitor) {
    controller->setUp();
    ASSERT_TRUE(waitForState("playing"));
    const auto inputs = controller->tickInputs();
    ASSERT_EQ(inputs.views.size(), 2u);
    EXPECT_EQ(tickMeasurement(inputs).theme, std::optional<std::string>(kDefaultTheme)) << describe(inputs);
    // Worked: two displays of 320×360 backing pixels each give 230,400 pixels, or 0.2304
    // megapixels.
    EXPECT_DOUBLE_EQ(tickMeasurement(inputs).megapixels, 2 * 320.0 * 360 / 1e6);
    // The first tick only records baseline counters, so there is nothing live yet even after its
    // file work settles.
    controller->periodicTick();
    settleFileWork();
    EXPECT_TRUE(controller->resources().live().empty()) << "the first step only takes the counters";
    controller->periodicTick();
    // The second tick's readings are queued, not taken inline, so live stays empty until
    // settleFileWork runs.
    EXPECT_TRUE(controller->resources().live().empty()) << "the counters are read off the main thread";
    settleFileWork();
    EXPECT_TRUE(controller->resources().live().count("cpuPercent")) << "the second has live readings";
}

TEST_F(PlaybackPolicy, TheSettingsWindowOpensFromTheMenusAndStopsMeasuringWhileOnScreen) {
    auto window = std::make_shared<WindowStandIn>();
    controller->setSettingsWindow(window);
    controller->setLaunchArguments({"--settings"});
    controller->setUp();
    ASSERT_TRUE(waitForState("playing"));
    EXPECT_EQ(window->shows, 1) << "--settings opens it after the first selection";
    EXPECT_EQ(tickMeasurement(controller->tickInputs()).theme, std::nullopt);
    window->visible = false;  // closed, or minimised
    const TickInputs closed = controller->tickInputs();
    EXPECT_EQ(tickMeasurement(closed).theme, std::optional<std::string>(kDefaultTheme)) << describe(closed);
    // The settings entry is the second-to-last item of the status menu; the title check guards
    // that position.
    const auto& settingsItem = shell.statusMenu.at(shell.statusMenu.size() - 2);
    ASSERT_EQ(settingsItem.title, "Settings\u2026");
    ASSERT_TRUE(settingsItem.enabled);
    settingsItem.action();
    EXPECT_EQ(window->shows, 2);
    // The third item of the main menu's first submenu is a second route to the same window.
    shell.mainMenu.at(0).submenu.at(2).action();
    EXPECT_EQ(window->shows, 3);
}

// Every system event, one at a time from a playing desktop, as the metrics file sees it.
TEST_F(PlaybackPolicy, SystemEventsSetStateRateAndDriver) {
    controller->setUp();
    ASSERT_TRUE(waitForState("playing"));
    auto& system = SystemStatus::current();
    struct Case {
        const char* name;
        std::function<void()> event;
        const char* state;
        bool policyPaused;
        double fps;
        double linkFPS;  // the display link's rate; 0 while nothing is driven
        const char* flag;  // the flag the metrics file shows set, if any
    };
    // While playing, the display link runs at twice the requested rate: 60 for 30 and 30 for 15.
    // Pauses keep the requested 30 and drop the link to 0. A hot trip pauses but sets none of the
    // three flags.
    const Case cases[] = {
        {"mains", [] {}, "playing", false, 30, 60, nullptr},
        {"sleep", [&] { system.setAsleep(true); }, "pausedByPolicy", true, 30, 0, "sleep"},
        {"session inactive", [&] { system.setSessionInactive(true); }, "pausedByPolicy", true, 30, 0, "inactive"},
        {"displays asleep", [&] { system.setDisplaysAsleep(DisplaySleepSource::gnomeScreenSaver, true); }, "pausedByPolicy", true, 30, 0, "displaySleep"},
        {"battery", [&] { system.setOnBattery(true); }, "playing", false, 15, 30, nullptr},
        {"power saver", [&] { system.setPowerSaver(true); }, "playing", false, 15, 30, nullptr},
        {"passive trip", [&] { system.setThermalState(ThermalState::serious); }, "playing", false, 15, 30, nullptr},
        {"hot trip", [&] { system.setThermalState(ThermalState::critical); }, "pausedByPolicy", true, 30, 0, nullptr},
    };
    // Each case starts from playing and is undone by reset before the next, so exactly one event
    // is in force at a time.
    for (const auto& c : cases) {
        c.event();
        const auto metrics = readMetrics();
        EXPECT_EQ(controller->state(), c.state) << c.name;
        EXPECT_EQ(metrics["state"], c.state) << c.name;
        EXPECT_EQ(metrics["policyPaused"], c.policyPaused) << c.name;
        EXPECT_EQ(metrics["fps"], c.fps) << c.name;
        EXPECT_EQ(metrics["zoneDisplayDriver"]["preferredFPS"], c.linkFPS) << c.name;
        // Only the case's own flag is true and the other two are false; a null flag means all
        // three are false.
        for (const char* flag : {"sleep", "inactive", "displaySleep"})
            EXPECT_EQ(metrics[flag], c.flag && std::string(c.flag) == flag) << c.name << " " << flag;
        // The policy pause must reach every view's layer tree, not only the controller's state.
        for (const auto& view : controller->views())
            EXPECT_EQ(view->tree()->paused(), c.policyPaused) << c.name;
        system.reset();
        EXPECT_EQ(controller->state(), "playing") << c.name << " undone";
    }
}

// Paused while nobody can see the desktop: no frame is drawn for it.
TEST_F(PlaybackPolicy, AUserPauseWhileAsleepRendersNoFrame) {
    controller->setUp();
    ASSERT_TRUE(waitForState("playing"));
    // Counts contents transactions in the shared display driver's batch, a measure of frames
    // actually drawn.
    auto transactions = [] {
        return V2ZoneDisplayDriver::shared().batch()->diagnostics()["contentsTransactions"].get<std::int64_t>();
    };
    // Asleep first, so the policy has already paused before the user pauses.
    SystemStatus::current().setAsleep(true);
    settle(0.2);
    const auto before = transactions();
    controller->togglePause();
    settle(0.2);
    EXPECT_EQ(controller->state(), "pausedByUser");
    EXPECT_EQ(transactions(), before);
    SystemStatus::current().setAsleep(false);
    settle(0.2);
    // Waking does not undo a user pause; only the policy's own pause is lifted.
    EXPECT_EQ(controller->state(), "pausedByUser");
    EXPECT_GT(transactions(), before) << "awake and paused, the still frame is drawn";
}

TEST_F(PlaybackPolicy, ReduceMotionStopsTheViewsAndReloadsIntoAStillFrame) {
    controller->setUp();
    ASSERT_TRUE(waitForState("playing"));
    const auto generation = controller->generation();
    SystemStatus::current().setReduceMotion(true);
    // The reload happens synchronously inside setReduceMotion: the generation is one higher and
    // the state is loading before any event runs.
    EXPECT_EQ(controller->generation(), generation + 1) << "a forced reload";
    EXPECT_EQ(controller->state(), "loading");
    ASSERT_TRUE(waitForState("pausedByPolicy"));
    for (const auto& view : controller->views()) {
        EXPECT_TRUE(view->tree()->paused());
        EXPECT_TRUE(view->tree()->staticMode());
        // No driver entry for the view means its still frame is not driven by the display link.
        EXPECT_FALSE(V2ZoneDisplayDriver::shared().hasEntry(view.get()));
    }
    EXPECT_EQ(readMetrics()["policyPaused"], true);
    SystemStatus::current().setReduceMotion(false);
    ASSERT_TRUE(waitForState("playing"));
    // Turning reduce motion off reloads into moving playback, so static mode is cleared again.
    EXPECT_FALSE(controller->views().front()->tree()->staticMode());
}

}  // namespace
}  // namespace zorvik::test
