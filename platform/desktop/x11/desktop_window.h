#pragma once

// A window at the desktop level of an X11 display: it covers one monitor, sits below every other
// window on every workspace, never takes focus or input (an empty input shape lets clicks reach
// what lies beneath), stays out of task bars and pagers and shows black until something is
// presented into it. The window manager learns all this through EWMH hints; without a window
// manager the window is simply kept at the bottom of the stack.

#include <string>

#include "base/geometry.h"
#include "platform/graphics/image.h"

namespace zorvik::desktop {

class DesktopWindow {
public:
    // Creates and maps the window at `pixelFrame` with the given X visual (the GPU device's, so
    // a window surface can present into it; 0 takes the default visual). With a still (window
    // pixels, top-left at the window's), the window shows it from the moment it is mapped, and
    // whenever it is exposed until something presented covers it again. Throws
    // std::runtime_error when the window cannot be made. `instanceName` is the first half of its
    // WM_CLASS, by which tools and tests tell the playing windows from others. A still drawn
    // smaller than the window (a display larger than Zorvik draws) is stretched over it when
    // `stretchStill` says so, else shown at the top left with black around it.
    DesktopWindow(void* x11Display, unsigned long visualID, const Rect& pixelFrame, const std::string& title,
                  const Image* still = nullptr, const std::string& instanceName = "zorvik-desktop",
                  bool stretchStill = false);
    ~DesktopWindow();  // destroys the window
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    unsigned long window() const { return window_; }
    const Rect& pixelFrame() const { return pixelFrame_; }
    const std::string& title() const { return title_; }
    // The stacking level the window asks for: the desktop level, below every normal window.
    static constexpr int desktopLevel = -1;
    int level() const { return desktopLevel; }
    // Whether clicks pass through, read back from the server: the input shape is empty.
    bool ignoresMouseEvents() const;
    // Whether the server shows it now: mapped, by the window manager too when there is one.
    bool isViewable() const;
    // Puts the window back at the bottom of the stack (it never rises above other windows).
    void lower();

private:
    void setBackground(const Image& still, void* visual, int depth, bool stretch);

    void* display_;
    unsigned long window_ = 0;
    unsigned long colormap_ = 0;
    Rect pixelFrame_;
    std::string title_;
};

}  // namespace zorvik::desktop
