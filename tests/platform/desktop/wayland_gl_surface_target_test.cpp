// The GL compositor on a Wayland surface: its frames reach the screen through EGL's Wayland
// platform (Mesa's software rasteriser, put into wl_shm buffers, on sway's pixman renderer here),
// and the compositor's frame callbacks pace them: a frame waits for the last one's callback, and
// a surface nobody sees, which gets none, stops being drawn until it is seen again; a callback
// overdue is said, and said again when it comes.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "base/dispatch.h"
#include "platform/desktop/wayland/gl_surface_target.h"
#include "platform/gpu/gpu_error.h"
#include "platform/layers/gl/window_host.h"
#include "platform/layers/layer.h"
#include "tests/helpers/sway_session.h"
#include "tests/helpers/wayland_toplevel_window.h"
#include "xdg-shell-client-protocol.h"

namespace zorvik::desktop::wayland {
namespace {

// A fullscreen xdg toplevel of our own on the first output, its surface left to the GL target.
// sway sizes a window once it is mapped, so a first buffer of a few pixels maps it; the size the
// compositor then configures is the one the GL target gets.
struct GlTestSurface {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wm = nullptr;
    wl_surface* surface = nullptr;
    xdg_surface* role = nullptr;
    xdg_toplevel* toplevel = nullptr;
    int width = 0, height = 0;
    bool configured = false;

    explicit GlTestSurface(const std::string& socket) {
        display = wl_display_connect(socket.c_str());
        if (!display) return;
        registry = wl_display_get_registry(display);
        wl_registry_add_listener(registry, &registryListener, this);
        wl_display_roundtrip(display);
        if (!compositor || !wm || !shm) return;
        surface = wl_compositor_create_surface(compositor);
        role = xdg_wm_base_get_xdg_surface(wm, surface);
        xdg_surface_add_listener(role, &roleListener, this);
        toplevel = xdg_surface_get_toplevel(role);
        xdg_toplevel_add_listener(toplevel, &toplevelListener, this);
        xdg_toplevel_set_app_id(toplevel, "zorvik-gl-test");
        xdg_toplevel_set_fullscreen(toplevel, nullptr);
        wl_surface_commit(surface);
        for (int i = 0; i < 50 && !configured; ++i) wl_display_roundtrip(display);
        if (!configured) return;
        configured = false;
        wl_buffer* first = smallBuffer();
        wl_surface_attach(surface, first, 0, 0);
        wl_surface_commit(surface);
        for (int i = 0; i < 100 && !(configured && width > 0); ++i) wl_display_roundtrip(display);
        // The GL target's first swap replaces it.
        wl_surface_attach(surface, nullptr, 0, 0);
        wl_buffer_destroy(first);
    }
    wl_buffer* smallBuffer() {
        const int fd = memfd_create("zorvik-test-first", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, 64) != 0) return nullptr;
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd, 64);
        wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, 4, 4, 16, WL_SHM_FORMAT_XRGB8888);
        wl_shm_pool_destroy(pool);
        ::close(fd);
        return buffer;
    }
    ~GlTestSurface() {
        if (toplevel) xdg_toplevel_destroy(toplevel);
        if (role) xdg_surface_destroy(role);
        if (surface) wl_surface_destroy(surface);
        if (wm) xdg_wm_base_destroy(wm);
        if (shm) wl_shm_destroy(shm);
        if (compositor) wl_compositor_destroy(compositor);
        if (registry) wl_registry_destroy(registry);
        if (display) wl_display_disconnect(display);
    }
    // Handles what arrived within `milliseconds`, without blocking on a frame in flight.
    void pump(int milliseconds) {
        while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
        wl_display_flush(display);
        pollfd readable{wl_display_get_fd(display), POLLIN, 0};
        if (poll(&readable, 1, milliseconds) > 0)
            wl_display_read_events(display);
        else
            wl_display_cancel_read(display);
        wl_display_dispatch_pending(display);
    }

    static void global(void* data, wl_registry* r, std::uint32_t name, const char* interface, std::uint32_t) {
        auto& self = *static_cast<GlTestSurface*>(data);
        if (!std::strcmp(interface, wl_compositor_interface.name))
            self.compositor = static_cast<wl_compositor*>(wl_registry_bind(r, name, &wl_compositor_interface, 4));
        else if (!std::strcmp(interface, wl_shm_interface.name))
            self.shm = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
        else if (!std::strcmp(interface, xdg_wm_base_interface.name)) {
            self.wm = static_cast<xdg_wm_base*>(wl_registry_bind(r, name, &xdg_wm_base_interface, 1));
            xdg_wm_base_add_listener(self.wm, &wmListener, &self);
        }
    }
    static void globalRemove(void*, wl_registry*, std::uint32_t) {}
    static constexpr wl_registry_listener registryListener{global, globalRemove};
    static void ping(void*, xdg_wm_base* wm, std::uint32_t serial) { xdg_wm_base_pong(wm, serial); }
    static constexpr xdg_wm_base_listener wmListener{ping};
    static void configureToplevel(void* data, xdg_toplevel*, std::int32_t w, std::int32_t h, wl_array*) {
        auto& self = *static_cast<GlTestSurface*>(data);
        if (w > 0 && h > 0) self.width = w, self.height = h;
    }
    static void closeRequested(void*, xdg_toplevel*) {}
    static constexpr xdg_toplevel_listener toplevelListener{configureToplevel, closeRequested, nullptr, nullptr};
    static void configureRole(void* data, xdg_surface* role, std::uint32_t serial) {
        xdg_surface_ack_configure(role, serial);
        static_cast<GlTestSurface*>(data)->configured = true;
    }
    static constexpr xdg_surface_listener roleListener{configureRole};
};

