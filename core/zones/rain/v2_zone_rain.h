#pragma once

// A rain zone: one pane of a rain glass, whose frames the bead pass draws.

#include <cstdint>
#include <memory>
#include <string>

#include "base/geometry.h"
#include "core/zones/v2_zone.h"
#include "core/zones/v2_zone_inputs.h"

namespace zorvik {

class V2RainGlass;

struct V2RainZone {
    // What a rain zone is made from: one pane of a glass; geometry in view points.
    struct Request {
        const V2RainGlass* glass = nullptr;
        std::int64_t pane = 0;
        std::string themeId;
        V2ZoneCaches* resources = nullptr;
        Rect artwork;
        double density = 1;  // view points per dp
        double scale = 1;
        Rect bounds;         // the tree's root bounds, to which the pane is clipped
    };
    // The zone whose frames draw the pane's beads. Null when the pane has no beads or lies
    // outside the bounds. Throws std::out_of_range for a pane the glass does not have, and the
    // errors of the surface pool and the bead pass (MotionError exportFailed, the GPU's errors).
    static std::shared_ptr<V2Zone> make(const Request& request);
    // The key under which equal panes share their pass and pool.
    static std::string key(const Request& request, const Rect& pixelRect);
};

}  // namespace zorvik
