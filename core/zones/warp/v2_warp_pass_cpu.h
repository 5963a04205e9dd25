#pragma once

// The CPU passes of the sway, drift and breath zones: the zone's background displaced by the
// zone's warp where its mask is above 0, and the water rings added where it is 0, as the GL pass
// draws them. Made from the zone's own textures (read back once, shared) and its sway table.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/zones/v2_pass_cpu.h"

namespace zorvik {

// The pass of a sway, drift or breath zone (V2Warp); null for another kind or a zone without its
// background or mask texture (it then keeps its GL pass). The pass reads the zone's motion and
// rings each frame and must not outlive the zone.
std::unique_ptr<V2CpuPass> makeV2WarpCpuPass(const V2Zone& zone);

}  // namespace zorvik
