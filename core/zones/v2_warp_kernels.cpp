// Compiled once per SIMD target (foreach_target.h re-includes this file): the portable baseline
// and AVX2 only, which keeps the build short; the dispatch picks the best at run time.
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_SSE4 | HWY_AVX3 | HWY_AVX3_DL)
#endif
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/zones/v2_warp_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "core/zones/v2_warp_kernels.h"

HWY_BEFORE_NAMESPACE();
namespace zorvik::V2WarpKernels {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using DF = hn::ScalableTag<float>;
using DI = hn::RebindToSigned<DF>;
using DU = hn::RebindToUnsigned<DF>;
using VF = hn::Vec<DF>;
using VI = hn::Vec<DI>;
using VU = hn::Vec<DU>;

// Two channels per 32-bit lane (0x00FF00FF), each weighted by at most 256: no carry between them.
HWY_INLINE VU lerpPixels(VU a, VU b, VU w) {
    const DU du;
    const VU low = hn::Set(du, 0x00FF00FFu), half = hn::Set(du, 0x00800080u);
    const VU wi = hn::Sub(hn::Set(du, 256u), w);
    const VU rb = hn::And(hn::ShiftRight<8>(hn::Add(hn::Add(hn::Mul(hn::And(a, low), wi), hn::Mul(hn::And(b, low), w)), half)), low);
    const VU ag = hn::And(hn::ShiftRight<8>(hn::Add(hn::Add(hn::Mul(hn::And(hn::ShiftRight<8>(a), low), wi),
                                                            hn::Mul(hn::And(hn::ShiftRight<8>(b), low), w)),
                                                    half)),
                          low);
    return hn::Or(rb, hn::ShiftLeft<8>(ag));
}

// The background at the lanes' pixels displaced by (dx, dy); `first` is the lanes' first pixel
// index within the row.
HWY_INLINE VU sampleDisplaced(const Row& row, int first, VF dx, VF dy) {
    const DF df;
    const DI di;
    const DU du;
    // Positions in 1/256 texel: the texel under the pixel plus the displacement's floor in that
    // unit, kept far inside 32 bits (anything that far out clamps to the edge anyway).
    const VF limit = hn::Set(df, 8.0e6f), scale = hn::Set(df, 256.0f);
    const VI fx = hn::ConvertTo(di, hn::Floor(hn::Min(hn::Max(hn::Mul(dx, scale), hn::Neg(limit)), limit)));
    const VI fy = hn::ConvertTo(di, hn::Floor(hn::Min(hn::Max(hn::Mul(dy, scale), hn::Neg(limit)), limit)));
    const VI sx = hn::Add(hn::ShiftLeft<8>(hn::Iota(di, row.sampleX + first)), fx);
    const VI sy = hn::Add(hn::Set(di, row.sampleY * 256), fy);
    const VI x0 = hn::ShiftRight<8>(sx), y0 = hn::ShiftRight<8>(sy);
    const VI byte = hn::Set(di, 255), zero = hn::Zero(di), one = hn::Set(di, 1);
    const VI lastX = hn::Set(di, row.backgroundWidth - 1), lastY = hn::Set(di, row.backgroundHeight - 1);
    const VI xa = hn::Min(hn::Max(x0, zero), lastX), xb = hn::Min(hn::Max(hn::Add(x0, one), zero), lastX);
    const VI ya = hn::Min(hn::Max(y0, zero), lastY), yb = hn::Min(hn::Max(hn::Add(y0, one), zero), lastY);
    const VI width = hn::Set(di, row.backgroundWidth);
    const VI rowA = hn::Mul(ya, width), rowB = hn::Mul(yb, width);
    const VU p00 = hn::GatherIndex(du, row.background, hn::Add(rowA, xa));
    const VU p10 = hn::GatherIndex(du, row.background, hn::Add(rowA, xb));
    const VU p01 = hn::GatherIndex(du, row.background, hn::Add(rowB, xa));
    const VU p11 = hn::GatherIndex(du, row.background, hn::Add(rowB, xb));
    const VU wx = hn::BitCast(du, hn::And(sx, byte)), wy = hn::BitCast(du, hn::And(sy, byte));
    return hn::Or(lerpPixels(lerpPixels(p00, p10, wx), lerpPixels(p01, p11, wx), wy), hn::Set(du, 0xFF000000u));
}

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
    HWY_ALIGN float mask[most] = {};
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
    const VF u = hn::Set(df, warp.u), ux = hn::Set(df, warp.ux), v = hn::Set(df, warp.v), vx = hn::Set(df, warp.vx);
    forSegment<0>(row, nullptr, [&](int x, const float* mask, const std::int16_t* const*, std::uint32_t* out) {
        const VF m = hn::LoadU(df, mask);
        const VF qx = hn::Add(hn::Set(df, row.qx), hn::ConvertTo(df, hn::Iota(di, x)));
        const VF dx = hn::Mul(hn::Add(u, hn::Mul(ux, qx)), m);
        const VF dy = hn::Mul(hn::Add(v, hn::Mul(vx, qx)), m);
        hn::StoreU(sampleDisplaced(row, x, dx, dy), DU(), out);
    });
}

