// Compiled once per SIMD target (foreach_target.h re-includes this file); the dispatch picks the
// best at run time. The bilinear sampling is integer (8-bit sub-texel weights, as GL's:
// SampleFixed), cheaper than the float sampling of the shared pixel kernels and what the warps
// need.
#include "base/pixels/simd_compile.h"
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/zones/warp/v2_warp_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "base/pixels/pixel_kernels-inl.h"
#include "core/zones/warp/v2_warp_kernels.h"

HWY_BEFORE_NAMESPACE();
namespace zorvik::V2WarpKernels {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
namespace px = zorvik::pixels::HWY_NAMESPACE;

using DF = hn::ScalableTag<float>;
using DI = hn::RebindToSigned<DF>;
using DU = hn::RebindToUnsigned<DF>;
using VF = hn::Vec<DF>;
using VI = hn::Vec<DI>;
using VU = hn::Vec<DU>;

// Sample positions in 1/256 texel.
struct Positions {
    VI sx, sy;
};

// The positions of the lanes' pixels displaced by (dx, dy); `first` is the lanes' first pixel
// index within the row. Bounded: every lane's displacement is known to lie within ±4096 texels,
// so the clamp keeps it as it is and its floor converts exactly through the float's mantissa (an
// integer below 2^22 plus 1.5·2^23 holds it in the low bits): the same integers, fewer operations.
template <bool Bounded = false>
HWY_INLINE Positions displaced(const Row& row, int first, VF dx, VF dy) {
    const DF df;
    const DI di;
    const VF scale = hn::Set(df, 256.0f);
    const auto fixed = [&](VF d) {
        if constexpr (Bounded) {
            const VF magic = hn::Set(df, 12582912.0f);
            return hn::Sub(hn::BitCast(di, hn::Add(hn::Floor(hn::Mul(d, scale)), magic)), hn::BitCast(di, magic));
        } else {
            // The texel under the pixel plus the displacement's floor in that unit, kept far
            // inside 32 bits (anything that far out clamps to the edge anyway).
            const VF limit = hn::Set(df, 8.0e6f);
            return hn::ConvertTo(di, hn::Floor(hn::Min(hn::Max(hn::Mul(d, scale), hn::Neg(limit)), limit)));
        }
    };
    return {hn::Add(hn::ShiftLeft<8>(hn::Iota(di, row.sampleX + first)), fixed(dx)), hn::Add(hn::Set(di, row.sampleY * 256), fixed(dy))};
}

// Whether every displacement (u + ux·qx)·m of the row's pixels, m in 0…1, lies within ±4096
// texels, with room for the floats' rounding, and every qx (those of the padded last vector
// too) is a float far from overflowing. False for NaN and infinities.
bool bounded(const Row& row, const Linear& warp) {
    const double first = static_cast<double>(row.qx) + row.start, last = first + row.count;
    const double q = std::max(std::abs(first), std::abs(last));
    const double reach = std::max(std::abs(static_cast<double>(warp.u)) + std::abs(static_cast<double>(warp.ux)) * q,
                                  std::abs(static_cast<double>(warp.v)) + std::abs(static_cast<double>(warp.vx)) * q);
    return q < 1.0e7 && reach < 4096;
}

HWY_INLINE pixels::Bgra8View backgroundOf(const Row& row) {
    return {row.background, row.backgroundWidth, row.backgroundHeight, row.backgroundStride, 1};
}

// The background at the given positions, opaque.
HWY_INLINE VU sampleAt(const Row& row, const Positions& at) {
    const DU du;
    return hn::Or(px::SampleFixed(DI(), backgroundOf(row), at.sx, at.sy), hn::Set(du, 0xFF000000u));
}

HWY_INLINE VU sampleDisplaced(const Row& row, int first, VF dx, VF dy) { return sampleAt(row, displaced(row, first, dx, dy)); }

// Runs `lanes(first, mask, nodes…, out)` over the segment a vector at a time; the last, partial
// vector reads and writes through padded copies, so nothing beyond the segment is touched.
template <int Planes, typename Lanes>
HWY_INLINE void forSegment(const Row& row, const std::int16_t* const* nodes, Lanes lanes) {
    const DF df;
    const int n = static_cast<int>(hn::Lanes(df));
    int x = 0;
    for (; x + n <= row.count; x += n) {
        const std::int16_t* at[Planes > 0 ? Planes : 1] = {};
        for (int p = 0; p < Planes; ++p) at[p] = nodes[p] + x;
        lanes(x, row.mask + x, at, row.out + x);
    }
    if (x == row.count) return;
    constexpr std::size_t most = hn::MaxLanes(DF());
    HWY_ALIGN std::uint16_t mask[most] = {};
    HWY_ALIGN std::int16_t tail[Planes > 0 ? Planes : 1][most] = {};
    HWY_ALIGN std::uint32_t out[most] = {};
    const int rest = row.count - x;
    const std::int16_t* at[Planes > 0 ? Planes : 1] = {};
    for (int i = 0; i < rest; ++i) mask[i] = row.mask[x + i];
    for (int p = 0; p < Planes; ++p) {
        for (int i = 0; i < rest; ++i) tail[p][i] = nodes[p][x + i];
        at[p] = tail[p];
    }
    lanes(x, mask, at, out);
    for (int i = 0; i < rest; ++i) row.out[x + i] = out[i];
}

void LinearRowImpl(const Row& row, const Linear& warp) {
    const DF df;
    const DI di;
    const DU du;
    const VF u = hn::Set(df, warp.u), ux = hn::Set(df, warp.ux), v = hn::Set(df, warp.v), vx = hn::Set(df, warp.vx);
    const hn::Rebind<std::uint16_t, DF> du16;
    const VF unit = hn::Set(df, 1.0f / 65535);
    const int lanes = static_cast<int>(hn::Lanes(df));
    const bool inReach = bounded(row, warp);
    // Without a turn (a drift, a breath) a pixel's displacement is its mask times the row's one
    // shift, whatever its column (ux·qx is ±0 for every qx of a bounded row): the lanes of a
    // vector whose mask is one value all move by the same fraction of a texel, onto a run of
    // texels side by side. The first such vector of each mask value is displaced in full, and its
    // lanes' shift, when they agree, serves the vectors after it of that value. Clouds hold most
    // of their pixels at a full mask, and the pixels between them at 0.
    const bool shifts = inReach && warp.ux == 0 && warp.vx == 0;
    int shiftMask = -1, shiftX = 0, shiftY = 0;
    const pixels::Bgra8View background = backgroundOf(row);
    const VU opaque = hn::Set(du, 0xFF000000u);
    const auto lanesOf = [&](auto isBounded) {
        return [&](int x, const std::uint16_t* mask, const std::int16_t* const*, std::uint32_t* out) __attribute__((always_inline)) {
            const auto fixed = hn::LoadU(du16, mask);
            const bool one = shifts && hn::AllTrue(du16, hn::Eq(fixed, hn::Set(du16, mask[0])));
            if (one && mask[0] == shiftMask) {
                const int x0 = row.sampleX + x + (shiftX >> 8), y0 = row.sampleY + (shiftY >> 8);
                // Where SampleFixed would load whole rows for these lanes (not at the edges).
                if (x0 >= 0 && x0 + lanes < background.width && y0 >= 0 && y0 + 1 < background.height) {
                    const int wx = shiftX & 255, wy = shiftY & 255;
                    hn::StoreU(hn::Or(px::SampleFixedRun(du, background, x0, y0, hn::Set(du, static_cast<std::uint32_t>(wx)),
                                                         hn::Set(du, static_cast<std::uint32_t>(wy)), wx == 0, wy == 0),
                                      opaque),
                               du, out);
                    return;
                }
            }
            const VF m = hn::Mul(hn::ConvertTo(df, hn::BitCast(di, hn::PromoteTo(DU(), fixed))), unit);
            const VF qx = hn::Add(hn::Set(df, row.qx), hn::ConvertTo(df, hn::Iota(di, row.start + x)));
            const VF dx = hn::Mul(hn::Add(u, hn::Mul(ux, qx)), m);
            const VF dy = hn::Mul(hn::Add(v, hn::Mul(vx, qx)), m);
            const Positions at = displaced<decltype(isBounded)::value>(row, x, dx, dy);
            if (one) {
                const VI shift = hn::Sub(at.sx, hn::ShiftLeft<8>(hn::Iota(di, row.sampleX + x)));
                const int sx = hn::GetLane(shift), sy = hn::GetLane(at.sy);
                if (hn::AllTrue(di, hn::Eq(shift, hn::Set(di, sx))) && hn::AllTrue(di, hn::Eq(at.sy, hn::Set(di, sy)))) {
                    shiftMask = mask[0];
                    shiftX = sx;
                    shiftY = sy - row.sampleY * 256;
                }
            }
            hn::StoreU(sampleAt(row, at), du, out);
        };
    };
    if (inReach)
        forSegment<0>(row, nullptr, lanesOf(std::true_type()));
    else
        forSegment<0>(row, nullptr, lanesOf(std::false_type()));
}

void TurnedRowImpl(const Row& row, const Turned& warp) {
    const DF df;
    const DI di;
    const hn::Rebind<std::int16_t, DF> d16;
    const VF w0 = hn::Set(df, warp.weights[0]), w1 = hn::Set(df, warp.weights[1]);
    const VF w2 = hn::Set(df, warp.weights[2]), w3 = hn::Set(df, warp.weights[3]);
    const VF scale = hn::Set(df, warp.scale), qy = hn::Set(df, row.qy), one = hn::Set(df, 1.0f);
    const auto node = [&](const std::int16_t* p) { return hn::ConvertTo(df, hn::PromoteTo(di, hn::LoadU(d16, p))); };
    forSegment<4>(row, warp.nodes, [&](int x, const std::uint16_t*, const std::int16_t* const* at, std::uint32_t* out) __attribute__((always_inline)) {
        const VF sum = hn::Add(hn::Add(hn::Mul(w0, node(at[0])), hn::Mul(w1, node(at[1]))),
                               hn::Add(hn::Mul(w2, node(at[2])), hn::Mul(w3, node(at[3]))));
        const VF t = hn::Mul(scale, sum), t2 = hn::Mul(t, t);
        // sin t and cos t - 1 by their series (the turn stays below a quarter turn).
        const auto term = [&](VF inner, float k) { return hn::Sub(one, hn::Mul(hn::Mul(t2, hn::Set(df, k)), inner)); };
        const VF sine = hn::Mul(t, term(term(term(term(one, 1.0f / 72), 1.0f / 42), 1.0f / 20), 1.0f / 6));
        const VF cosm = hn::Neg(hn::Mul(hn::Mul(t2, hn::Set(df, 0.5f)), term(term(term(one, 1.0f / 56), 1.0f / 30), 1.0f / 12)));
        const VF qx = hn::Add(hn::Set(df, row.qx), hn::ConvertTo(df, hn::Iota(di, row.start + x)));
        const VF dx = hn::Sub(hn::Mul(cosm, qx), hn::Mul(sine, qy));
        const VF dy = hn::Add(hn::Mul(sine, qx), hn::Mul(cosm, qy));
        hn::StoreU(sampleDisplaced(row, x, dx, dy), DU(), out);
    });
}

void OpaqueRowImpl(const std::uint32_t* texels, std::uint32_t* out, int count) {
    const DU du;
    const int n = static_cast<int>(hn::Lanes(du));
    const VU opaque = hn::Set(du, 0xFF000000u);
    int i = 0;
    for (; i + n <= count; i += n) hn::StoreU(hn::Or(hn::LoadU(du, texels + i), opaque), du, out + i);
    for (; i < count; ++i) out[i] = texels[i] | 0xFF000000u;
}

void FixedMaskRowImpl(const float* mask, std::uint16_t* out, int count) {
    const DF df;
    const hn::Rebind<std::uint16_t, DF> d16;
    const int n = static_cast<int>(hn::Lanes(df));
    const VF one = hn::Set(df, 1.0f), scale = hn::Set(df, 65535.0f), half = hn::Set(df, 0.5f);
    int i = 0;
    for (; i + n <= count; i += n) {
        const VF v = hn::LoadU(df, mask + i);
        const VF scaled = hn::Mul(hn::Min(hn::IfThenElseZero(hn::Gt(v, hn::Zero(df)), v), one), scale);
        // lround of a value at least 0: its floor, and one more from a fraction of a half on (the
        // fraction is exact, and a tie goes away from zero).
        const VF floor = hn::Floor(scaled);
        const VF rounded = hn::Add(floor, hn::IfThenElseZero(hn::Ge(hn::Sub(scaled, floor), half), one));
        hn::StoreU(hn::DemoteTo(d16, hn::ConvertTo(DI(), rounded)), d16, out + i);
    }
    for (; i < count; ++i)
        out[i] = static_cast<std::uint16_t>(std::lround(mask[i] > 0 ? std::min(mask[i], 1.0f) * 65535 : 0.0f));
}

}  // namespace HWY_NAMESPACE
}  // namespace zorvik::V2WarpKernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zorvik::V2WarpKernels {

HWY_EXPORT(LinearRowImpl);
HWY_EXPORT(TurnedRowImpl);
HWY_EXPORT(OpaqueRowImpl);
HWY_EXPORT(FixedMaskRowImpl);

void linearRow(const Row& row, const Linear& warp) {
    if (row.count > 0) HWY_DYNAMIC_DISPATCH(LinearRowImpl)(row, warp);
}

void opaqueRow(const std::uint32_t* texels, std::uint32_t* out, int count) {
    if (count > 0) HWY_DYNAMIC_DISPATCH(OpaqueRowImpl)(texels, out, count);
}

void fixedMaskRow(const float* mask, std::uint16_t* out, int count) {
    if (count > 0) HWY_DYNAMIC_DISPATCH(FixedMaskRowImpl)(mask, out, count);
}

void turnedRow(const Row& row, const Turned& warp) {
    if (row.count > 0) HWY_DYNAMIC_DISPATCH(TurnedRowImpl)(row, warp);
}

}  // namespace zorvik::V2WarpKernels
#endif
