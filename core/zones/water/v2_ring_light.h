#pragma once

// The water rings' light on the CPU, as the zone shader's ringLight adds it: per ring the
// fraction of 4 × 4 sub-samples within half the stroke of its ellipse, times its colour and
// opacity, added to the pixel. The geometry is one template for both CPU passes: the warps add
// the light per pixel in doubles, the water per row in floats like its shader.

#include <cstdint>
#include <vector>

#include "base/geometry.h"

namespace zorvik::V2RingLight {

// Distance from p to the ellipse of semi-axes a, b about the origin (T is float or double).
template <class T>
T ellipseDistance(T px, T py, T a, T b);

// Whether a pixel centre at (dx, dy) from the centre of a ring of semi-axes a, b and half
// stroke e may get its light: false far inside or outside the ellipse, where no sub-sample is
// near its stroke.
template <class T>
bool near(T dx, T dy, T a, T b, T e);

// How many of the 16 sub-samples of the pixel centred at (dx, dy) from the ring's centre lie
// within e of its ellipse.
template <class T>
T covered(T dx, T dy, T a, T b, T e);

// The opaque BGRA8 pixel with the light of the visible rings (rows of V2Zone::WaterFrame) at
// the display point `absolute` added, each channel clamped to 255.
std::uint32_t added(std::uint32_t pixel, const std::vector<float>& rings, Point absolute);

}  // namespace zorvik::V2RingLight
