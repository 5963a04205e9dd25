// A window on the CPU backend under a private Xvfb: what it shows equals a headless render of the
// same tree by the CPU compositor, and a change sends only the rectangles it damaged.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>

#include "app/wallpaper_window.h"
#include "platform/desktop/x11/x11_desktop_layer.h"
#include "app/window_compositor.h"
#include "base/dispatch.h"
#include "base/host_time.h"
#include "platform/desktop/x11/desktop_window.h"
#include "platform/desktop/x11/shm_window_target.h"
#include "platform/gpu/render_backend.h"
#include "platform/layers/cpu/layer_renderer.h"
#include "platform/layers/cpu/window_host.h"
#include "platform/layers/transaction.h"
#include "tests/app/app_test_support.h"
#include "tests/helpers/x_server.h"

namespace zorvik {
namespace {

constexpr int kWidth = 120, kHeight = 80;

// The largest difference of any channel between the window and the headless render (over black,
// as the window's visual has no alpha), or 256 when the window cannot be read.
int worstDifference(Display* display, unsigned long window, const Layer& root) {
    CpuLayerRenderer headless(kWidth, kHeight);
    headless.render(root, hostTime());
    const ImageRef expected = headless.readImage();
    XImage* shown = XGetImage(display, window, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    if (!shown) return 256;
    int worst = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const std::uint8_t* p = expected->row(y) + x * 4;
            const unsigned long s = XGetPixel(shown, x, y);
            worst = std::max({worst, std::abs(int(p[2]) - int((s >> 16) & 0xff)),
                              std::abs(int(p[1]) - int((s >> 8) & 0xff)), std::abs(int(p[0]) - int(s & 0xff))});
        }
    XDestroyImage(shown);
    return worst;
}

ImageRef gradientImage(int width, int height) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &bytes[static_cast<std::size_t>((y * width + x) * 4)];
            p[0] = static_cast<std::uint8_t>(x * 255 / (width - 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / (height - 1));
            p[2] = 90;
            p[3] = 255;
        }
    Image::Description d;
    d.width = width;
    d.height = height;
    d.bytesPerRow = static_cast<std::size_t>(width) * 4;
    return Image::make(d, std::move(bytes));
}

TEST(CpuWindow, ShowsTheHeadlessRenderAndSendsOnlyTheDamage) {
    test::PrivateXServer server("320x240x24");
    Display* display = server.display();
    ASSERT_NE(display, nullptr);
    MainQueue::shared().adoptCurrentThread();
    desktop::DesktopWindow window(display, 0, {0, 0, double(kWidth), double(kHeight)}, "cpu");
    auto target = std::make_unique<desktop::ShmWindowTarget>(display, window.window());
    ASSERT_TRUE(target->sharedMemory());
    const desktop::ShmWindowTarget* sent = target.get();
    auto host = CpuWindowHost::make(std::move(target));
    auto compositor = WindowCompositor::make(host, 60);

    // A tree with the compositor's common cases: an opaque background, an image, a translucent
    // rotated layer, an opacity group and the small layer that will move.
    auto root = Layer::make();
    root->setAnchorPoint({0, 0});
    root->setBounds({0, 0, double(kWidth), double(kHeight)});
    root->setGeometryFlipped(true);
    root->setBackgroundColor(Color::sRGB(0.1, 0.2, 0.3));
    auto picture = Layer::make();
    picture->setFrame({10, 10, 60, 40});
    picture->setContents(gradientImage(30, 20));
    root->addSublayer(picture);
    auto tilted = Layer::make();
    tilted->setFrame({60, 30, 40, 24});
    tilted->setBackgroundColor(Color::sRGB(1, 0.8, 0, 0.6));
    tilted->setTransform(Transform3D::rotation(0.4, 0, 0, 1));
    root->addSublayer(tilted);
    auto group = Layer::make();
    group->setFrame({20, 50, 30, 20});
    group->setOpacity(0.5);
    group->setAllowsGroupOpacity(true);
    auto inner = Layer::make();
    inner->setFrame({5, 5, 20, 10});
    inner->setBackgroundColor(Color::sRGB(0, 1, 0.5));
    group->setBackgroundColor(Color::sRGB(1, 0, 1));
    group->addSublayer(inner);
    root->addSublayer(group);
    auto mover = Layer::make();
    mover->setFrame({2, 2, 6, 6});
    mover->setBackgroundColor(Color::sRGB(1, 1, 1));
    root->addSublayer(mover);
    compositor->setRoot(root);

    auto presented = [&](std::uint64_t count) {
        return MainQueue::shared().runUntil([&] { return compositor->presents() >= count && !host->rendering(); }, 5);
    };
    // The window's pixels, once the server has taken the put (it comes from another connection).
    auto settles = [&] {
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (worstDifference(display, window.window(), *root) == 0) return true;
            MainQueue::shared().runUntil([] { return false; }, 0.02);
        }
        return false;
    };

