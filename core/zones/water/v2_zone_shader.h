#pragma once

// The zone shader: the GLSL of the water pass ("waterVertex" with "waterFragment", or for the
// other warps "swayFragment", "driftFragment", "breathFragment"; each with a "…RingsFragment"
// twin that also draws the rings, for the frames that have any; "waterHalfFragment" and
// "waterHalfRingsFragment" read the displacement "waterDisplacementFragment" drew at half
// resolution into texture 6) and of the mask a water-type
// zone renders once at construction ("maskFragment"), and the underwater swimmer's patch
// ("swimmerFragment", drawn by V2SwimmerPass).
//
// Bindings: uniform blocks 0 timing (row 0: time folded by the zone's period, sway angle or
// drift offsets, light gain; row 1: time folded by the scene's loop), 1 constants, 5 rings,
// 6 ring cells; storage buffers 2 elements, 3 polygon, 4 foam, 6 foam tiles, 7 foam index,
// 8 element tiles, 9 element index; textures 0
// background (pixel reads, linear, clamped), 1 flow (linear, repeat), 2 mask (linear, transparent
// outside), 5 sway turns (nearest), 6 half-resolution displacement (linear, clamped); uniform
// block 7 the sway's terms; the swimmer binds its seven rows at uniform block 0, the plate at
// texture 0 and its body and fin sprites at 3 and 4.

#include <string>

#include "core/zones/v2_zone_kind.h"

namespace zorvik::V2ZoneShader {

extern const char* const source;

// The source for a zone's pipelines: for a water zone without the code of bands and ripples
// (`elements` false) or of foam when it has none; for a sway only its turn by the table (with
// a mask image) or by the mask; `source` itself for the other modes.
// `water` says the zone is a water surface (a mode without a kind is drawn as water, from the
// whole source).
std::string sourceFor(V2Warp warp, bool water, bool elements, bool foam, bool maskImage);

// The fragment entry point that draws a zone of the mode: each warp has its own, with the
// rings' light or without (a frame without rings, which skips their cost); a water zone's
// reads its displacement from the half-resolution field when `halfDisplacement` is set.
const char* fragmentFunction(V2Warp warp, bool rings, bool halfDisplacement = false);

// Rings a frame carries at most (three rows each after the count row).
inline constexpr int maxRings = 84;
// The zone is cut into ringGrid × ringGrid cells; each frame says per cell which rings can
// reach it (a 96-bit set in a uvec4), so a pixel visits only those. The source's RING_GRID.
inline constexpr int ringGrid = 16;

}  // namespace zorvik::V2ZoneShader
