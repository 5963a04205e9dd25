// On battery, in power saver and when the machine runs hot, playback asks for 15 frames per
// second, and the cost must follow: every zone publishes, every tree's per-tick writers run and
// every window presents at most that often, counted on a playing desktop over a few seconds. The
// counts are upper bounds, so a slow machine cannot fail them; only a part that ignores the lower
// rate can.

#include <gtest/gtest.h>

#include <map>

#include "app/playback_policy.h"
#include "core/layertree/v2_layer_tree.h"
#include "platform/system/system_status.h"
#include "tests/app/app_test_support.h"

namespace zorvik::test {
namespace {

class ReducedCadence : public ControllerOnDesktop {
protected:
    void SetUp() override {
        ControllerOnDesktop::SetUp();
        SystemStatus::current().reset();
    }
    void TearDown() override {
        if (controller) controller->stop();
        SystemStatus::current().reset();
        ControllerOnDesktop::TearDown();
    }

    // What moved during `seconds` of playback, as counts.
    struct Counts {
        std::vector<std::uint64_t> presents;                 // per window
        std::map<const V2Zone*, std::int64_t> publications;  // per zone
        std::vector<std::int64_t> writerUpdates;             // per tree
    };
    Counts snapshot() const {
        Counts counts;
        for (const auto& window : controller->windows()) counts.presents.push_back(window->compositor().presents());
        for (const auto& view : controller->views()) {
            counts.writerUpdates.push_back(view->tree()->livingUpdateCount());
            for (const auto& zone : view->tree()->zones()) counts.publications[zone.get()] = zone->statistics().presented;
        }
        return counts;
    }
    // Plays `seconds` and checks that nothing moved faster than `fps` (one extra frame for the
    // window's edges).
    void expectAtMost(double fps, double seconds, const char* label) {
        const Counts before = snapshot();
        desktop().runUntil([] { return false; }, seconds);
        const Counts after = snapshot();
        const double limit = fps * seconds + 1;
        ASSERT_EQ(before.presents.size(), after.presents.size());
        for (std::size_t i = 0; i < after.presents.size(); ++i)
            EXPECT_LE(double(after.presents[i] - before.presents[i]), limit) << label << ": presents of window " << i;
        for (std::size_t i = 0; i < after.writerUpdates.size(); ++i)
            EXPECT_LE(double(after.writerUpdates[i] - before.writerUpdates[i]), limit)
                << label << ": per-tick writes of display " << i;
        for (const auto& [zone, published] : after.publications) {
            EXPECT_LE(zone->cadence.fps, fps) << label << ": zone " << zone->id;
            EXPECT_LE(double(published - before.publications.at(zone)), zone->cadence.fps * seconds + 1)
                << label << ": publications of zone " << zone->id;
        }
        for (const auto& window : controller->windows()) EXPECT_EQ(window->compositor().maxRate(), fps) << label;
        for (const auto& view : controller->views()) EXPECT_EQ(view->tree()->writerRate(), fps) << label;
    }
};

TEST_F(ReducedCadence, ZonesWritersAndPresentsFollowTheRateThePowerStateAsksFor) {
    controller->setUp();
    ASSERT_TRUE(waitForState("playing"));
    ASSERT_FALSE(controller->windows().empty());
    desktop().runUntil([] { return false; }, 0.5);
    expectAtMost(30, 2, "mains");

    auto& system = SystemStatus::current();
    const std::pair<const char*, std::function<void()>> reductions[] = {
        {"battery", [&] { system.setOnBattery(true); }},
        {"power saver", [&] { system.setPowerSaver(true); }},
        {"serious heat", [&] { system.setThermalState(ThermalState::serious); }},
    };
    for (const auto& [label, reduce] : reductions) {
        reduce();
        ASSERT_EQ(preferredFrameRate(), 15) << label;
        ASSERT_EQ(controller->state(), "playing") << label;
        desktop().runUntil([] { return false; }, 0.3);  // what was already scheduled lands
        expectAtMost(15, 3, label);
        system.reset();
    }
    // Back on mains the full rate returns.
    ASSERT_EQ(controller->state(), "playing");
    for (const auto& window : controller->windows()) EXPECT_EQ(window->compositor().maxRate(), 30);
}

}  // namespace
}  // namespace zorvik::test