    compositor->drawNow();
    ASSERT_TRUE(presented(1));
    EXPECT_EQ(sent->pixelsPut(), kWidth * kHeight) << "the first frame is whole";
    EXPECT_TRUE(settles()) << "worst difference " << worstDifference(display, window.window(), *root);

    // The mover steps right: only its old and new places travel, in each buffer's turn.
    for (int step = 1; step <= 3; ++step) {
        const long long before = sent->pixelsPut();
        const std::uint64_t rectanglesBefore = sent->rectanglesPut();
        {
            Transaction::Scope scope;
            mover->setFrame({2.0 + 8 * step, 2, 6, 6});
        }
        compositor->drawNow();
        ASSERT_TRUE(presented(1 + static_cast<std::uint64_t>(step)));
        EXPECT_GT(sent->rectanglesPut(), rectanglesBefore);
        EXPECT_LE(sent->pixelsPut() - before, 2 * 6 * 6 + 16 * 6) << "step " << step;
        EXPECT_GE(sent->pixelsPut() - before, 2 * 6 * 6) << "step " << step;
        EXPECT_TRUE(settles()) << "step " << step << ": worst difference "
                               << worstDifference(display, window.window(), *root);
    }
    EXPECT_EQ(sent->completionsMissed(), 0u);
}

// The desktop window of a display, as the controller makes it: on this machine's software
// rasteriser it runs on the CPU backend, and it shows the theme's still before anything is drawn.
TEST(CpuWindow, ADesktopWindowShowsItsStillBeforeItsFirstFrame) {
    auto& desktop = test::TestDesktop::shared();
    ASSERT_TRUE(desktop.available());
    desktop::Screen screen;
    screen.pixelFrame = {0, 0, 64, 48};
    screen.frame = screen.pixelFrame;
    const ImageRef still = gradientImage(64, 48);
    desktop::X11DesktopLayer layer(desktop.connection->display(), nullptr);
    WallpaperWindow window(layer, Backend::make(gpu::processRenderBackend()), screen, "still first",
                           still);
    EXPECT_EQ(gpu::processRenderBackend().backend, gpu::RenderBackend::cpu) << gpu::processRenderBackend().label;
    EXPECT_EQ(gpu::renderBackendLabel(), "CPU");
    ASSERT_NE(dynamic_cast<CpuWindowHost*>(&window.compositor().host()), nullptr);
    EXPECT_EQ(window.compositor().presents(), 0u);

    Display* display = desktop.display();
    // The window manager maps it in its own time.
    ASSERT_TRUE(desktop.runUntil(
        [&] {
            XWindowAttributes attributes{};
            return XGetWindowAttributes(display, window.window(), &attributes) && attributes.map_state == IsViewable;
        },
        30));
    EXPECT_EQ(window.compositor().presents(), 0u);
    XImage* shown = XGetImage(display, window.window(), 0, 0, 64, 48, AllPlanes, ZPixmap);
    ASSERT_NE(shown, nullptr);
    int worst = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const std::uint8_t* p = still->row(y) + x * 4;
            const unsigned long s = XGetPixel(shown, x, y);
            worst = std::max({worst, std::abs(int(p[2]) - int((s >> 16) & 0xff)),
                              std::abs(int(p[1]) - int((s >> 8) & 0xff)), std::abs(int(p[0]) - int(s & 0xff))});
        }
    XDestroyImage(shown);
    EXPECT_EQ(worst, 0) << "the window shows the still";
}

