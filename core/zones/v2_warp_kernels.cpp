// Compiled once per SIMD target (foreach_target.h re-includes this file); the dispatch picks the
// best at run time. The bilinear sampling is integer (8-bit sub-texel weights, as GL's), cheaper
// than the float sampling of the shared pixel kernels and what the warps need.
#include "core/pixels/simd_compile.h"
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

#if HWY_TARGET == HWY_SCALAR
// One pixel a vector: two channels per 32-bit lane (0x00FF00FF), each weighted by at most 256,
// so no carry crosses between them.
using V16 = VU;
HWY_INLINE V16 pairWeight(VU w) { return w; }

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
#else
using D16 = hn::Repartition<std::uint16_t, DU>;
using V16 = hn::Vec<D16>;

// A lane's weight (0…256) in both 16-bit halves of its pixel.
HWY_INLINE V16 pairWeight(VU w) { return hn::BitCast(D16(), hn::Or(w, hn::ShiftLeft<16>(w))); }

// a + (b - a)·w/256 per channel, rounded: a pixel's 16-bit halves hold blue and green, red and
// alpha; one channel of each half at a time, a product of at most 255 · 256 fits its half.
HWY_INLINE VU lerpPixels(VU a, VU b, V16 w) {
    const D16 d16;
    const V16 low = hn::Set(d16, std::uint16_t{0x00FF}), half = hn::Set(d16, std::uint16_t{0x0080});
    const V16 wi = hn::Sub(hn::Set(d16, std::uint16_t{256}), w);
    const V16 a16 = hn::BitCast(d16, a), b16 = hn::BitCast(d16, b);
    const V16 even = hn::ShiftRight<8>(hn::Add(hn::Add(hn::Mul(hn::And(a16, low), wi), hn::Mul(hn::And(b16, low), w)), half));
    const V16 odd = hn::ShiftRight<8>(hn::Add(hn::Add(hn::Mul(hn::ShiftRight<8>(a16), wi), hn::Mul(hn::ShiftRight<8>(b16), w)), half));
    return hn::BitCast(DU(), hn::Or(even, hn::ShiftLeft<8>(odd)));
}
#endif

