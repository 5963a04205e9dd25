// A fullscreen window on one output stops that output's desktop, and only that one: the view
// there counts as covered and presents nothing while the other output plays on; leaving
// fullscreen resumes it in step with the other.

#include "tests/app_wayland/wayland_fixture.h"
#include "tests/helpers/wayland_toplevel_window.h"

namespace zorvik::test {
namespace {

TEST_F(WaylandDesktop, AFullscreenWindowStopsItsOutputWhileTheOtherPlays) {
    controller->setUp();
    ASSERT_TRUE(waitForState("playing")) << controller->statusText();
    ASSERT_TRUE(layer->listsToplevels());
    WallpaperWindow *left = nullptr, *right = nullptr;
    for (const auto& window : controller->windows())
        (window->contentView()->screen().monitorName == "HEADLESS-1" ? left : right) = window.get();
    ASSERT_TRUE(left && right);
    runUntil([] { return false; }, 1.0);

    sway->swaymsg("focus output HEADLESS-2");
    WaylandToplevelWindow window(sway->socketPath(), "zorvik-test-fullscreen");
    ASSERT_TRUE(window.connected());
    window.setFullscreen(true);
    ASSERT_TRUE(runUntil(
        [&] {
            window.pump(1);
            return window.fullscreen() && right->contentView()->occluded;
        },
        10));
    EXPECT_FALSE(left->contentView()->occluded);

    runUntil([] { return false; }, 0.3);  // what was already on its way
    const auto left0 = left->compositor().presents(), right0 = right->compositor().presents();
    runUntil(
        [&] {
            window.pump(1);
            return false;
        },
        2.0);
    EXPECT_EQ(right->compositor().presents(), right0) << "the covered output kept presenting";
    EXPECT_GE(left->compositor().presents(), left0 + 10) << "the other output stopped";

    window.setFullscreen(false);
    ASSERT_TRUE(runUntil(
        [&] {
            window.pump(1);
            return !right->contentView()->occluded && right->compositor().presents() > right0 + 5;
        },
        20));
    // In step again: both trees hold the same scene time.
    EXPECT_NEAR(right->contentView()->tree()->sceneTime().time, left->contentView()->tree()->sceneTime().time, 0.5);
}

}  // namespace
}  // namespace zorvik::test
