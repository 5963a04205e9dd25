#pragma once

// The controller on a private sway (two 640x360 outputs side by side) through the Wayland desktop
// layer, on the CPU backend, with the built-in themes; settings in a folder of the test's own.
// NestedWaylandDesktop runs the nested sway instead, whose outputs (WL-1, WL-2, 640x360) can be
// unplugged.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "app/wallpaper_controller.h"
#include "base/dispatch.h"
#include "core/layertree/v2_layer_tree.h"
#include "platform/desktop/wayland/wayland_desktop_layer.h"
#include "platform/gpu/render_backend.h"
#include "platform/layers/cpu/layer_renderer.h"
#include "tests/app/app_test_support.h"
#include "tests/helpers/pixel_difference.h"
#include "tests/helpers/sway_session.h"
#include "tests/helpers/wayland_toplevel_window.h"

namespace zorvik::test {

class WaylandDesktop : public ::testing::Test {
protected:
    static constexpr int kWidth = 640, kHeight = 360;

    void SetUp() override {
        // The built-in themes, and nothing written to a real home.
        setenv("ZORVIK_RESOURCES", ZORVIK_BUILT_RESOURCES, 1);
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            setenv(name, (home.path() / name).c_str(), 1);
        sway = startCompositor();
        if (!sway->available()) GTEST_SKIP() << sway->skipReason();
        MainQueue::shared().adoptCurrentThread();
        layer = desktop::WaylandDesktopLayer::open(sway->socketPath());
        controller = makeController();
    }
    void TearDown() override {
        if (controller) controller->stop();
        controller.reset();
        if (layer) runUntil([] { return false; }, 0.05);
        layer.reset();
        sway.reset();
    }
    virtual std::unique_ptr<SwaySession> startCompositor() { return std::make_unique<SwaySession>(2, sideBySide()); }
    // The two outputs' configuration: 640x360 each, HEADLESS-2 right of HEADLESS-1.
    static std::vector<std::string> sideBySide() {
        return {"output HEADLESS-1 mode 640x360 position 0 0", "output HEADLESS-2 mode 640x360 position 640 0"};
    }
    std::shared_ptr<WallpaperController> makeController() {
        auto environment = DesktopEnvironment::of(layer, Backend::make(gpu::chooseRenderBackend(std::nullopt, "cpu")));
        return WallpaperController::make(std::make_shared<BundledThemeSource>(), &shell, std::move(environment),
                                         settings.load());
    }
    // Serves the main queue and the layer's events until done or the timeout.
    bool runUntil(const std::function<bool()>& done, double seconds) {
        return MainQueue::shared().runUntil(
            [&] {
                layer->processEvents();
                return done();
            },
            seconds);
    }
    bool waitForState(const std::string& state, double seconds = 30) {
        return runUntil([&] { return controller->state() == state; }, seconds);
    }
    const WallpaperWindow* windowOn(const std::string& output) const {
        for (const auto& window : controller->windows())
            if (window->contentView()->screen().monitorName == output) return window.get();
        return nullptr;
    }
    // The largest channel difference between an output's screenshot and its view's layer rendered
    // headless now; 256 when there is no screenshot or no window.
    int worstAgainstHeadless(const std::string& output) {
        const WallpaperWindow* window = windowOn(output);
        const ImageRef shot = sway->screenshot(output);
        if (!window || !shot) return 256;
        CpuLayerRenderer headless(kWidth, kHeight);
        headless.render(*window->contentView()->layer(), hostTime());
        return maxChannelDifference(*shot, *headless.readImage());
    }

    // The paused picture reaches the screen once the zones' last frames are drawn and presented,
    // later on a loaded machine: the output's worst difference once it settles within 1, or the
    // last one seen after `seconds`.
    int settledAgainstHeadless(const std::string& output, double seconds = 10) {
        int worst = 256;
        runUntil([&] { return (worst = worstAgainstHeadless(output)) <= 1; }, seconds);
        return worst;
    }

    // A fullscreen client window on HEADLESS-2, once it covers `covered` (that output's wallpaper
    // window); null when it does not within 10 s.
    std::unique_ptr<WaylandToplevelWindow> fullscreenOver(const WallpaperWindow* covered) {
        sway->swaymsg("focus output HEADLESS-2");
        auto window = std::make_unique<WaylandToplevelWindow>(sway->socketPath(), "zorvik-test-fullscreen");
        if (!window->connected()) return nullptr;
        window->setFullscreen(true);
        const bool covering = runUntil(
            [&] {
                window->pump(1);
                return window->fullscreen() && covered->contentView()->occluded;
            },
            10);
        return covering ? std::move(window) : nullptr;
    }

    // Whether an output's screen changes by more than 8 codes within `seconds` (a loaded machine
    // may draw a frame or two a second): its scene moves.
    bool moves(const std::string& output, double seconds = 10) {
        const ImageRef first = sway->screenshot(output);
        if (!first) return false;
        return runUntil(
            [&] {
                const ImageRef later = sway->screenshot(output);
                return later && maxChannelDifference(*first, *later) > 8;
            },
            seconds);
    }

    // Whether every zone of every display publishes `frames` new frames within `seconds`: its zones
    // play. The screen alone would not tell: birds and flowers move without them. A failure lists
    // each zone's count before and after, to tell a zone that stood still from one that was slow.
    ::testing::AssertionResult everyZonePublishes(int frames, double seconds) {
        const auto published = [&] {
            std::vector<std::int64_t> counts;
            for (const auto& window : controller->windows())
                for (const auto& zone : window->contentView()->tree()->zones())
                    counts.push_back(zone->statistics().presented);
            return counts;
        };
        const std::vector<std::int64_t> before = published();
        std::vector<std::int64_t> now;
        const bool played = runUntil(
            [&] {
                now = published();
                if (now.size() != before.size()) return false;
                for (std::size_t i = 0; i < now.size(); ++i)
                    if (now[i] < before[i] + frames) return false;
                return true;
            },
            seconds);
        if (played) return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure() << "frames each zone published, before -> after " << seconds
                                                     << " s:";
        for (std::size_t i = 0; i < before.size(); ++i)
            failure << ' ' << before[i] << "->" << (i < now.size() ? std::to_string(now[i]) : "gone");
        return failure;
    }

    TemporaryFolder home{"zorvik-wayland-home"};
    std::unique_ptr<SwaySession> sway;
    std::shared_ptr<desktop::WaylandDesktopLayer> layer;
    PrivateSettings settings;
    RecordingShell shell;
    std::shared_ptr<WallpaperController> controller;
};

class NestedWaylandDesktop : public WaylandDesktop {
protected:
    std::unique_ptr<SwaySession> startCompositor() override {
        return std::make_unique<SwaySession>(SwaySession::Nested{.outputs = 2, .width = kWidth, .height = kHeight});
    }
};

}  // namespace zorvik::test
