// Outputs that come and go while the desktop plays, on the nested sway whose outputs can be
// unplugged: an output taken away loses its surface while the other plays on, untroubled; an
// output plugged in gets its surface and the theme its display key was given, not the default.
// The nested sway names outputs by a counter, so a plugged-in output never has the name of one
// that went: the theme waits for the key the next output will have.

#include "tests/app_wayland/wayland_fixture.h"

#include "base/host_time.h"
#include "platform/desktop/wayland/output_info.h"

namespace zorvik::test {
namespace {

// A theme of the small test scene on a blue master, unlike the default's grey.
constexpr const char* kBlueTheme = "living_jungle_pond_v2";

// The key an output of the nested sway gets: "wayland" for make and model, no serial.
std::string nestedDisplayKey(const std::string& connector) {
    desktop::wayland::OutputInfo output;
    output.name = connector;
    output.make = output.model = "wayland";
    return desktop::wayland::displayKeyOf(output);
}

TEST_F(NestedWaylandDesktop, AnOutputUnpluggedLosesItsSurfaceAndOnePluggedInShowsItsOwnTheme) {
    TemporaryFolder resources("zorvik-wayland-resources");
    writeTestResources(resources.path());
    writeTestResources(resources.path(), kBlueTheme, {40, 90, 200});
    setenv("ZORVIK_RESOURCES", resources.path().c_str(), 1);
    // The outputs here are keyed by their connector, as the key function says for them.
    for (const auto& screen : layer->screens()) EXPECT_EQ(screen.displayKey, nestedDisplayKey(screen.monitorName));
    auto store = settings.load();
    store->setSameThemeOnAllDisplays(false);
    store->setThemeByDisplay({{nestedDisplayKey("WL-3"), kBlueTheme}});
    store->save();
    controller = makeController();
    controller->setUp();
    ASSERT_TRUE(waitForState("playing")) << controller->statusText();
    ASSERT_EQ(controller->windows().size(), 2u);

    // Unplugged while playing: its surface goes, the other output plays on, nothing is said.
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(sway->unplug("WL-2"));
    const bool rebuilt = runUntil(
        [&] { return controller->windows().size() == 1 && windowOn("WL-1") && controller->state() == "playing"; }, 30);
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(rebuilt) << controller->windows().size() << " " << controller->state();
    EXPECT_EQ(said, "");
    EXPECT_FALSE(controller->failure()) << *controller->failure();
    EXPECT_EQ(layer->screens().size(), 1u);
    EXPECT_EQ(windowOn("WL-2"), nullptr);
    EXPECT_TRUE(windowOn("WL-1")->desktopWindow().isViewable());
    {
        const ImageRef before = sway->screenshot("WL-1");
        ASSERT_TRUE(before);
        runUntil([] { return false; }, 1.0);
        const ImageRef after = sway->screenshot("WL-1");
        ASSERT_TRUE(after);
        EXPECT_GT(maxChannelDifference(*before, *after), 8) << "the remaining output stopped";
    }

    // Plugged in: a surface of its own, with the theme its key was given.
    sway->swaymsg("create_output");
    ASSERT_TRUE(runUntil(
        [&] { return controller->windows().size() == 2 && windowOn("WL-3") && controller->state() == "playing"; }, 30))
        << controller->windows().size() << " " << controller->state();
    const WallpaperWindow* added = windowOn("WL-3");
    EXPECT_EQ(added->contentView()->themeID(), kBlueTheme);
    EXPECT_EQ(windowOn("WL-1")->contentView()->themeID(), WallpaperController::defaultThemeID);
    EXPECT_TRUE(added->desktopWindow().isViewable());
    {
        const ImageRef before = sway->screenshot("WL-3");
        ASSERT_TRUE(before);
        runUntil([] { return false; }, 1.0);
        const ImageRef after = sway->screenshot("WL-3");
        ASSERT_TRUE(after);
        EXPECT_GT(maxChannelDifference(*before, *after), 8) << "the added output does not move";
    }

    // Held still, each output shows its own tree as rendered headless, and the added one's is not
    // the default theme's.
    controller->togglePause();
    ASSERT_EQ(controller->state(), "pausedByUser");
    runUntil([] { return false; }, 0.5);
    EXPECT_LE(settledAgainstHeadless("WL-1"), 1);
    EXPECT_LE(settledAgainstHeadless("WL-3"), 1);
    const ImageRef shown = sway->screenshot("WL-3");
    ASSERT_TRUE(shown);
    CpuLayerRenderer defaultTheme(kWidth, kHeight);
    defaultTheme.render(*windowOn("WL-1")->contentView()->layer(), hostTime());
    EXPECT_GT(maxChannelDifference(*shown, *defaultTheme.readImage()), 60) << "the added output shows the default theme";
}

}  // namespace
}  // namespace zorvik::test
