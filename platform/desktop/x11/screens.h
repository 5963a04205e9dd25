#pragma once

// The displays of an X server as the application sees them: the active XRandR 1.5 monitors,
// each with its frame, backing scale (Xft.dpi / 96, else 1), refresh rate (of the first output's
// CRTC mode), a stable key (the EDID UUID of the first output, else the monitor name) and a name
// (the EDID product name, else the monitor name). Takes an Xlib `Display*` as void* so that
// callers need not include Xlib.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "platform/desktop/screen.h"

namespace zorvik::desktop {

// The active monitors in the server's order (one of no size left out); empty when RandR 1.5 is
// missing or none is active.
std::vector<Screen> activeScreens(void* x11Display);

// Xft.dpi / 96 from the server's resource database, within reason (render_bound.h); 1 when it is
// absent or not a positive number.
double backingScaleOf(void* x11Display);

}  // namespace zorvik::desktop
