// A desktop window's MIT-SHM images under a private Xvfb: what is drawn into an image reaches the
// window, only the presented rectangles travel, and the images go round as their completion
// events arrive. A server that offers MIT-SHM but cannot attach our segments still gets every
// frame.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/desktop/x11/shm_window_target.h"
#include "tests/helpers/x_server.h"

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

void fill(PresentTarget::Buffer buffer, std::uint32_t color) {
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
    // One image: the server holds the window's own copy.
    ASSERT_EQ(target.bufferCount(), 1);

    // The image, all red, presented whole.
    const int image = target.acquire();
    fill(target.buffer(image), 0xffff0000u);
    target.present(image, {});
    // It comes back once the server has read it, then all blue, but only two rectangles of it
    // (one reaching past the window, clipped) are presented.
    EXPECT_EQ(target.acquire(), image);
    fill(target.buffer(image), 0xff0000ffu);
    target.present(image, {{4, 6, 14, 10}, {60, 40, 80, 60}});
    EXPECT_EQ(target.rectanglesPut(), 3u);
    EXPECT_EQ(target.pixelsPut(), kWidth * kHeight + 10 * 4 + 4 * 8);

    // Handed out again only after the server read the second present too: both have reached the
    // window by then.
    EXPECT_EQ(target.acquire(), image);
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

// 0xRRGGBB per pixel of a frame of one colour, with a rectangle of another.
std::vector<std::uint32_t> expectedFrame(std::uint32_t color, PixelRect rectangle = {}, std::uint32_t inside = 0) {
    std::vector<std::uint32_t> frame(static_cast<std::size_t>(kWidth * kHeight), color);
    for (int y = rectangle.y0; y < rectangle.y1; ++y)
        for (int x = rectangle.x0; x < rectangle.x1; ++x) frame[static_cast<std::size_t>(y * kWidth + x)] = inside;
    return frame;
}

// What the window shows once it shows `expected`, or after two seconds: without completion events
// nothing says when the server has handled a put sent on the target's own connection.
std::vector<std::uint32_t> shownOnce(const Window& window, const std::vector<std::uint32_t>& expected) {
    auto shown = window.pixels();
    for (int i = 0; i < 100 && shown != expected; ++i) {
        usleep(20000);
        shown = window.pixels();
    }
    return shown;
}

// The command that starts a program in an IPC namespace of its own, as a server in another
// container is: it sees none of our shared memory segments.
std::vector<std::string> otherIpcNamespace() {
    if (geteuid() == 0) return {"unshare", "--ipc"};
    return {"unshare", "--user", "--map-root-user", "--ipc"};
}

TEST(ShmWindowTarget, AServerThatCannotAttachTheSegmentsStillGetsEveryFrameAndTheLogSaysWhyOnce) {
    test::PrivateXServer server("320x240x24", false, otherIpcNamespace());
    if (!server.display()) GTEST_SKIP() << "no X server could be started in an IPC namespace of its own";
    int major = 0, minor = 0;
    Bool pixmaps = False;
    ASSERT_TRUE(XShmQueryVersion(server.display(), &major, &minor, &pixmaps)) << "the server offers MIT-SHM";
    Window window(server.display());

    testing::internal::CaptureStderr();
    std::string log;
    {
        // Another display's window, or the next theme's: the reason is not repeated.
        ShmWindowTarget earlier(server.display(), window.id);
        EXPECT_FALSE(earlier.sharedMemory());
    }
    ShmWindowTarget target(server.display(), window.id);
    log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(target.sharedMemory());
    ASSERT_EQ(target.bufferCount(), 1);
    const std::string said = "zorvik: no shared memory with the X server";
    ASSERT_NE(log.find(said), std::string::npos) << log;
    EXPECT_EQ(log.find(said, log.find(said) + 1), std::string::npos) << log;
    EXPECT_NE(log.find("BadAccess"), std::string::npos) << log;

    // Three frames, each shown as it is presented: whole red, a blue rectangle, whole green.
    const PixelRect rectangle{4, 6, 14, 10};
    const int first = target.acquire();
    fill(target.buffer(first), 0xffff0000u);
    target.present(first, {});
    const auto red = expectedFrame(0xff0000u);
    EXPECT_EQ(shownOnce(window, red), red);

    const int second = target.acquire();
    EXPECT_EQ(second, first);
    fill(target.buffer(second), 0xff0000ffu);
    target.present(second, {rectangle});
    const auto blueRectangle = expectedFrame(0xff0000u, rectangle, 0x0000ffu);
    EXPECT_EQ(shownOnce(window, blueRectangle), blueRectangle);

    EXPECT_EQ(target.acquire(), first);
    fill(target.buffer(first), 0xff00ff00u);
    target.present(first, {});
    const auto green = expectedFrame(0x00ff00u);
    EXPECT_EQ(shownOnce(window, green), green);
    EXPECT_EQ(target.presents(), 3u);
    EXPECT_EQ(target.completionsMissed(), 0u);
}

}  // namespace
}  // namespace zorvik::desktop
