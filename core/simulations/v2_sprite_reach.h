#pragma once

// Where a sprite drawn through an affine map can show. A swimmer's sprite is a soft shape in a
// clear box; turned and scaled into its patch, most pixels near the box sample only clear
// texels. Its reach (bands of rows, each with the columns its texels that are not 0 lie within)
// bounds, for one row of the target, the pixels whose samples can take one of those texels: the
// rest of the row is transparent without sampling it.

#include <array>
#include <span>
#include <vector>

#include "core/simulations/v2_sprites_cpu.h"

namespace zorvik::V2SpriteReach {

// Sprite rows y0 … y1 whose texels that are not 0 lie in columns x0 … x1 (all inclusive).
struct Band {
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};

// The sprite's bands of `rows` rows each that hold a texel that is not 0; none for a clear sprite.
std::vector<Band> bands(const V2CpuSprites::Sprite& sprite, int rows = 4);

// Columns first ..< end of a target row.
struct Span {
    int first = 0, end = 0;
    bool empty() const { return first >= end; }
};

// The map of a target point (x, y) to the sprite's texel (u, v): u = row0 · (x, y, 1),
// v = row1 · (x, y, 1).
using MapRow = std::array<float, 4>;

// Of `count` target pixels centred at (x + i, y), i = 0 ..< count, the ones that may read a
// texel of a band: a bilinear sample (taps at floor(u − ½) and the next texel across and down)
// taken anywhere within `radius` pixels of the pixel's centre. Every pixel outside the span
// reads only texels outside the bands. Empty when no pixel may.
Span reached(std::span<const Band> bands, const MapRow& row0, const MapRow& row1, double x, double y, double radius,
             int count);

}  // namespace zorvik::V2SpriteReach
