// A click on the wallpaper is the compositor's, not ours: the desktop's surfaces take no input
// (an empty input region, and no seat bound), so sway sees a click on its bare workspace and runs
// the binding its configuration gives such clicks. The same surface made to take input keeps the
// click from the workspace: that is what the test would see if the wallpaper swallowed clicks.

#include "tests/app_wayland/wayland_fixture.h"

#include <wayland-client.h>

#include <filesystem>

#include "platform/desktop/wayland/layer_surface.h"
#include "tests/helpers/virtual_pointer.h"

namespace zorvik::test {
namespace {

// sway runs a whole-window binding of a button on a click that lands on the bare workspace, and
// not on one that a surface takes; a binding without flags would run on window titles only.
class WaylandDesktopWithMouse : public WaylandDesktop {
protected:
    std::unique_ptr<SwaySession> startCompositor() override {
        auto configuration = sideBySide();
        configuration.push_back("bindsym --whole-window button1 exec touch ~/clicked");
        return std::make_unique<SwaySession>(2, configuration);
    }
    std::filesystem::path marker() const { return std::filesystem::path(sway->runtimeFolder()) / "clicked"; }
    // Clicks the middle of an output (0: HEADLESS-1, 1: HEADLESS-2) and tells whether the
    // compositor's binding ran within `seconds`.
    bool clickReachesTheCompositor(VirtualPointer& mouse, int output, double seconds) {
        std::filesystem::remove(marker());
        mouse.clickAt(std::uint32_t(kWidth * output + kWidth / 2), kHeight / 2, 2 * kWidth, kHeight);
        return runUntil([&] { return std::filesystem::exists(marker()); }, seconds);
    }
};

TEST_F(WaylandDesktopWithMouse, AClickOnTheWallpaperReachesTheCompositor) {
    controller->setUp();
    ASSERT_TRUE(waitForState("playing")) << controller->statusText();
    VirtualPointer mouse(sway->socketPath());
    ASSERT_TRUE(mouse.connected()) << "sway makes no virtual pointer";
    EXPECT_TRUE(clickReachesTheCompositor(mouse, 0, 10)) << "a click on HEADLESS-1's wallpaper did not reach sway";
    EXPECT_TRUE(clickReachesTheCompositor(mouse, 1, 10)) << "a click on HEADLESS-2's wallpaper did not reach sway";

    // The control: HEADLESS-2's surface takes input everywhere now, and keeps the click.
    auto* surface = dynamic_cast<desktop::wayland::LayerSurface*>(&windowOn("HEADLESS-2")->desktopWindow());
    ASSERT_NE(surface, nullptr);
    wl_surface_set_input_region(surface->wlSurface(), nullptr);
    wl_surface_commit(surface->wlSurface());
    wl_display_roundtrip(layer->display());
    EXPECT_FALSE(clickReachesTheCompositor(mouse, 1, 2))
        << "sway ran its workspace binding for a click on a surface that takes input: this test cannot tell";
    EXPECT_TRUE(clickReachesTheCompositor(mouse, 0, 10)) << "HEADLESS-1's wallpaper began to keep clicks";
}

}  // namespace
}  // namespace zorvik::test
