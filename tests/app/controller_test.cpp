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

TEST_F(ControllerOnDesktop, StartUpPlaysTheDefaultThemeInOneDesktopWindowPerMonitor) {
    controller->setUp();
    EXPECT_TRUE(shell.created);
    EXPECT_EQ(shell.iconName, "leaf");
    EXPECT_EQ(shell.toolTip, "Zorvik");
    ASSERT_TRUE(waitForState("playing")) << controller->statusText();
    EXPECT_EQ(controller->selected(), std::optional<std::string>(kDefaultTheme));
    EXPECT_EQ(controller->applied(), std::optional<std::string>(kDefaultTheme));
    ASSERT_EQ(controller->windows().size(), 2u) << "one per monitor";
    ASSERT_EQ(controller->views().size(), 2u);
    const auto& view = controller->views().front();
    EXPECT_TRUE(view->firstFrame);
    EXPECT_FALSE(view->tree()->paused());
    EXPECT_TRUE(V2ZoneDisplayDriver::shared().hasEntry(view.get())) << "a zone-less grid tree is driven";
    EXPECT_EQ(shell.statusMenu.at(1).title, "Applied to all displays");
    EXPECT_TRUE(controller->usesFocusCrop());
}

}  // namespace
}  // namespace zorvik::test
