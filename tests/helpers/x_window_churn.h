#pragma once

// Another client on an X server whose windows come and go: override-redirect top-levels of one
// title and rectangle, made, mapped (half at the top of the stack, half at the bottom), kept up to
// 10 ms (about as long as another client takes to list the windows and ask about them) and
// destroyed, over and over on a thread of its own until it is stopped. Whoever lists the windows
// meanwhile keeps meeting ids that are gone by its next question.

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>

namespace zorvik::test {

class XWindowChurn {
public:
    XWindowChurn(const std::string& displayName, const std::string& title, int x, int y, unsigned width,
                 unsigned height)
        : display_(XOpenDisplay(displayName.c_str())) {
        if (!display_) return;
        thread_ = std::thread([this, title, x, y, width, height] {
            XSetWindowAttributes attributes{};
            attributes.override_redirect = True;
            std::minstd_rand random(7);
            while (!stop_) {
                Window windows[4];
                for (int i = 0; i < 4; ++i) {
                    windows[i] =
                        XCreateWindow(display_, DefaultRootWindow(display_), x, y, width, height, 0, CopyFromParent,
                                      InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
                    XStoreName(display_, windows[i], title.c_str());
                    XMapRaised(display_, windows[i]);
                    if (i % 2) XLowerWindow(display_, windows[i]);
                }
                XSync(display_, False);
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 10000));
                for (const Window window : windows) XDestroyWindow(display_, window);
                XSync(display_, False);
                made_ += 4;
            }
        });
    }
    ~XWindowChurn() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (display_) XCloseDisplay(display_);
    }
    XWindowChurn(const XWindowChurn&) = delete;
    XWindowChurn& operator=(const XWindowChurn&) = delete;

    bool running() const { return display_ != nullptr; }
    // How many windows came and went so far.
    int made() const { return made_; }

private:
    Display* display_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> made_{0};
};

}  // namespace zorvik::test
