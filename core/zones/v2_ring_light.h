#pragma once

// The water rings' light on the CPU, as the zone shader's ringLight adds it: per ring the
// fraction of 4 × 4 sub-samples within half the stroke of its ellipse, times its colour and
// opacity, added to the pixel.

#include <cstdint>
#include <vector>

#include "core/base/geometry.h"

namespace zorvik::V2RingLight {

// Distance from p to the ellipse of semi-axes a, b about the origin.
double ellipseDistance(double px, double py, double a, double b);
// The opaque BGRA8 pixel with the light of the visible rings (rows of V2Zone::WaterFrame) at
// the display point `absolute` added, each channel clamped to 255.
std::uint32_t added(std::uint32_t pixel, const std::vector<float>& rings, Point absolute);

}  // namespace zorvik::V2RingLight
