#pragma once

// The SIMD kernel a sway's turn table (V2SwayTable) is integrated with, compiled once per SIMD
// target. Results are the same bytes on every target: float arithmetic without fused
// multiply-adds.

#include <cstdint>

namespace zorvik::V2SwayTurnKernels {

// The sway's integration for one row of a table: each pixel's turn at each angle, through
// sixteen midpoint steps of the rotation field scaled by the mask (sampled linearly, zero
// outside), as a fraction of `range` in Q15. The mask is padded: a border of one zero texel.
struct TurnRow {
    const float* paddedMask = nullptr;  // (width + 2) × (height + 2), the zone's mask inside
    int width = 0;
    int height = 0;
    int y = 0;                 // the row of zone pixels
    float pivotX = 0, pivotY = 0;  // the pivot relative to the zone's top-left
    const double* angles = nullptr;
    int angleCount = 0;
    double range = 0;
    std::int16_t* const* out = nullptr;  // one row of `width` per angle
};
void turnRow(const TurnRow& row);

}  // namespace zorvik::V2SwayTurnKernels