LayerRef solidGlLayer(const Rect& frame, const LayerColor& colour) {
    auto layer = Layer::make();
    layer->setFrame(frame);
    layer->setBackgroundColor(colour);
    return layer;
}

// BGRA of a decoded screenshot pixel, as 0xRRGGBB.
std::uint32_t screenRgbAt(const Image& image, int x, int y) {
    const std::uint8_t* p = image.row(y) + 4 * x;
    return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

class GlSurfaceTargetTest : public ::testing::Test {
protected:
    // Drains the surface's events and the main queue (the command buffers' completions) until
    // `condition` holds or `seconds` pass.
    bool pumpUntil(const std::function<bool()>& condition, double seconds = 5) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            surface->pump(5);
            MainQueue::shared().runPending();
        }
        return true;
    }

    test::SwaySession sway{1};
    std::unique_ptr<GlTestSurface> surface;
};

TEST_F(GlSurfaceTargetTest, FramesReachTheScreenOneCallbackAtATime) {
    if (!sway.available()) GTEST_SKIP() << sway.skipReason();
    surface = std::make_unique<GlTestSurface>(sway.socketPath());
    ASSERT_TRUE(surface->configured);
    const int w = surface->width, h = surface->height;
    ASSERT_GT(w, 0);

    auto device = gpu::Device::create({.x11Display = nullptr, .waylandDisplay = surface->display});
    ASSERT_TRUE(device->presentsToWindows());
    auto owned = std::make_unique<GlSurfaceTarget>(device, surface->surface, w, h, 2);
    GlSurfaceTarget& target = *owned;
    auto host = GlWindowHost::make(device, std::move(owned));
    int presented = 0;
    host->onPresented = [&](const std::vector<PixelRect>&) { ++presented; };

    auto root = Layer::make();
    root->setAnchorPoint({0, 0});
    root->setBounds({0, 0, double(w), double(h)});
    root->setGeometryFlipped(true);
    root->setBackgroundColor(LayerColor::sRGB(0, 0, 1));
    auto square = solidGlLayer({100, 80, 200, 120}, LayerColor::sRGB(1, 0, 0));
    root->addSublayer(square);
    host->setRoot(root);

    ASSERT_TRUE(host->tick(0).drew);
    EXPECT_EQ(target.presentsSent(), 1u);
    // The next frame waits for the compositor to call back.
    EXPECT_FALSE(host->canDrawNow());
    ASSERT_TRUE(pumpUntil([&] { return presented == 1; }));
    EXPECT_EQ(target.framesCalledBack(), 1u);
    EXPECT_TRUE(host->canDrawNow());

    ImageRef shot = sway.screenshot("HEADLESS-1");
    ASSERT_TRUE(shot) << sway.log();
    ASSERT_EQ(shot->width(), w);
    EXPECT_EQ(screenRgbAt(*shot, 10, 10), 0x0000ffu);
    EXPECT_EQ(screenRgbAt(*shot, 150, 120), 0xff0000u);
    EXPECT_EQ(screenRgbAt(*shot, 350, 120), 0x0000ffu);

    // A moved square reaches the screen too: the swap carried the whole frame.
    square->setPosition({400, 300});
    ASSERT_TRUE(host->tick(1).drew);
    ASSERT_TRUE(pumpUntil([&] { return presented == 2; }));
    shot = sway.screenshot("HEADLESS-1");
    ASSERT_TRUE(shot);
    EXPECT_EQ(screenRgbAt(*shot, 150, 120), 0x0000ffu);
    EXPECT_EQ(screenRgbAt(*shot, 400, 300), 0xff0000u);
}