// Two displays of one size showing one picture: the second window shows the frames the first
// one's compositor draws, composed once, and draws its own again when it stops following.
TEST(CpuWindow, AWindowShowingAnothersFramesShowsThatPicture) {
    auto& desktop = test::TestDesktop::shared();
    ASSERT_TRUE(desktop.available());
    const auto backend = Backend::make(gpu::processRenderBackend());
    ASSERT_EQ(backend->kind(), gpu::RenderBackend::cpu) << backend->label();
    desktop::Screen left, right;
    left.pixelFrame = {0, 0, double(kWidth), double(kHeight)};
    right.pixelFrame = {double(kWidth) + 10, 20, double(kWidth), double(kHeight)};
    left.frame = left.pixelFrame;
    right.frame = right.pixelFrame;
    desktop::X11DesktopLayer layer(desktop.connection->display(), nullptr);
    WallpaperWindow leader(layer, backend, left, "leader");
    WallpaperWindow follower(layer, backend, right, "follower");
    Display* display = desktop.display();
    ASSERT_TRUE(desktop.runUntil(
        [&] {
            XWindowAttributes a{}, b{};
            return XGetWindowAttributes(display, leader.window(), &a) && a.map_state == IsViewable &&
                   XGetWindowAttributes(display, follower.window(), &b) && b.map_state == IsViewable;
        },
        30));

    auto picture = [](Color background) {
        auto root = Layer::make();
        root->setAnchorPoint({0, 0});
        root->setBounds({0, 0, double(kWidth), double(kHeight)});
        root->setGeometryFlipped(true);
        root->setBackgroundColor(background);
        auto image = Layer::make();
        image->setFrame({10, 10, 60, 40});
        image->setContents(gradientImage(30, 20));
        image->setTransform(Transform3D::rotation(0.3, 0, 0, 1));
        root->addSublayer(image);
        return root;
    };
    const LayerRef shown = picture(Color::sRGB(0.1, 0.2, 0.3));
    const LayerRef own = picture(Color::sRGB(0.7, 0.1, 0));
    leader.compositor().setRoot(shown);
    follower.compositor().setRoot(own);
    follower.showFramesOf(&leader);
    EXPECT_TRUE(follower.showsFramesOf(leader));
    EXPECT_FALSE(leader.showsFramesOf(follower));

    // Whole windows, once the server has taken the puts (they come from other connections).
    auto shows = [&](const WallpaperWindow& window, const Layer& root) {
        return desktop.runUntil([&] { return worstDifference(display, window.window(), root) == 0; }, 5);
    };
    EXPECT_TRUE(shows(leader, *shown));
    EXPECT_TRUE(shows(follower, *shown)) << "worst difference " << worstDifference(display, follower.window(), *shown);
    auto& followerHost = dynamic_cast<CpuWindowHost&>(follower.compositor().host());
    EXPECT_EQ(followerHost.framesDrawn(), 0u) << "the follower composed nothing";
    // The render thread puts the pixels to the server, then tells the main thread: the window
    // can show them a moment before its compositor counts the present.
    EXPECT_TRUE(desktop.runUntil([&] { return follower.compositor().presents() >= 1; }, 5))
        << "the follower's compositor counted no present";

    // A change reaches both windows, composed once.
    {
        Transaction::Scope scope;
        shown->sublayers()[0]->setOpacity(0.5);
        shown->sublayers()[0]->setPosition({70, 30});
    }
    EXPECT_TRUE(shows(follower, *shown)) << "worst difference " << worstDifference(display, follower.window(), *shown);
    EXPECT_EQ(followerHost.framesDrawn(), 0u);

    follower.showFramesOf(nullptr);
    EXPECT_FALSE(follower.showsFramesOf(leader));
    EXPECT_TRUE(shows(follower, *own)) << "its own picture again: worst difference "
                                       << worstDifference(display, follower.window(), *own);
    EXPECT_TRUE(shows(leader, *shown));
}

}  // namespace
}  // namespace zorvik
