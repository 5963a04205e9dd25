// Other clients' windows on the playing desktop: a window mapped later shows above the wallpaper;
// a fullscreen window on one output stops that output's desktop, and only that one: the view
// there counts as covered and presents nothing while the other output plays on at its own pace;
// leaving fullscreen resumes it in step with the other.

#include <algorithm>

#include "tests/app_wayland/wayland_fixture.h"
#include "tests/helpers/wayland_toplevel_window.h"

namespace zorvik::test {
namespace {

TEST_F(WaylandDesktop, AWindowMappedLaterShowsAboveTheWallpaper) {
    controller->setUp();
    ASSERT_TRUE(waitForState("playing")) << controller->statusText();
    sway->swaymsg("focus output HEADLESS-1");
    WaylandToplevelWindow window(sway->socketPath(), "zorvik-test-above", 0xff20c040);
    ASSERT_TRUE(window.connected());
    ASSERT_TRUE(runUntil(
        [&] {
            window.pump(1);
            return window.mapped() && window.width() > 100;
        },
        10));
    runUntil([] { return false; }, 0.5);  // a few of our frames after it
    const ImageRef shot = sway->screenshot("HEADLESS-1");
    ASSERT_TRUE(shot);
    // The output's middle lies inside the tiled window, whatever its frame.
    const std::uint8_t* middle = shot->row(shot->height() / 2) + std::size_t(shot->width() / 2) * 4;
    EXPECT_EQ((int(middle[2]) << 16) | (int(middle[1]) << 8) | middle[0], 0x20c040) << "the window is not on top";
    // The other output still shows the wallpaper, not the window.
    const ImageRef other = sway->screenshot("HEADLESS-2");
    ASSERT_TRUE(other);
    const std::uint8_t* otherMiddle = other->row(other->height() / 2) + std::size_t(other->width() / 2) * 4;
    EXPECT_NE((int(otherMiddle[2]) << 16) | (int(otherMiddle[1]) << 8) | otherMiddle[0], 0x20c040);
}

TEST_F(WaylandDesktop, AFullscreenWindowStopsItsOutputWhileTheOtherPlays) {
    controller->setUp();
    ASSERT_TRUE(waitForState("playing")) << controller->statusText();
    ASSERT_TRUE(layer->listsToplevels());
    WallpaperWindow *left = nullptr, *right = nullptr;
    for (const auto& window : controller->windows())
        (window->contentView()->screen().monitorName == "HEADLESS-1" ? left : right) = window.get();
    ASSERT_TRUE(left && right);
    runUntil([] { return false; }, 1.0);
    // The left output's own pace while both play, in presents a second: what a loaded machine
    // gives it, measured in this run.
    const auto leftBefore = left->compositor().presents();
    const double measuredFrom = hostTime();
    runUntil([] { return false; }, 2.0);
    const double pace = double(left->compositor().presents() - leftBefore) / (hostTime() - measuredFrom);
    ASSERT_GT(pace, 0) << "the left output does not play";

    const auto cover = fullscreenOver(right);
    ASSERT_TRUE(cover);
    WaylandToplevelWindow& window = *cover;
    EXPECT_FALSE(left->contentView()->occluded);

    runUntil([] { return false; }, 0.3);  // what was already on its way
    const auto left0 = left->compositor().presents(), right0 = right->compositor().presents();
    // Long enough for eight of the left output's frames at that pace: it keeps a quarter of its
    // pace at least, where waiting for the covered output would leave it next to nothing.
    const double span = std::max(2.0, 8 / pace), from = hostTime();
    runUntil(
        [&] {
            window.pump(1);
            return false;
        },
        span);
    const double seconds = hostTime() - from;
    // At most a frame it had on its way (a loaded machine may take longer than the wait above).
    EXPECT_LE(right->compositor().presents(), right0 + 1) << "the covered output kept presenting";
    EXPECT_GE(double(left->compositor().presents() - left0), pace * seconds / 4)
        << "the other output stopped: " << left->compositor().presents() - left0 << " presents in " << seconds << " s, "
        << pace << " a second before the cover";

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

TEST_F(WaylandDesktop, AnOutputUncoveredWhilePausedShowsThePausedSceneAgain) {
    controller->setUp();
    ASSERT_TRUE(waitForState("playing")) << controller->statusText();
    ASSERT_TRUE(layer->listsToplevels());
    controller->togglePause();
    ASSERT_EQ(controller->state(), "pausedByUser");
    EXPECT_LE(settledAgainstHeadless("HEADLESS-2"), 1);
    const WallpaperWindow* right = windowOn("HEADLESS-2");
    ASSERT_NE(right, nullptr);
    {
        const auto cover = fullscreenOver(right);
        ASSERT_TRUE(cover);
        WaylandToplevelWindow& window = *cover;
        runUntil(
            [&] {
                window.pump(1);
                return false;
            },
            1.5);
    }
    ASSERT_TRUE(runUntil([&] { return !right->contentView()->occluded; }, 10));
    for (const char* output : {"HEADLESS-1", "HEADLESS-2"}) {
        SCOPED_TRACE(output);
        EXPECT_LE(settledAgainstHeadless(output), 1) << "the paused output equals the headless render";
    }
    // The uncovered display's zones drew its still apart from the other's, into frames of their
    // own: resumed, both displays' zones play on.
    controller->togglePause();
    ASSERT_EQ(controller->state(), "playing");
    EXPECT_TRUE(everyZonePublishes(2, 20)) << "a zone stands still";
}

}  // namespace
}  // namespace zorvik::test
