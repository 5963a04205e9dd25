// The sprite kernels, once per SIMD target: this file is included again by Highway for each
// target it compiles.

#include "base/pixels/simd_compile.h"

#undef HWY_TARGET_INCLUDE
// foreach_target.h includes the file named here again once per enabled target, so it must name
// this very file.
#define HWY_TARGET_INCLUDE "core/simulations/v2_sprites_cpu.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "base/pixels/pixel_kernels-inl.h"

#include <algorithm>
#include <cmath>

#include "core/simulations/v2_sprites_cpu.h"

#include "core/simulations/v2_sprites_cpu-inl.h"

HWY_BEFORE_NAMESPACE();
namespace zorvik::V2CpuSprites::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// One block of pixels from column x on: the sprite's samples over `at`.
HWY_INLINE void stampBlock(const Sprite& sprite, const Map& map, VF u0, VF v0, int x, int weight, std::uint32_t* at) {
    const DF df;
    const DI di;
    const DU du;
    // Pixel centres x + i + 0.5 of the block's lanes; u and v are then a separate multiply and add
    // rather than a fused one, so every target rounds them alike.
    const VF xc = hn::Add(hn::ConvertTo(df, hn::Iota(di, x)), hn::Set(df, 0.5f));
    const VF u = hn::Add(hn::Mul(xc, hn::Set(df, map.du)), u0), v = hn::Add(hn::Mul(xc, hn::Set(df, map.dv)), v0);
    // The window test is inclusive at both ends; lanes outside it get a zero sample, as sample
    // also gives for texels off the sprite.
    const auto keep = hn::And(hn::And(hn::Ge(u, hn::Set(df, map.uMin)), hn::Le(u, hn::Set(df, map.uMax))),
                              hn::And(hn::Ge(v, hn::Set(df, map.vMin)), hn::Le(v, hn::Set(df, map.vMax))));
    const VU src = hn::BitCast(du, sample(sprite, u, v, keep));
    // Loads and stores a whole vector at `at`, so the caller must give it as many writable pixels
    // as there are lanes; Stamp's tail buffer exists for that.
    hn::StoreU(pixels::HWY_NAMESPACE::Over(du, weighted(src, weight), hn::LoadU(du, at)), du, at);
}

