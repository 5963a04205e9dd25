// The controller on a real (private) X desktop: start-up shows the default theme in one desktop
// window per monitor, the reload pipeline drops stale results, and the status menu follows.

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "app/v2_zone_display_driver.h"
#include "app/wallpaper_controller.h"
#include "core/base/host_time.h"
#include "core/layertree/v2_layer_tree.h"
#include "tests/app/app_test_support.h"

namespace zorvik::test {
namespace {

class RecordingShell : public ApplicationShell {
public:
    void createStatusItem(const std::string& icon, const std::string& tip) override {
        created = true;
        iconName = icon;
        toolTip = tip;
    }
    bool hasStatusItem() const override { return created; }
    void setStatusMenu(const MenuModel& menu) override {
        statusMenu = menu;
        ++statusMenus;
    }
    void setMainMenu(const MenuModel& menu) override { mainMenu = menu; }
    void terminate() override { terminated = true; }

    bool created = false;
    std::string iconName, toolTip;
    MenuModel statusMenu, mainMenu;
    int statusMenus = 0;
    bool terminated = false;
};

class ControllerOnDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop().available()) GTEST_SKIP() << "no X server could be started";
        controller = WallpaperController::make(std::make_shared<BundledThemeSource>(), &shell,
                                               desktop().environment());
    }
    void TearDown() override {
        if (controller) controller->stop();
        controller.reset();
        if (desktop().available()) desktop().runUntil([] { return false; }, 0.05);
    }
    static TestDesktop& desktop() { return TestDesktop::shared(); }
    bool waitForState(const std::string& state, double seconds = 20) {
        return desktop().runUntil([&] { return controller->state() == state; }, seconds);
    }

    RecordingShell shell;
    std::shared_ptr<WallpaperController> controller;
};

TEST_F(ControllerOnDesktop, StartUpPlaysTheDefaultThemeInOneDesktopWindowPerMonitor) {
    controller->setUp();
    EXPECT_TRUE(shell.created);
    EXPECT_EQ(shell.iconName, "leaf");
    EXPECT_EQ(shell.toolTip, "Zorvik");
    ASSERT_TRUE(waitForState("playing")) << controller->statusText();
    EXPECT_EQ(controller->selected(), std::optional<std::string>(kDefaultTheme));
    EXPECT_EQ(controller->applied(), std::optional<std::string>(kDefaultTheme));
    ASSERT_EQ(controller->windows().size(), 1u);
    ASSERT_EQ(controller->views().size(), 1u);
    const auto& view = controller->views().front();
    EXPECT_TRUE(view->firstFrame);
    EXPECT_FALSE(view->tree()->paused());
    EXPECT_TRUE(V2ZoneDisplayDriver::shared().hasEntry(view.get())) << "a zone-less grid tree is driven";
    EXPECT_EQ(shell.statusMenu.at(1).title, "Applied to all displays");
    EXPECT_TRUE(controller->usesFocusCrop());
}

}  // namespace
}  // namespace zorvik::test
