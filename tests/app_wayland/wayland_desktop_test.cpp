// The application's desktop on a Wayland compositor with layer-shell: a background surface per
// output showing the default theme as the headless compositor renders it, moving while it plays;
// outputs that appear get their surface and theme.

#include "tests/app_wayland/wayland_fixture.h"

#include "base/host_time.h"
#include "platform/desktop/wayland/layer_surface.h"

namespace zorvik::test {
namespace {

TEST_F(WaylandDesktop, PlaysTheDefaultThemeOnEveryOutputAsTheHeadlessCompositorRendersIt) {
    controller->setUp();
    ASSERT_TRUE(waitForState("playing")) << controller->statusText();
    ASSERT_EQ(controller->windows().size(), 2u);
    for (const auto& window : controller->windows()) {
        EXPECT_TRUE(window->desktopWindow().isViewable());
        EXPECT_TRUE(window->desktopWindow().ignoresMouseEvents());
        EXPECT_NE(dynamic_cast<desktop::wayland::LayerSurface*>(&window->desktopWindow()), nullptr);
    }
    for (const char* output : {"HEADLESS-1", "HEADLESS-2"}) {
        SCOPED_TRACE(output);
        EXPECT_TRUE(moves(output)) << "the scene moves";
    }

    controller->togglePause();
    ASSERT_EQ(controller->state(), "pausedByUser");
    runUntil([] { return false; }, 0.5);
    for (const char* output : {"HEADLESS-1", "HEADLESS-2"}) {
        SCOPED_TRACE(output);
        EXPECT_LE(settledAgainstHeadless(output), 1) << "the paused output equals the headless render";
    }
}

// On the small scenes of the X11 desktop tests: the default theme, and a second one for the
// second output.
TEST_F(WaylandDesktop, AnOutputAddedWhilePlayingGetsItsSurfaceAndTheme) {
    TemporaryFolder resources("zorvik-wayland-resources");
    writeTestResources(resources.path());
    writeTestResources(resources.path(), "living_jungle_pond_v2");
    setenv("ZORVIK_RESOURCES", resources.path().c_str(), 1);
    auto store = settings.load();
    store->setSameThemeOnAllDisplays(false);
    store->setThemeByDisplay({{"HEADLESS-2", "living_jungle_pond_v2"}});
    store->save();
    controller = makeController();
    controller->setUp();
    ASSERT_TRUE(waitForState("playing")) << controller->statusText();
    ASSERT_EQ(controller->windows().size(), 2u);
    EXPECT_EQ(windowOn("HEADLESS-2")->contentView()->themeID(), "living_jungle_pond_v2");

    sway->swaymsg("create_output");
    ASSERT_TRUE(runUntil([&] { return controller->windows().size() == 3 && controller->state() == "playing"; }, 30))
        << controller->windows().size() << " " << controller->state();
    const WallpaperWindow* added = windowOn("HEADLESS-3");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->contentView()->themeID(), WallpaperController::defaultThemeID);
    EXPECT_EQ(windowOn("HEADLESS-2")->contentView()->themeID(), "living_jungle_pond_v2")
        << "the rebuild keeps each display's own theme";
    EXPECT_TRUE(added->desktopWindow().isViewable());
    // Its surface shows its tree at the new output's size.
    const ImageRef shot = sway->screenshot("HEADLESS-3");
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->width(), static_cast<int>(added->desktopWindow().pixelFrame().width));
}

}  // namespace
}  // namespace zorvik::test