// An unscaled, unturned padded sprite: every pixel of a row samples the same two sprite rows
// with the same weights, at consecutive texels, so plain loads replace the gathers.
void stampUnscaled(const Sprite& sprite, const Map& map, std::uint32_t* pixels, std::ptrdiff_t stride, int x0, int y0,
                   int x1, int y1, int weight) {
    const DF df;
    const DI di;
    const DU du;
    const int n = static_cast<int>(hn::Lanes(df));
    // Texel position − 0.5 of column x is x + u0: its 8-bit fraction is the same for every column.
    const auto fixed = [](float f) { return static_cast<int>(std::floor(std::clamp(f, -1e6f, 1e6f) * 256.0f)); };
    // Example: u0 = 2.25 gives a = 576, offset 2 and fraction 64, so column x blends texels x + 2
    // and x + 3 with 64/256 on the second; u0 = −0.75 gives a = −192, offset −1, fraction 64.
    const int a = fixed(map.u0), offset = a >> 8;
    const VU fx = hn::Set(du, static_cast<std::uint32_t>(a & 255));
    // Columns whose two texels lie within −1 … width: the others read nothing.
    x0 = std::max(x0, -1 - offset);
    x1 = std::min(x1, sprite.width - offset);
    if (x0 >= x1) return;
    const VF uMin = hn::Set(df, map.uMin), uMax = hn::Set(df, map.uMax);
    for (int y = y0; y < y1; ++y) {
        const float centre = static_cast<float>(y) + 0.5f;
        const float v = centre + map.v0;
        // Written negated so that a NaN v also skips the row.
        if (!(v >= map.vMin && v <= map.vMax)) continue;
        const int b = fixed(v - 0.5f), j = b >> 8;
        // j = −1 takes the zero row above as its top row and j = height − 1 the zero row below as
        // its bottom; any other j would read outside the padding.
        if (j < -1 || j >= sprite.height) continue;
        const VU fy = hn::Set(du, static_cast<std::uint32_t>(b & 255));
        const std::uint32_t* top = sprite.texels + j * sprite.stride + offset;
        const std::uint32_t* bottom = top + sprite.stride;
        std::uint32_t* row = pixels + y * stride;
        // HWY_ATTR lets the lambda use the target's instructions; only u is tested here because v
        // was tested once for the whole row.
        const auto block = [&](int x, std::uint32_t* at) HWY_ATTR {
            const VF u = hn::Add(hn::Add(hn::ConvertTo(df, hn::Iota(di, x)), hn::Set(df, 0.5f)), hn::Set(df, map.u0));
            const auto keep = hn::RebindMask(du, hn::And(hn::Ge(u, uMin), hn::Le(u, uMax)));
            const VU src = filter(hn::LoadU(du, top + x), hn::LoadU(du, top + x + 1), hn::LoadU(du, bottom + x),
                                  hn::LoadU(du, bottom + x + 1), fx, fy);
            hn::StoreU(pixels::HWY_NAMESPACE::Over(du, weighted(hn::IfThenElseZero(keep, src), weight), hn::LoadU(du, at)),
                       du, at);
        };
        int x = x0;
        for (; x + n <= x1; x += n) block(x, row + x);
        if (x < x1) {
            // Eight entries hold one block, since DF is capped at eight lanes; copying in and out
            // limits the writes to the rest columns.
            HWY_ALIGN std::uint32_t tail[8] = {};
            const int rest = x1 - x;
            for (int k = 0; k < rest; ++k) tail[k] = row[x + k];
            block(x, tail);
            for (int k = 0; k < rest; ++k) row[x + k] = tail[k];
        }
    }
}