// Both rows of taps blended; a weight of 0 in every lane gives the first tap exactly, so that
// blend is skipped.
HWY_INLINE VU bilinear(VU p00, VU p10, VU p01, VU p11, VU wx, VU wy, bool flatX, bool flatY) {
    const V16 hx = pairWeight(wx);
    const VU top = flatX ? p00 : lerpPixels(p00, p10, hx);
    if (flatY) return top;
    return lerpPixels(top, flatX ? p01 : lerpPixels(p01, p11, hx), pairWeight(wy));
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
    const VI byte = hn::Set(di, 255);
    const VU wx = hn::BitCast(du, hn::And(sx, byte)), wy = hn::BitCast(du, hn::And(sy, byte));
    const VU opaque = hn::Set(du, 0xFF000000u);
    const bool flatX = hn::AllTrue(du, hn::Eq(wx, hn::Zero(du))), flatY = hn::AllTrue(du, hn::Eq(wy, hn::Zero(du)));
    // A displacement that varies slowly keeps the lanes' whole-texel parts in step: the four
    // texels of every lane then lie in two runs of the background, read without gathers (the
    // same texels, so the same bytes).
    const int lanes = static_cast<int>(hn::Lanes(di));
    const VI run = hn::Sub(x0, hn::Iota(di, 0));
    const int runX = hn::GetLane(run), runY = hn::GetLane(y0);
    if (hn::AllTrue(di, hn::Eq(run, hn::Set(di, runX))) && hn::AllTrue(di, hn::Eq(y0, hn::Set(di, runY))) && runX >= 0 &&
        runX + lanes < row.backgroundWidth && runY >= 0 && runY + 1 < row.backgroundHeight) {
        const std::uint32_t* top = row.background + static_cast<std::ptrdiff_t>(runY) * row.backgroundWidth + runX;
        const std::uint32_t* bottom = top + row.backgroundWidth;
        const VU p00 = hn::LoadU(du, top);
        if (flatX && flatY) return hn::Or(p00, opaque);
        return hn::Or(bilinear(p00, hn::LoadU(du, top + 1), hn::LoadU(du, bottom), hn::LoadU(du, bottom + 1), wx, wy, flatX, flatY),
                      opaque);
    }
    // Lanes a whole texel apart at most: three runs of three rows, each lane picking its own.
    const int leastX = hn::GetLane(hn::MinOfLanes(di, run)), leastY = hn::GetLane(hn::MinOfLanes(di, y0));
    if (hn::GetLane(hn::MaxOfLanes(di, run)) - leastX <= 1 && hn::GetLane(hn::MaxOfLanes(di, y0)) - leastY <= 1 &&
        leastX >= 0 && leastX + lanes + 1 < row.backgroundWidth && leastY >= 0 && leastY + 2 < row.backgroundHeight) {
        const auto right = hn::RebindMask(du, hn::Ne(run, hn::Set(di, leastX)));
        const auto down = hn::RebindMask(du, hn::Ne(y0, hn::Set(di, leastY)));
        const std::uint32_t* first = row.background + static_cast<std::ptrdiff_t>(leastY) * row.backgroundWidth + leastX;
        struct Taps {
            VU left, right;
        };
        const auto taps = [&](const std::uint32_t* at) {
            const VU b = hn::LoadU(du, at + 1);
            return Taps{hn::IfThenElse(right, b, hn::LoadU(du, at)), hn::IfThenElse(right, hn::LoadU(du, at + 2), b)};
        };
        const Taps r0 = taps(first), r1 = taps(first + row.backgroundWidth), r2 = taps(first + 2 * row.backgroundWidth);
        return hn::Or(bilinear(hn::IfThenElse(down, r1.left, r0.left), hn::IfThenElse(down, r1.right, r0.right),
                               hn::IfThenElse(down, r2.left, r1.left), hn::IfThenElse(down, r2.right, r1.right), wx, wy,
                               flatX, flatY),
                      opaque);
    }
    const VI zero = hn::Zero(di), one = hn::Set(di, 1);
    const VI lastX = hn::Set(di, row.backgroundWidth - 1), lastY = hn::Set(di, row.backgroundHeight - 1);
    const VI xa = hn::Min(hn::Max(x0, zero), lastX), xb = hn::Min(hn::Max(hn::Add(x0, one), zero), lastX);
    const VI ya = hn::Min(hn::Max(y0, zero), lastY), yb = hn::Min(hn::Max(hn::Add(y0, one), zero), lastY);
    const VI width = hn::Set(di, row.backgroundWidth);
    const VI rowA = hn::Mul(ya, width), rowB = hn::Mul(yb, width);
    const VU p00 = hn::GatherIndex(du, row.background, hn::Add(rowA, xa));
    const VU p10 = hn::GatherIndex(du, row.background, hn::Add(rowA, xb));
    const VU p01 = hn::GatherIndex(du, row.background, hn::Add(rowB, xa));
    const VU p11 = hn::GatherIndex(du, row.background, hn::Add(rowB, xb));
    return hn::Or(bilinear(p00, p10, p01, p11, wx, wy, flatX, flatY), opaque);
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
    const VF u = hn::Set(df, warp.u), ux = hn::Set(df, warp.ux), v = hn::Set(df, warp.v), vx = hn::Set(df, warp.vx);
    const hn::Rebind<std::uint16_t, DF> du16;
    const VF unit = hn::Set(df, 1.0f / 65535);
    forSegment<0>(row, nullptr, [&](int x, const std::uint16_t* mask, const std::int16_t* const*, std::uint32_t* out) __attribute__((always_inline)) {
        const VF m = hn::Mul(hn::ConvertTo(df, hn::BitCast(di, hn::PromoteTo(DU(), hn::LoadU(du16, mask)))), unit);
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
    forSegment<4>(row, warp.nodes, [&](int x, const std::uint16_t*, const std::int16_t* const* at, std::uint32_t* out) __attribute__((always_inline)) {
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

void TurnRowImpl(const TurnRow& row) {
    const DF df;
    const DI di;
    const int n = static_cast<int>(hn::Lanes(df));
    const int paddedWidth = row.width + 2;
    const VF half = hn::Set(df, 0.5f), one = hn::Set(df, 1.0f), px = hn::Set(df, row.pivotX), py = hn::Set(df, row.pivotY);
    const VI lastX = hn::Set(di, paddedWidth - 1), lastY = hn::Set(di, row.height + 1), zero = hn::Zero(di);
    const VI stride = hn::Set(di, paddedWidth);
    // The mask at (x, y) zone pixels: texel centres at +0.5, the zero border beyond the edge.
    const auto mask = [&](VF x, VF y) {
        const VF u = hn::Add(x, half), v = hn::Add(y, half);  // -0.5 for the centres, +1 for the border
        const VF fu = hn::Floor(u), fv = hn::Floor(v);
        const VF ax = hn::Sub(u, fu), ay = hn::Sub(v, fv);
        const VI limit = hn::Set(di, 1 << 20);
        const VI i0 = hn::ConvertTo(di, hn::Min(hn::Max(fu, hn::Set(df, -1.0f)), hn::ConvertTo(df, limit)));
        const VI j0 = hn::ConvertTo(di, hn::Min(hn::Max(fv, hn::Set(df, -1.0f)), hn::ConvertTo(df, limit)));
        const VI ia = hn::Min(hn::Max(i0, zero), lastX), ib = hn::Min(hn::Max(hn::Add(i0, hn::Set(di, 1)), zero), lastX);
        const VI ja = hn::Mul(hn::Min(hn::Max(j0, zero), lastY), stride);
        const VI jb = hn::Mul(hn::Min(hn::Max(hn::Add(j0, hn::Set(di, 1)), zero), lastY), stride);
        const VF m00 = hn::GatherIndex(df, row.paddedMask, hn::Add(ja, ia)), m10 = hn::GatherIndex(df, row.paddedMask, hn::Add(ja, ib));
        const VF m01 = hn::GatherIndex(df, row.paddedMask, hn::Add(jb, ia)), m11 = hn::GatherIndex(df, row.paddedMask, hn::Add(jb, ib));
        const VF top = hn::Add(m00, hn::Mul(hn::Sub(m10, m00), ax)), bottom = hn::Add(m01, hn::Mul(hn::Sub(m11, m01), ax));
        return hn::Add(top, hn::Mul(hn::Sub(bottom, top), ay));
    };
    // Rotation of (dx, dy) by a small angle a, by the series of sine and cosine - 1.
    const auto rotate = [&](VF a, VF dx, VF dy, VF& rx, VF& ry) {
        const VF a2 = hn::Mul(a, a);
        const auto term = [&](VF inner, float k) { return hn::Sub(one, hn::Mul(hn::Mul(a2, hn::Set(df, k)), inner)); };
        const VF s = hn::Mul(a, term(term(term(one, 1.0f / 42), 1.0f / 20), 1.0f / 6));
        const VF cm = hn::Neg(hn::Mul(hn::Mul(a2, half), term(term(one, 1.0f / 30), 1.0f / 12)));
        const VF x = hn::Add(dx, hn::Sub(hn::Mul(cm, dx), hn::Mul(s, dy)));
        const VF y = hn::Add(dy, hn::Add(hn::Mul(s, dx), hn::Mul(cm, dy)));
        rx = x;
        ry = y;
    };
    HWY_ALIGN std::int32_t fractions[hn::MaxLanes(DI())];
    for (int x0 = 0; x0 < row.width; x0 += n) {
        const VF x = hn::Add(hn::ConvertTo(df, hn::Iota(di, x0)), half), y = hn::Set(df, static_cast<float>(row.y) + 0.5f);
        const VF m0 = mask(x, y);
        // A pixel where the mask is 0 never moves; a vector of such pixels needs no steps.
        const bool still = hn::AllTrue(df, hn::Le(m0, hn::Zero(df)));
        for (int k = 0; k < row.angleCount; ++k) {
            const int count = std::min(n, row.width - x0);
            std::int16_t* out = row.out[k] + x0;
            if (still) {
                for (int i = 0; i < count; ++i) out[i] = 0;
                continue;
            }
            const VF step = hn::Set(df, static_cast<float>(-row.angles[k] / 16));
            VF dx = hn::Sub(x, px), dy = hn::Sub(y, py), turn = hn::Zero(df);
            for (int s = 0; s < 16; ++s) {
                const VF a = hn::Mul(step, mask(hn::Add(px, dx), hn::Add(py, dy)));
                VF mx, my;
                rotate(hn::Mul(a, half), dx, dy, mx, my);
                const VF b = hn::Mul(step, mask(hn::Add(px, mx), hn::Add(py, my)));
                rotate(b, dx, dy, dx, dy);
                turn = hn::Add(turn, b);
            }
            // Where the pixel's own mask is 0 the turn is exactly 0, as the integration gives.
            turn = hn::IfThenZeroElse(hn::Le(m0, hn::Zero(df)), turn);
            const VF fraction = hn::Min(hn::Max(hn::Div(turn, hn::Set(df, static_cast<float>(row.range))), hn::Neg(one)), one);
            hn::Store(hn::NearestInt(hn::Mul(fraction, hn::Set(df, 32767.0f))), di, fractions);
            for (int i = 0; i < count; ++i) out[i] = static_cast<std::int16_t>(fractions[i]);
        }
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace zorvik::V2WarpKernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zorvik::V2WarpKernels {

HWY_EXPORT(LinearRowImpl);
HWY_EXPORT(TurnedRowImpl);
HWY_EXPORT(TurnRowImpl);

void turnRow(const TurnRow& row) {
    if (row.width > 0 && row.angleCount > 0) HWY_DYNAMIC_DISPATCH(TurnRowImpl)(row);
}

void linearRow(const Row& row, const Linear& warp) {
    if (row.count > 0) HWY_DYNAMIC_DISPATCH(LinearRowImpl)(row, warp);
}

void turnedRow(const Row& row, const Turned& warp) {
    if (row.count > 0) HWY_DYNAMIC_DISPATCH(TurnedRowImpl)(row, warp);
}

}  // namespace zorvik::V2WarpKernels
#endif
