#pragma once

// The displays of an X server as the application sees them: the active XRandR 1.5 monitors,
// each with its frame, backing scale, refresh rate, a stable key and a name. Takes an Xlib
// `Display*` as void* so that callers need not include Xlib.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/geometry.h"

namespace zorvik::desktop {

struct Screen {
    std::string monitorName;         // the XRandR monitor's name, e.g. "DP-1" or "LEFT"
    Rect pixelFrame;                 // where the monitor lies on the root window, in pixels
    Rect frame;                      // the same in points (pixels / backingScaleFactor)
    double backingScaleFactor = 1;   // Xft.dpi / 96, else 1
    double refreshRate = 60;         // of the first output's CRTC mode; 60 when it reports none
    std::string displayKey;          // EDID UUID of the first output, else the monitor name
    std::string localizedName;       // the EDID product name, else the monitor name
    bool operator==(const Screen&) const = default;
};

// Posted on the default notification centre once per burst of display changes (a monitor added,
// removed or moved, a mode, an output or one of its properties such as the EDID). A notice does
// not promise that anything the application sees changed; compare the screens to find out.
inline constexpr const char* screenParametersChangedNotification = "Zorvik.screenParametersChanged";

// The active monitors in the server's order; empty when RandR 1.5 is missing or none is active.
std::vector<Screen> activeScreens(void* x11Display);

// Xft.dpi / 96 from the server's resource database; 1 when it is absent or not a positive number.
double backingScaleOf(void* x11Display);

}  // namespace zorvik::desktop
