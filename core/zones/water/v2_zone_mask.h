#pragma once

// A water-type zone's mask computed on the CPU: what the zone shader's zoneMask gives at every
// pixel centre of the zone (its polygon, rectangle or ellipse with their feathers), as the GL
// backend renders it once into an R32F texture at construction. The CPU backend's zones are
// built without a GL device and take this instead.

#include <array>
#include <vector>

#include "base/geometry.h"

namespace zorvik::V2ZoneMask {

// Row y of the values below (width of them) into out: a mask made a row at a time holds no
// full plane of them.
void row(const std::array<float, 48>& constants, const std::vector<float>& polygon, int width, int y, float* out);

// The zone's constant block (48 floats, twelve rows of four) and its polygon (x, y pairs,
// backing pixels); values row by row, row 0 the top row, width × height of them.
std::vector<float> values(const std::array<float, 48>& constants, const std::vector<float>& polygon, int width,
                          int height);

}  // namespace zorvik::V2ZoneMask
