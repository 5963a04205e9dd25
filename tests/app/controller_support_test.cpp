// What the controller tells the support services: the launch, each apply with its breadcrumb,
// the usage steps of playback and stop, and what the services read back of it.

#include <gtest/gtest.h>

#include "support/support_services.h"
#include "tests/app/app_test_support.h"

namespace zorvik::test {
namespace {

class ControllerSupport : public ControllerOnDesktop {
protected:
    void SetUp() override {
        ControllerOnDesktop::SetUp();
        if (IsSkipped()) return;
        defaults->set(SupportServices::usageStatsKey, true);
        SupportServices::Environment environment;
        environment.root = folder.path() / "Support";
        environment.defaults = defaults;
        support = SupportServices::make(environment);
        controller->connectSupport(support);
    }
    void TearDown() override {
        ControllerOnDesktop::TearDown();
        if (support) support->waitForFileWrites();
    }
    std::int64_t applies() const {
        std::int64_t count = 0;
        for (const auto& [key, day] : support->ledger().days)
            if (const auto found = day.events.find("themeApply"); found != day.events.end()) count += found->second;
        return count;
    }

    TemporaryFolder folder{"zorvik-controller-support"};
    std::shared_ptr<SupportServices> support;
};

TEST_F(ControllerSupport, SetUpStartsTheServicesAndEveryApplyIsCounted) {
    controller->setUp();
    ASSERT_TRUE(waitForState("playing")) << controller->statusText();
    ASSERT_GE(support->logs().size(), 2u);
    EXPECT_NE(support->logs()[0].find(" app:launched"), std::string::npos);
    EXPECT_NE(support->logs()[1].find(std::string(" theme:apply ") + kDefaultTheme), std::string::npos);
    EXPECT_EQ(applies(), 1);

    const auto snapshot = support->diagnosticSnapshot();
    EXPECT_EQ(snapshot.state, "playing");
    EXPECT_EQ(snapshot.themes, std::vector<std::string>{kDefaultTheme});
    EXPECT_EQ(snapshot.displayCount, static_cast<std::int64_t>(controller->windows().size()));
    EXPECT_EQ(snapshot.preset, "normal");

    controller->select(kDefaultTheme, true);
    EXPECT_EQ(applies(), 2);
    ASSERT_TRUE(waitForState("playing"));
    controller->stop();
    EXPECT_EQ(support->diagnosticSnapshot().state, "stopped");
    EXPECT_TRUE(std::filesystem::exists(support->activityFile())) << "an apply saves at once";
}

TEST_F(ControllerSupport, AScreenChangeLeavesABreadcrumb) {
    controller->setUp();
    ASSERT_TRUE(waitForState("playing"));
    Display* display = desktop().display();
    deleteMonitor(display, "RIGHT");
    // Xvfb says nothing about a monitor edit; the EDID write that follows it is what notifies.
    ASSERT_TRUE(setOutputEdid(display, TestDesktop::leftEdid().bytes()));
    const auto changed = [&] {
        return std::ranges::any_of(support->logs(),
                                   [](const std::string& line) { return line.ends_with(" display:changed"); });
    };
    EXPECT_TRUE(desktop().runUntil(changed, 20));
    desktop().splitIntoTwoMonitors();
    desktop().runUntil([] { return false; }, 0.1);
}

}  // namespace
}  // namespace zorvik::test