TEST_F(GlSurfaceTargetTest, AHiddenSurfaceStopsBeingDrawnUntilItIsSeenAgain) {
    if (!sway.available()) GTEST_SKIP() << sway.skipReason();
    surface = std::make_unique<GlTestSurface>(sway.socketPath());
    ASSERT_TRUE(surface->configured);
    const int w = surface->width, h = surface->height;
    auto device = gpu::Device::create({.x11Display = nullptr, .waylandDisplay = surface->display});
    auto owned = std::make_unique<GlSurfaceTarget>(device, surface->surface, w, h, 2);
    GlSurfaceTarget& target = *owned;
    std::vector<bool> stalls;
    target.onStalled = [&](bool stalled) { stalls.push_back(stalled); };
    auto host = GlWindowHost::make(device, std::move(owned));
    auto root = Layer::make();
    root->setAnchorPoint({0, 0});
    root->setBounds({0, 0, double(w), double(h)});
    root->setBackgroundColor(LayerColor::sRGB(0, 0.5, 0));
    host->setRoot(root);

    // Draws a changed frame whenever the surface may take one, until `done` holds or `seconds`
    // pass (frames of this size are slow on the software rasteriser under the sanitizers).
    double time = 0;
    auto play = [&](const std::function<bool()>& done, double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && std::chrono::steady_clock::now() < end) {
            surface->pump(5);
            MainQueue::shared().runPending();
            if (host->canDrawNow()) {
                time += 1.0 / 60;
                root->setBackgroundColor(LayerColor::sRGB(0, std::fmod(time, 1.0), 0));
                host->tick(time);
            }
        }
    };
    // While shown, every frame is called back and the next one follows.
    play([&] { return target.framesCalledBack() >= 5; }, 20);
    EXPECT_GE(target.framesCalledBack(), 5u) << "frames were not called back while shown";

    // Another client's fullscreen window on the same output hides ours: sway calls back no more,
    // so at most the frame already on its way is drawn.
    auto cover = std::make_unique<test::WaylandToplevelWindow>(sway.socketPath(), "zorvik-test-cover");
    ASSERT_TRUE(cover->connected());
    cover->setFullscreen(true);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!cover->fullscreen() && std::chrono::steady_clock::now() < until) {
        cover->pump(5);
        surface->pump(5);
        MainQueue::shared().runPending();
    }
    ASSERT_TRUE(cover->fullscreen());
    const auto never = [] { return false; };
    play(never, 0.5);  // what was on its way when the cover came
    const auto covered = target.presentsSent();
    for (int i = 0; i < 20; ++i) {
        cover->pump(10);
        play(never, 0.05);
    }
    EXPECT_LE(target.presentsSent(), covered + 1) << "frames went on while the surface was hidden";
    // A callback a second overdue is said once.
    EXPECT_EQ(stalls, std::vector<bool>{true});

    // Closing the cover shows our surface again: the callbacks, and the frames, resume.
    cover.reset();
    play([&] { return target.presentsSent() > covered + 3; }, 20);
    EXPECT_GT(target.presentsSent(), covered + 3);
    EXPECT_EQ(stalls, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace zorvik::desktop::wayland

namespace zorvik::desktop::wayland {
namespace {

// A device presents into the windows of the one display it was made on.
TEST(GlSurfaceTargetDevice, OnlyADeviceOfTheWaylandDisplayMakesItsSurfaces) {
    auto headless = gpu::Device::create();
    int anything = 0;
    EXPECT_THROW(headless->makeWaylandWindowSurface(&anything, 64, 64), gpu::GpuError);
    EXPECT_THROW(gpu::Device::create({.x11Display = &anything, .waylandDisplay = &anything}), gpu::GpuError);
}

}  // namespace
}  // namespace zorvik::desktop::wayland
