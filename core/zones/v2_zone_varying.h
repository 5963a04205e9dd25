#pragma once

// Where a water-type zone's frames can differ from one another. Where its mask is 0 a water
// zone shows the background's texel under the pixel as it is, and so does a warp (sway, drift,
// breath), which moves nothing there, on either backend; only the zone's rings add light there.
// So every frame agrees with every other outside the box of the mask's texels that are not 0
// and of the rings' largest reach. The layer tree tells the zone's layer (its varying contents
// rectangle), and a new frame repaints only that box: the sea's rows below its water, which
// reach down to the meadow, no longer go to the screen twenty times a second.

#include <optional>

#include "base/geometry.h"

namespace zorvik {

class V2Zone;

namespace V2ZoneVarying {

// A field over a painting is transparent wherever its mask is 0, on every frame: its box is the
// mask's (the field kind finds it).
//
// The box in zone pixels (row 0 the zone's top row), within the zone; nothing when the frames
// may differ anywhere: a zone of another kind, one without its mask, a sway whose turns are
// integrated per frame, rings whose geometry is not finite, or a field that is opaque, finished
// directly or by its style's own finish.
// The zone's kind tells (V2ZoneKind::varyingRect).
std::optional<PixelRect> rect(const V2Zone& zone);

// A water-type zone's box is its surface's (V2WaterSurface::varyingRect).

}  // namespace V2ZoneVarying

}  // namespace zorvik
