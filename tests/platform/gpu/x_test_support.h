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

extern char** environ;

namespace zorvik::gpu::testing {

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