// An axis-aligned, stretched padded sprite: a row's pixels read two sprite rows only, and a
// block of pixels (stretched at most 1.9 times) no more than two vectors of consecutive texels
// of each, so table lookups in registers replace the gathers.
void stampAligned(const Sprite& sprite, const Map& map, std::uint32_t* pixels, std::ptrdiff_t stride, int x0, int y0,
                  int x1, int y1, int weight) {
    const DF df;
    const DI di;
    const DU du;
    const int n = static_cast<int>(hn::Lanes(df));
    const VF uMin = hn::Set(df, map.uMin), uMax = hn::Set(df, map.uMax), dx = hn::Set(df, map.du);
    const VF scale = hn::Set(df, 256.0f), half = hn::Set(df, 0.5f);
    // Clamp bounds for a lane's first texel; top2 caps a lane's index so that its next texel,
    // index + 1, stays among the 2n loaded.
    const VI first = hn::Set(di, -1), last = hn::Set(di, sprite.width - 1), lanes = hn::Set(di, n);
    const VI top2 = hn::Set(di, 2 * n - 2);
    // The lanes' texels from two vectors of consecutive texels, index 0 … 2n − 1.
    const auto lookup = [&](VU low, VU high, VI index) HWY_ATTR {
        const auto inLow = hn::Lt(index, lanes);
        const VI within = hn::IfThenElse(inLow, index, hn::Sub(index, lanes));
        const auto indices = hn::IndicesFromVec(du, hn::BitCast(du, within));
        return hn::IfThenElse(hn::RebindMask(du, inLow), hn::TableLookupLanes(low, indices),
                              hn::TableLookupLanes(high, indices));
    };
    for (int y = y0; y < y1; ++y) {
        const float centre = static_cast<float>(y) + 0.5f;
        const float v = centre * map.dvy + map.v0;
        if (!(v >= map.vMin && v <= map.vMax)) continue;
        const int b = static_cast<int>(std::floor(std::clamp(v - 0.5f, -1e6f, 1e6f) * 256.0f)), j = b >> 8;
        if (j < -1 || j >= sprite.height) continue;
        const VU fy = hn::Set(du, static_cast<std::uint32_t>(b & 255));
        const std::uint32_t* top = sprite.texels + j * sprite.stride;
        const std::uint32_t* bottom = top + sprite.stride;
        const VF u0 = hn::Set(df, centre * map.duy + map.u0);
        std::uint32_t* row = pixels + y * stride;
        const auto block = [&](int x, std::uint32_t* at) HWY_ATTR {
            const VF u = hn::Add(hn::Mul(hn::Add(hn::ConvertTo(df, hn::Iota(di, x)), half), dx), u0);
            const VF uc = hn::Min(hn::Max(u, hn::Set(df, -4.0f)), hn::Set(df, static_cast<float>(sprite.width) + 4.0f));
            const VI a = hn::ConvertTo(di, hn::Floor(hn::Mul(hn::Sub(uc, half), scale)));
            const VI i0 = hn::ShiftRight<8>(a);
            const VU fx = hn::BitCast(du, hn::And(a, hn::Set(di, 255)));
            // Lanes whose two texels both lie outside the sprite read none.
            const auto valid = hn::And(hn::Gt(i0, hn::Set(di, -2)), hn::Lt(i0, hn::Set(di, sprite.width)));
            const VI clamped = hn::Min(hn::Max(i0, first), last);
            // With du > 0 lane 0 has the smallest texel, so every lane indexes up from it; the two
            // loads of n texels from base cover base … base + 2n − 1.
            const int base = hn::GetLane(clamped);
            const VI index = hn::Min(hn::Sub(clamped, hn::Set(di, base)), top2);
            const VI next = hn::Add(index, hn::Set(di, 1));
            const VU a0 = hn::LoadU(du, top + base), a1 = hn::LoadU(du, top + base + n);
            const VU b0 = hn::LoadU(du, bottom + base), b1 = hn::LoadU(du, bottom + base + n);
            const VU src = filter(lookup(a0, a1, index), lookup(a0, a1, next), lookup(b0, b1, index),
                                  lookup(b0, b1, next), fx, fy);
            const auto keep = hn::And(hn::RebindMask(du, hn::And(hn::Ge(u, uMin), hn::Le(u, uMax))),
                                      hn::RebindMask(du, valid));
            hn::StoreU(pixels::HWY_NAMESPACE::Over(du, weighted(hn::IfThenElseZero(keep, src), weight), hn::LoadU(du, at)),
                       du, at);
        };
        int x = x0;
        for (; x + n <= x1; x += n) block(x, row + x);
        if (x < x1) {
            HWY_ALIGN std::uint32_t tail[8] = {};
            const int rest = x1 - x;
            for (int k = 0; k < rest; ++k) tail[k] = row[x + k];
            block(x, tail);
            for (int k = 0; k < rest; ++k) row[x + k] = tail[k];
        }
    }
}

