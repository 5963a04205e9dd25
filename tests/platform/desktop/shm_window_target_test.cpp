// A desktop window's MIT-SHM images under a private Xvfb: what is drawn into an image reaches the
// window, only the presented rectangles travel, and the images go round as their completion
// events arrive.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

#include "platform/desktop/shm_window_target.h"
#include "tests/support/x_server.h"

namespace zorvik::desktop {
namespace {

constexpr int kWidth = 64, kHeight = 48;

struct Window {
    Window(Display* display) : display(display) {
        id = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, kWidth, kHeight, 0, 0, 0);
        XMapWindow(display, id);
        XSync(display, False);
    }
    ~Window() { XDestroyWindow(display, id); }
    // 0xRRGGBB per pixel, rows top first.
    std::vector<std::uint32_t> pixels() const {
        std::vector<std::uint32_t> out;
        XImage* shown = XGetImage(display, id, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
        if (!shown) return out;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) out.push_back(static_cast<std::uint32_t>(XGetPixel(shown, x, y) & 0xffffff));
        XDestroyImage(shown);
        return out;
    }
    Display* display;
    ::Window id = 0;
};

void fill(CpuPresentTarget::Buffer buffer, std::uint32_t color) {
    for (int y = 0; y < kHeight; ++y)
        std::fill_n(buffer.pixels.begin() + y * buffer.stride, kWidth, color);
}

TEST(ShmWindowTarget, PresentsOnlyTheGivenRectanglesAndWaitsForTheServer) {
    test::PrivateXServer server("320x240x24");
    ASSERT_NE(server.display(), nullptr);
    Window window(server.display());
    ShmWindowTarget target(server.display(), window.id);
    ASSERT_TRUE(target.sharedMemory());
    EXPECT_EQ(target.width(), kWidth);
    EXPECT_EQ(target.height(), kHeight);
    ASSERT_EQ(target.bufferCount(), 2);

    // The first buffer, all red, presented whole.
    const int first = target.acquire();
    fill(target.buffer(first), 0xffff0000u);
    target.present(first, {});
    // The second buffer is all blue, but only two rectangles of it (one reaching past the
    // window, clipped) are presented.
    const int second = target.acquire();
    EXPECT_NE(second, first);
    fill(target.buffer(second), 0xff0000ffu);
    target.present(second, {{4, 6, 14, 10}, {60, 40, 80, 60}});
    EXPECT_EQ(target.rectanglesPut(), 3u);
    EXPECT_EQ(target.pixelsPut(), kWidth * kHeight + 10 * 4 + 4 * 8);

    // The first buffer comes back once the server has read it, and the second only after it
    // too: both presents have reached the window by then.
    EXPECT_EQ(target.acquire(), first);
    EXPECT_EQ(target.acquire(), second);
    EXPECT_EQ(target.completionsMissed(), 0u);

    const auto shown = window.pixels();
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(kWidth * kHeight));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const bool blue = (x >= 4 && x < 14 && y >= 6 && y < 10) || (x >= 60 && y >= 40);
            ASSERT_EQ(shown[static_cast<std::size_t>(y * kWidth + x)], blue ? 0x0000ffu : 0xff0000u) << x << "," << y;
        }
    EXPECT_EQ(target.presents(), 2u);
}

}  // namespace
}  // namespace zorvik::desktop