void TurnedRowImpl(const Row& row, const Turned& warp) {
    const DF df;
    const DI di;
    const hn::Rebind<std::int16_t, DF> d16;
    const VF w0 = hn::Set(df, warp.weights[0]), w1 = hn::Set(df, warp.weights[1]);
    const VF w2 = hn::Set(df, warp.weights[2]), w3 = hn::Set(df, warp.weights[3]);
    const VF scale = hn::Set(df, warp.scale), qy = hn::Set(df, row.qy), one = hn::Set(df, 1.0f);
    const auto node = [&](const std::int16_t* p) { return hn::ConvertTo(df, hn::PromoteTo(di, hn::LoadU(d16, p))); };
    forSegment<4>(row, warp.nodes, [&](int x, const float*, const std::int16_t* const* at, std::uint32_t* out) {
        const VF sum = hn::Add(hn::Add(hn::Mul(w0, node(at[0])), hn::Mul(w1, node(at[1]))),
                               hn::Add(hn::Mul(w2, node(at[2])), hn::Mul(w3, node(at[3]))));
        const VF t = hn::Mul(scale, sum), t2 = hn::Mul(t, t);
        // sin t and cos t - 1 by their series (the turn stays below a quarter turn).
        const auto term = [&](VF inner, float k) { return hn::Sub(one, hn::Mul(hn::Mul(t2, hn::Set(df, k)), inner)); };
        const VF sine = hn::Mul(t, term(term(term(term(one, 1.0f / 72), 1.0f / 42), 1.0f / 20), 1.0f / 6));
        const VF cosm = hn::Neg(hn::Mul(hn::Mul(t2, hn::Set(df, 0.5f)), term(term(term(one, 1.0f / 56), 1.0f / 30), 1.0f / 12)));
        const VF qx = hn::Add(hn::Set(df, row.qx), hn::ConvertTo(df, hn::Iota(di, x)));
        const VF dx = hn::Sub(hn::Mul(cosm, qx), hn::Mul(sine, qy));
        const VF dy = hn::Add(hn::Mul(sine, qx), hn::Mul(cosm, qy));
        hn::StoreU(sampleDisplaced(row, x, dx, dy), DU(), out);
    });
}

}  // namespace HWY_NAMESPACE
}  // namespace zorvik::V2WarpKernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zorvik::V2WarpKernels {

HWY_EXPORT(LinearRowImpl);
HWY_EXPORT(TurnedRowImpl);

void linearRow(const Row& row, const Linear& warp) {
    if (row.count > 0) HWY_DYNAMIC_DISPATCH(LinearRowImpl)(row, warp);
}

void turnedRow(const Row& row, const Turned& warp) {
    if (row.count > 0) HWY_DYNAMIC_DISPATCH(TurnedRowImpl)(row, warp);
}

}  // namespace zorvik::V2WarpKernels
#endif
