// A fullscreen window covers the desktop of its output only: the layer learns it from sway's
// list of toplevels and reports that output's surface covered, and the compositor stops calling
// back for the hidden surface, so its frames stop there while the other output's go on. Leaving
// fullscreen uncovers it, and its frames resume. (GL targets on the layer's own connection, driven
// on this thread as the application's main thread drives them; and CPU hosts, one showing the
// frames the other composes, as two outputs of one size share them.)

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/dispatch.h"
#include "platform/desktop/wayland/gl_surface_target.h"
#include "platform/desktop/wayland/layer_surface.h"
#include "platform/desktop/wayland/shm_buffer_target.h"
#include "platform/desktop/wayland/wayland_desktop_layer.h"
#include "platform/layers/cpu/window_host.h"
#include "platform/layers/gl/window_host.h"
#include "platform/layers/layer.h"
#include "platform/layers/transaction.h"
#include "tests/helpers/sway_session.h"
#include "tests/helpers/wayland_toplevel_window.h"

namespace zorvik::desktop {
namespace {

const char* const kOutputs[2] = {"HEADLESS-1", "HEADLESS-2"};

std::unique_ptr<test::SwaySession> twoOutputs() {
    return std::make_unique<test::SwaySession>(
        2, std::vector<std::string>{"output HEADLESS-1 mode 320x240 position 0 0",
                                    "output HEADLESS-2 mode 320x240 position 320 0"});
}

Screen screenNamed(WaylandDesktopLayer& layer, const std::string& name) {
    for (const auto& screen : layer.screens())
        if (screen.monitorName == name) return screen;
    return {};
}

LayerRef desktopRoot() {
    LayerRef root = Layer::make();
    root->setAnchorPoint({0, 0});
    root->setBounds({0, 0, 320, 240});
    return root;
}

// Serves the main queue and the layer's events in short turns, drawing what `drawFrames` draws
// after each, until `done` or `seconds` pass.
void play(WaylandDesktopLayer& layer, const std::function<void()>& drawFrames, const std::function<bool()>& done,
          double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < end) {
        MainQueue::shared().runUntil(
            [&] {
                layer.processEvents();
                return false;
            },
            0.005);
        drawFrames();
    }
}

// One output's desktop surface and the GL compositor drawing into it.
struct CoveredOutputDesk {
    std::unique_ptr<DesktopSurface> surface;
    std::shared_ptr<GlWindowHost> host;
    wayland::GlSurfaceTarget* target = nullptr;
    LayerRef root;
    std::vector<bool> reports;
};

TEST(WaylandCoveredOutput, AFullscreenWindowStopsItsOutputsFramesOnly) {
    const auto session = twoOutputs();
    test::SwaySession& sway = *session;
    if (!sway.available()) GTEST_SKIP() << sway.skipReason();
    MainQueue::shared().adoptCurrentThread();
    auto layer = WaylandDesktopLayer::open(sway.socketPath());
    ASSERT_TRUE(layer->listsToplevels());
    auto device = gpu::Device::create({.x11Display = nullptr, .waylandDisplay = layer->display()});

    CoveredOutputDesk desks[2];
    for (int i = 0; i < 2; ++i) {
        const Screen screen = screenNamed(*layer, kOutputs[i]);
        ASSERT_EQ(screen.monitorName, kOutputs[i]);
        CoveredOutputDesk& desk = desks[i];
        desk.surface = layer->makeSurface(screen, {}, gpu::RenderBackend::gl);
        desk.surface->onCovered = [&desk](bool covered) { desk.reports.push_back(covered); };
        auto& layerSurface = static_cast<wayland::LayerSurface&>(*desk.surface);
        auto target = std::make_unique<wayland::GlSurfaceTarget>(device, layerSurface.wlSurface(),
                                                                 layerSurface.pixelWidth(), layerSurface.pixelHeight());
        desk.target = target.get();
        desk.host = GlWindowHost::make(device, std::move(target));
        desk.root = desktopRoot();
        desk.host->setRoot(desk.root);
    }
    // Draws a changed frame on every surface that may take one, until `done` or `seconds` pass.
    double time = 0;
    const auto drawFrames = [&] {
        for (CoveredOutputDesk& desk : desks)
            if (desk.host->canDrawNow()) {
                time += 1.0 / 60;
                desk.root->setBackgroundColor(LayerColor::sRGB(0, std::fmod(time, 1.0), 0.5));
                desk.host->tick(time);
            }
    };
    const auto play = [&](const std::function<bool()>& done, double seconds) {
        desktop::play(*layer, drawFrames, done, seconds);
    };
    const auto never = [] { return false; };
    play([&] { return desks[0].target->framesCalledBack() >= 5 && desks[1].target->framesCalledBack() >= 5; }, 20);
    ASSERT_GE(desks[1].target->framesCalledBack(), 5u);

    // A window made fullscreen on the second output.
    sway.swaymsg("focus output HEADLESS-2");
    test::WaylandToplevelWindow window(sway.socketPath(), "zorvik-test-fullscreen");
    ASSERT_TRUE(window.connected());
    window.setFullscreen(true);
    play(
        [&] {
            window.pump(1);
            return !desks[1].reports.empty() && desks[1].reports.back();
        },
        10);
    ASSERT_FALSE(desks[1].reports.empty());
    EXPECT_TRUE(desks[1].reports.back());
    for (bool covered : desks[0].reports) EXPECT_FALSE(covered);

    play(never, 0.3);  // what was already on its way
    // While the other output draws a few frames (slow ones on the software rasteriser under the
    // sanitizers), the covered one draws none.
    const auto leftBefore = desks[0].target->presentsSent(), rightBefore = desks[1].target->presentsSent();
    play(
        [&] {
            window.pump(1);
            return desks[0].target->presentsSent() >= leftBefore + 5;
        },
        20);
    EXPECT_LE(desks[1].target->presentsSent(), rightBefore + 1) << "the covered output kept drawing";
    EXPECT_GE(desks[0].target->presentsSent(), leftBefore + 5) << "the other output stopped drawing";

    // Leaving fullscreen uncovers the output, and its frames resume.
    window.setFullscreen(false);
    play(
        [&] {
            window.pump(1);
            return !desks[1].reports.back() && desks[1].target->presentsSent() > rightBefore + 3;
        },
        20);
    EXPECT_FALSE(desks[1].reports.back());
    EXPECT_GT(desks[1].target->presentsSent(), rightBefore + 3);
}

// Two outputs of one size show one picture: the second output's host shows the frames the first
// one's render thread composes. Covered, the second output's compositor calls back no more, and the
// first output's frames must not wait for it: they go on at their pace while the covered surface's
// callback is overdue, until it counts as stalled. Uncovered, it takes the frames again.
TEST(WaylandCoveredOutput, ACoveredOutputOfASharedCompositionDoesNotHoldUpTheOther) {
    const auto session = twoOutputs();
    test::SwaySession& sway = *session;
    if (!sway.available()) GTEST_SKIP() << sway.skipReason();
    MainQueue::shared().adoptCurrentThread();
    auto layer = WaylandDesktopLayer::open(sway.socketPath());

    std::unique_ptr<DesktopSurface> surfaces[2];
    wayland::ShmBufferTarget* targets[2] = {};
    std::shared_ptr<CpuWindowHost> hosts[2];
    LayerRef roots[2];
    for (int i = 0; i < 2; ++i) {
        const Screen screen = screenNamed(*layer, kOutputs[i]);
        ASSERT_EQ(screen.monitorName, kOutputs[i]);
        surfaces[i] = layer->makeSurface(screen, {}, gpu::RenderBackend::cpu);
        auto target = surfaces[i]->makeTarget(gpu::RenderBackend::cpu);
        targets[i] = dynamic_cast<wayland::ShmBufferTarget*>(target.get());
        ASSERT_NE(targets[i], nullptr);
        hosts[i] = CpuWindowHost::make(std::move(target));
        roots[i] = desktopRoot();
        hosts[i]->setRoot(roots[i]);
    }
    CpuWindowHost& leader = *hosts[0];
    hosts[1]->follow(hosts[0]);
    // Said on the thread that waited for the covered surface: what the leader had sent by then.
    std::atomic<bool> stalled{false};
    std::atomic<std::uint64_t> leaderPresentsAtStall{0};
    targets[1]->onStalled = [&](bool now) {
        if (now) leaderPresentsAtStall = targets[0]->presents();
        stalled = now;
    };

    // Hands the leader a changed frame whenever its render thread is free, until `done` or
    // `seconds` pass.
    double time = 0;
    const auto drawFrame = [&] {
        if (leader.rendering()) return;
        time += 1.0 / 60;
        {
            Transaction::Scope scope;
            roots[0]->setBackgroundColor(LayerColor::sRGB(0, std::fmod(time, 1.0), 0.5));
        }
        leader.setNeedsDisplay();
        leader.tick(time);
    };
    const auto play = [&](const std::function<bool()>& done, double seconds) {
        desktop::play(*layer, drawFrame, done, seconds);
    };
    play([&] { return targets[0]->callbacks() >= 5 && targets[1]->callbacks() >= 5; }, 20);
    ASSERT_GE(targets[1]->callbacks(), 5u) << "the second output shows the first one's frames";
    ASSERT_EQ(hosts[1]->framesDrawn(), 0u);

    sway.swaymsg("focus output HEADLESS-2");
    test::WaylandToplevelWindow window(sway.socketPath(), "zorvik-test-fullscreen");
    ASSERT_TRUE(window.connected());
    window.setFullscreen(true);
    // The leader's presents when the covered output took its last frame, as seen between turns
    // (so never fewer than it had then).
    std::uint64_t followerPresents = targets[1]->presents(), leaderPresentsAtLastCopy = targets[0]->presents();
    play(
        [&] {
            window.pump(1);
            if (const auto now = targets[1]->presents(); now != followerPresents) {
                followerPresents = now;
                leaderPresentsAtLastCopy = targets[0]->presents();
            }
            return stalled.load();
        },
        20);
    ASSERT_TRUE(stalled) << "the covered output's callbacks did not stop";
    // A second passes from the covered output's last frame to its stall: the leader presents a
    // few frames of its own in it (a frame or two a second on a loaded machine, not none).
    EXPECT_GE(leaderPresentsAtStall - leaderPresentsAtLastCopy, 2u)
        << "the leader's frames waited for the covered output's callback";

    // Uncovered, the second output's callbacks come again and it shows the frames once more.
    window.setFullscreen(false);
    const std::uint64_t hidden = targets[1]->presents();
    play(
        [&] {
            window.pump(1);
            return !stalled && targets[1]->presents() > hidden + 3;
        },
        20);
    EXPECT_FALSE(stalled);
    EXPECT_GT(targets[1]->presents(), hidden + 3);
    EXPECT_EQ(hosts[1]->framesDrawn(), 0u) << "it composed nothing of its own";
}

}  // namespace
}  // namespace zorvik::desktop
