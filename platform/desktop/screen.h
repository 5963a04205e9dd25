#pragma once

// A display as the application sees it, whichever desktop layer reports it: its frame, backing
// scale, refresh rate, a stable key and a name; and the notice that the displays changed.

#include <string>

#include "base/geometry.h"

namespace zorvik::desktop {

struct Screen {
    std::string monitorName;         // the output's name, e.g. "DP-1" or "LEFT"
    Rect pixelFrame;                 // where the display lies on the desktop, in pixels
    Rect frame;                      // the same in points (pixels / backingScaleFactor)
    double backingScaleFactor = 1;   // pixels per point
    double refreshRate = 60;         // of the display's current mode; 60 when it reports none
    std::string displayKey;          // stable across restarts and replugging (see the layers)
    std::string localizedName;       // the panel's product name, else the output's name
    bool stretchable = false;        // its desktop layer can stretch a smaller frame over it
    bool operator==(const Screen&) const = default;
};

// Posted on the default notification centre once per burst of display changes (a display added,
// removed or moved, a mode, a scale or a property such as the EDID). A notice does not promise
// that anything the application sees changed; compare the screens to find out.
inline constexpr const char* screenParametersChangedNotification = "Zorvik.screenParametersChanged";

}  // namespace zorvik::desktop
