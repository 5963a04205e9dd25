// Presenting into a real X11 window on a private Xvfb server: the texture's top row must show
// at the top of the window, and the swap interval and size queries must work.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/gpu/gpu_error.h"
#include "platform/gpu/window_surface.h"
#include "tests/platform/gpu/gpu_test_support.h"

extern char** environ;

namespace zorvik::gpu {
namespace {

// An Xvfb on a display number it picks itself (-displayfd), stopped with the test.
class PrivateXServer {
public:
    PrivateXServer() {
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "320x240x24", "-nolisten", "tcp",
                              nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string number;
        pollfd readable{fds[0], POLLIN, 0};
        while (pid_ > 0 && poll(&readable, 1, 10000) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (!number.empty()) display_ = XOpenDisplay((":" + number).c_str());
    }
    ~PrivateXServer() {
        if (display_) XCloseDisplay(display_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Display* display() const { return display_; }

private:
    pid_t pid_ = -1;
    Display* display_ = nullptr;
};

TEST(GpuWindowSurface, PresentsUprightIntoAnX11Window) {
    PrivateXServer server;
    if (!server.display()) GTEST_SKIP() << "no X server could be started (Xvfb missing or failing)";
    Display* display = server.display();

    auto device = Device::create({display});
    ASSERT_TRUE(device->presentsToWindows());
    const unsigned long visualID = device->windowVisualID();
    ASSERT_NE(visualID, 0u);
    XVisualInfo templateInfo{};
    templateInfo.visualid = visualID;
    int count = 0;
    XVisualInfo* visual = XGetVisualInfo(display, VisualIDMask, &templateInfo, &count);
    ASSERT_NE(visual, nullptr);
    const int w = 40, h = 30;
    const Window root = DefaultRootWindow(display);
    XSetWindowAttributes attributes{};
    attributes.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
    const Window window = XCreateWindow(display, root, 0, 0, w, h, 0, visual->depth, InputOutput, visual->visual,
                                        CWColormap, &attributes);
    XMapWindow(display, window);
    XSync(display, False);

    {
        auto surface = device->makeWindowSurface(window);
        EXPECT_EQ(surface->window(), window);
        EXPECT_EQ(surface->width(), w);
        EXPECT_EQ(surface->height(), h);
        surface->setSwapInterval(0);

        // A frame whose top-left quarter is red and the rest blue.
        TextureDescriptor descriptor;
        descriptor.width = w;
        descriptor.height = h;
        descriptor.usage = TextureUsage::shaderRead | TextureUsage::renderTarget;
        auto frame = device->makeTexture(descriptor);
        std::vector<std::uint8_t> bgra(static_cast<std::size_t>(w * h * 4));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint8_t* p = &bgra[static_cast<std::size_t>((y * w + x) * 4)];
                const bool marker = x < w / 2 && y < h / 2;
                p[0] = marker ? 0 : 255;
                p[1] = 0;
                p[2] = marker ? 255 : 0;
                p[3] = 255;
            }
        frame->replace(bgra.data(), static_cast<std::size_t>(w * 4));
        auto commands = device->makeCommandBuffer();
        commands->presentTexture(surface, frame);
        commands->commit();
        commands->waitUntilCompleted();
        EXPECT_EQ(commands->status(), CommandBufferStatus::completed) << commands->errorMessage();

        XImage* shown = XGetImage(display, window, 0, 0, w, h, AllPlanes, ZPixmap);
        ASSERT_NE(shown, nullptr);
        auto red = [&](int x, int y) { return (XGetPixel(shown, x, y) >> 16) & 0xff; };
        auto blue = [&](int x, int y) { return XGetPixel(shown, x, y) & 0xff; };
        EXPECT_EQ(red(2, 2), 255u) << "the top-left of the window shows the top-left of the frame";
        EXPECT_EQ(blue(2, 2), 0u);
        EXPECT_EQ(red(w - 3, h - 3), 0u);
        EXPECT_EQ(blue(w - 3, h - 3), 255u);
        EXPECT_EQ(red(2, h - 3), 0u) << "the bottom-left is not the marker";
        XDestroyImage(shown);
        device->waitUntilIdle();
    }
    device.reset();
    XDestroyWindow(display, window);
    XFreeColormap(display, attributes.colormap);
    XFree(visual);
}

TEST(GpuWindowSurface, HeadlessDeviceRefusesWindows) {
    auto device = Device::create();
    EXPECT_FALSE(device->presentsToWindows());
    EXPECT_THROW(device->makeWindowSurface(42), GpuError);
}

}  // namespace
}  // namespace zorvik::gpu