void Stamp(const Sprite& sprite, const Map& map, std::uint32_t* pixels, std::ptrdiff_t stride, int x0, int y0, int x1,
           int y1, int weight) {
    // Only the exact identity map on a padded sprite takes plain loads, and an axis-aligned map
    // with 0 < du < 1.9 on a padded sprite takes table lookups; both lean on the zero padding for
    // reads off the sprite. Every other case, including any unpadded sprite, gathers per pixel.
    if (sprite.padded && map.du == 1 && map.dv == 0 && map.duy == 0 && map.dvy == 1)
        return stampUnscaled(sprite, map, pixels, stride, x0, y0, x1, y1, weight);
    if (sprite.padded && map.dv == 0 && map.duy == 0 && map.du > 0 && map.du < 1.9f)
        return stampAligned(sprite, map, pixels, stride, x0, y0, x1, y1, weight);
    const DF df;
    const int n = static_cast<int>(hn::Lanes(df));
    for (int y = y0; y < y1; ++y) {
        const float centre = static_cast<float>(y) + 0.5f;
        // The row's share of u and v, y · duy + u0 and y · dvy + v0, is the same for every block
        // of the row.
        const VF u0 = hn::Set(df, centre * map.duy + map.u0), v0 = hn::Set(df, centre * map.dvy + map.v0);
        std::uint32_t* row = pixels + y * stride;
        int x = x0;
        for (; x + n <= x1; x += n) stampBlock(sprite, map, u0, v0, x, weight, row + x);
        if (x < x1) {
            // The tail goes through a whole block of its own, so nothing past the row is touched.
            HWY_ALIGN std::uint32_t tail[8] = {};
            const int rest = x1 - x;
            for (int k = 0; k < rest; ++k) tail[k] = row[x + k];
            stampBlock(sprite, map, u0, v0, x, weight, tail);
            for (int k = 0; k < rest; ++k) row[x + k] = tail[k];
        }
    }
}

}  // namespace zorvik::V2CpuSprites::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zorvik::V2CpuSprites {

HWY_EXPORT(Stamp);

void stamp(const Sprite& sprite, const Map& map, std::uint32_t* pixels, std::ptrdiff_t stride, int x0, int y0, int x1,
           int y1, int weight) {
    // Empty rectangles, non-positive weights and sprites without texels or area stamp nothing;
    // weight is capped at opaque, so weighted passes full-strength samples through unchanged.
    if (x1 <= x0 || y1 <= y0 || weight <= 0 || !sprite.texels || sprite.width <= 0 || sprite.height <= 0) return;
    // Runs the Stamp compiled for the best target this CPU supports.
    HWY_DYNAMIC_DISPATCH(Stamp)(sprite, map, pixels, stride, x0, y0, x1, y1, std::min(weight, opaque));
}

std::vector<std::uint32_t> texelsFromRGBA(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint32_t> texels(bytes.size() / 4);
    for (std::size_t i = 0; i < texels.size(); ++i) {
        const std::uint8_t* p = &bytes[4 * i];
        // The R, G, B and A bytes land in bits 16, 8, 0 and 24, giving 0xAARRGGBB; bytes past the
        // last whole group of four are dropped.
        texels[i] = static_cast<std::uint32_t>(p[2]) | static_cast<std::uint32_t>(p[1]) << 8 |
                    static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }
    return texels;
}

PaddedSprite padded(const std::uint32_t* texels, int width, int height, std::ptrdiff_t stride) {
    PaddedSprite out;
    // Each row holds one zero before the texels and width then slack after, with one zero row
    // above and one below. Example: width 3 and height 2 give rowLength 21, 21 · 4 + 1 elements
    // and the origin at element 22.
    const std::ptrdiff_t rowLength = width + 1 + Sprite::slack;
    // Because the origin sits one texel into its row, the one extra element keeps the row below
    // the sprite as long as the others.
    out.memory.assign(static_cast<std::size_t>(rowLength) * (height + 2) + 1, 0u);
    std::uint32_t* origin = out.memory.data() + rowLength + 1;
    for (int y = 0; y < height; ++y) std::copy_n(texels + y * stride, width, origin + y * rowLength);
    out.sprite = {origin, width, height, rowLength, true};
    return out;
}

void clear(std::uint32_t* pixels, std::ptrdiff_t stride, int x0, int y0, int x1, int y1) {
    // Guards std::fill against a reversed range; an empty row range simply skips the loop.
    if (x1 <= x0) return;
    for (int y = y0; y < y1; ++y) std::fill(pixels + y * stride + x0, pixels + y * stride + x1, 0u);
}

}  // namespace zorvik::V2CpuSprites
#endif
