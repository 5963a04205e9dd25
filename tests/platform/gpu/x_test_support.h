#pragma once

// X11 helpers of the tests that present into windows: a private Xvfb and a window of the
// device's visual.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/gpu/device.h"
#include "tests/helpers/x_server.h"

extern char** environ;

namespace zorvik::gpu::testing {

// The private Xvfb lives in tests/helpers, shared with the desktop and application tests.
using zorvik::test::PrivateXServer;

// An X window of the device's visual, torn down with the test.
class TestWindow {
public:
    TestWindow(Display* display, const Device& device, int width, int height) : display_(display) {
        XVisualInfo templateInfo{};
        templateInfo.visualid = device.windowVisualID();
        int count = 0;
        visual_ = XGetVisualInfo(display, VisualIDMask, &templateInfo, &count);
        if (!visual_) return;
        const Window root = DefaultRootWindow(display);
        XSetWindowAttributes attributes{};
        colormap_ = attributes.colormap = XCreateColormap(display, root, visual_->visual, AllocNone);
        window_ = XCreateWindow(display, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                                visual_->depth, InputOutput, visual_->visual, CWColormap, &attributes);
        XMapWindow(display, window_);
        XSync(display, False);
    }
    ~TestWindow() {
        if (window_) XDestroyWindow(display_, window_);
        if (colormap_) XFreeColormap(display_, colormap_);
        if (visual_) XFree(visual_);
    }
    Window window() const { return window_; }
    // The window's pixels as 0xRRGGBB, row by row.
    std::vector<unsigned long> pixels(int width, int height) const {
        std::vector<unsigned long> out;
        XImage* shown = XGetImage(display_, window_, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                  AllPlanes, ZPixmap);
        if (!shown) return out;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) out.push_back(XGetPixel(shown, x, y) & 0xffffff);
        XDestroyImage(shown);
        return out;
    }

private:
    Display* display_;
    XVisualInfo* visual_ = nullptr;
    Colormap colormap_ = 0;
    Window window_ = 0;
};

}  // namespace zorvik::gpu::testing
