// The swimmer kernel, once per SIMD target: this file is included again by Highway for each
// target it compiles.

#include "base/pixels/simd_compile.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/simulations/v2_swimmer_kernel_cpu.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "base/pixels/pixel_kernels-inl.h"
#include "core/simulations/v2_sprites_cpu-inl.h"
#include "core/simulations/v2_swimmer_kernel_cpu.h"

#include <algorithm>
#include <cmath>

HWY_BEFORE_NAMESPACE();
namespace zorvik::V2SwimmerCpuKernel::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
namespace px = zorvik::pixels::HWY_NAMESPACE;
namespace sp = zorvik::V2CpuSprites::HWY_NAMESPACE;

using DF = sp::DF;
using DI = sp::DI;
using DU = sp::DU;
using VF = sp::VF;
using VI = sp::VI;
using VU = sp::VU;

// A sprite's texel of the points (x, y) through rows (a, c, tx) and (b, d, ty).
HWY_INLINE void texel(const Frame::Row& row0, const Frame::Row& row1, VF x, VF y, VF& u, VF& v) {
    const DF df;
    u = hn::Add(hn::Add(hn::Mul(hn::Set(df, row0[0]), x), hn::Mul(hn::Set(df, row0[1]), y)), hn::Set(df, row0[2]));
    v = hn::Add(hn::Add(hn::Mul(hn::Set(df, row1[0]), x), hn::Mul(hn::Set(df, row1[1]), y)), hn::Set(df, row1[2]));
}

HWY_INLINE hn::Mask<DF> near(const Frame::Row& row0, const Frame::Row& row1, const std::array<float, 4>& box, VF x, VF y) {
    const DF df;
    VF u, v;
    texel(row0, row1, x, y, u, v);
    return hn::And(hn::And(hn::Ge(u, hn::Set(df, box[0])), hn::Ge(v, hn::Set(df, box[1]))),
                   hn::And(hn::Le(u, hn::Set(df, box[2])), hn::Le(v, hn::Set(df, box[3]))));
}

// The four taps (columns i0 and i1 of rows j0 and j1) of a one-channel float image for lanes
// along one row, as the water's mask and flow are read: where every lane's taps lie inside the
// image, in the same two rows and within two loads of each, they are looked up in those loads
// instead of gathered one by one. The same texels; false where they do not fit, for the caller
// to gather.
HWY_INLINE bool tapsFromRows(const pixels::FloatView& image, VI i0, VI i1, VI j0, VI j1, VF& t00, VF& t10, VF& t01,
                             VF& t11) {
    const DF df;
    const DI di;
    const int n = static_cast<int>(hn::Lanes(df));
    const int least = hn::GetLane(hn::Min(hn::MinOfLanes(di, i0), hn::MinOfLanes(di, i1)));
    const int most = hn::GetLane(hn::Max(hn::MaxOfLanes(di, i0), hn::MaxOfLanes(di, i1)));
    const int top = hn::GetLane(j0), bottom = hn::GetLane(j1);
    const bool twice = most - least >= n;
    if (image.channels != 1 || least < 0 || most - least >= 2 * n || least + (twice ? 2 : 1) * n > image.width ||
        top < 0 || top >= image.height || bottom < 0 || bottom >= image.height ||
        !hn::AllTrue(di, hn::And(hn::Eq(j0, hn::Set(di, top)), hn::Eq(j1, hn::Set(di, bottom)))))
        return false;
    const float* upper = image.data + static_cast<std::ptrdiff_t>(top) * image.stride + least;
    const float* lower = image.data + static_cast<std::ptrdiff_t>(bottom) * image.stride + least;
    const VI left = hn::Sub(i0, hn::Set(di, least)), right = hn::Sub(i1, hn::Set(di, least));
    if (!twice) {
        const VF a = hn::LoadU(df, upper), b = hn::LoadU(df, lower);
        const auto l = hn::IndicesFromVec(df, left), r = hn::IndicesFromVec(df, right);
        t00 = hn::TableLookupLanes(a, l), t10 = hn::TableLookupLanes(a, r);
        t01 = hn::TableLookupLanes(b, l), t11 = hn::TableLookupLanes(b, r);
        return true;
    }
    // Columns least + k for k < 2n: lane k mod n of the first or the second load.
    const VI lane = hn::Set(di, n - 1), second = hn::Set(di, n);
    const auto pick = [&](const float* row, VI k) {
        const auto at = hn::IndicesFromVec(df, hn::And(k, lane));
        return hn::IfThenElse(hn::RebindMask(df, hn::Lt(k, second)), hn::TableLookupLanes(hn::LoadU(df, row), at),
                              hn::TableLookupLanes(hn::LoadU(df, row + n), at));
    };
    t00 = pick(upper, left), t10 = pick(upper, right);
    t01 = pick(lower, left), t11 = pick(lower, right);
    return true;
}

// One channel of a float image at (x, y) in texel units, linear, 0 outside the image.
HWY_INLINE VF sampleZeroBorder(const pixels::FloatView& image, VF x, VF y) {
    const DF df;
    const DI di;
    const VF fx = hn::Sub(hn::Min(hn::Max(x, hn::Set(df, -2.0f)), hn::Set(df, static_cast<float>(image.width) + 2.0f)),
                          hn::Set(df, 0.5f));
    const VF fy = hn::Sub(hn::Min(hn::Max(y, hn::Set(df, -2.0f)), hn::Set(df, static_cast<float>(image.height) + 2.0f)),
                          hn::Set(df, 0.5f));
    const VF lx = hn::Floor(fx), ly = hn::Floor(fy);
    const VF wx = hn::Sub(fx, lx), wy = hn::Sub(fy, ly);
    const VI i0 = hn::ConvertTo(di, lx), j0 = hn::ConvertTo(di, ly);
    const VI one = hn::Set(di, 1), below = hn::Set(di, -1);
    const VI i1 = hn::Add(i0, one), j1 = hn::Add(j0, one);
    const auto lerp = [](VF a, VF b, VF t) { return hn::Add(a, hn::Mul(t, hn::Sub(b, a))); };
    VF t00, t10, t01, t11;
    if (tapsFromRows(image, i0, i1, j0, j1, t00, t10, t01, t11)) return lerp(lerp(t00, t10, wx), lerp(t01, t11, wx), wy);
    const VI w = hn::Set(di, image.width), h = hn::Set(di, image.height);
    const auto inside = [&](VI c, VI limit) { return hn::And(hn::Gt(c, below), hn::Lt(c, limit)); };
    const auto at = [&](VI i, VI j) {
        const auto valid = hn::And(inside(i, w), inside(j, h));
        const VI index = hn::IfThenElseZero(
            valid, hn::Add(hn::Mul(j, hn::Set(di, static_cast<std::int32_t>(image.stride))), hn::Mul(i, hn::Set(di, image.channels))));
        return hn::IfThenElseZero(hn::RebindMask(df, valid), hn::GatherIndex(df, image.data, index));
    };
    return lerp(lerp(at(i0, j0), at(i1, j0), wx), lerp(at(i0, j1), at(i1, j1), wx), wy);
}

// One channel of a float image at (x, y) in texel units, tiled: px::SampleBilinear's texels and
// arithmetic, its taps read through tapsFromRows where they fit.
HWY_INLINE VF sampleTiled(const pixels::FloatView& image, VF x, VF y) {
    const DF df;
    const DI di;
    if (image.empty()) return hn::Zero(df);
    const auto u = px::detail::Tap(df, x, image.width, pixels::Edge::repeat);
    const auto v = px::detail::Tap(df, y, image.height, pixels::Edge::repeat);
    VF t00, t10, t01, t11;
    if (!tapsFromRows(image, u.i0, u.i1, v.i0, v.i1, t00, t10, t01, t11)) {
        const auto at = [&](VI i, VI j) {
            return hn::GatherIndex(df, image.data, px::detail::Offsets(di, i, j, image.stride, image.channels));
        };
        t00 = at(u.i0, v.i0), t10 = at(u.i1, v.i0), t01 = at(u.i0, v.i1), t11 = at(u.i1, v.i1);
    }
    const VF top = px::detail::Lerp<DF>(t00, t10, u.w), bottom = px::detail::Lerp<DF>(t01, t11, u.w);
    return px::detail::Lerp<DF>(top, bottom, v.w);
}

// The fish (body, fin over it) at points (x, y), premultiplied, in 0 … 1; a sprite no lane is
// near is not read.
HWY_INLINE px::RgbaV<DF> fish(const Frame& f, bool body, bool finned, VF x, VF y) {
    const DF df;
    const DU du;
    const auto all = hn::FirstN(df, hn::Lanes(df));
    VF u, v;
    VU sample = hn::Zero(du);
    if (body) {
        texel(f.body0, f.body1, x, y, u, v);
        sample = hn::BitCast(du, sp::sample(f.body, u, v, all));
    }
    if (finned) {
        texel(f.fin0, f.fin1, x, y, u, v);
        sample = px::Over(du, hn::BitCast(du, sp::sample(f.fin, u, v, all)), sample);
    }
    return px::UnpackBgra8(df, sample);
}

void Row(const Frame& f, int y, int x0, int count, std::uint32_t* out) {
    const DF df;
    const DI di;
    const DU du;
    const int n = static_cast<int>(hn::Lanes(df));
    static_assert(8 % hn::MaxLanes(DF()) == 0, "a row's spans keep to blocks of eight pixels");
    const bool finned = f.fin0[3] > 0 && f.fin.texels;
    const bool finNear = f.fin0[3] > 0;
    const float r = f.tint[3];
    const VF ay = hn::Set(df, static_cast<float>(y) + 0.5f + f.origin[1]);
    const VF zero = hn::Zero(df), one = hn::Set(df, 1.0f);
    constexpr float offsets[4][2] = {{0.7f, 0.3f}, {-0.3f, 0.7f}, {-0.7f, -0.3f}, {0.3f, -0.7f}};
    const float e0 = f.look[3], e1 = std::min(1.0f, f.look[3] + 0.25f);

    for (int i = 0; i < count; i += n) {
        const VF ax = hn::Add(hn::Add(hn::ConvertTo(df, hn::Iota(di, x0 + i)), hn::Set(df, 0.5f)), hn::Set(df, f.origin[0]));
        const auto nearBody = near(f.body0, f.body1, f.nearBody, ax, ay);
        const auto nearFin = finNear ? near(f.fin0, f.fin1, f.nearFin, ax, ay) : hn::Lt(zero, zero);
        const auto drawn = hn::Or(nearBody, nearFin);
        const bool body = !hn::AllFalse(df, nearBody), fin = finned && !hn::AllFalse(df, nearFin);
        HWY_ALIGN std::uint32_t block[8] = {};
        if (!hn::AllFalse(df, drawn)) {
            VF dx = zero, dy = zero;
            if (f.refracts) {
                const VF mx = hn::Mul(hn::Sub(ax, hn::Set(df, f.maskOrigin[0])), hn::Set(df, f.maskScale[0]));
                const VF my = hn::Mul(hn::Sub(ay, hn::Set(df, f.maskOrigin[1])), hn::Set(df, f.maskScale[1]));
                const VF m = sampleZeroBorder(f.mask, mx, my);
                const auto wet = hn::Gt(m, zero);
                if (!hn::AllFalse(df, wet)) {
                    const VF fw = hn::Set(df, static_cast<float>(f.flowX.width)), fh = hn::Set(df, static_cast<float>(f.flowX.height));
                    const VF inverse = hn::Set(df, 1.0f / 512.0f);
                    const VF fx = hn::Mul(hn::Add(hn::Mul(ax, inverse), hn::Set(df, f.flowTerms[0])), fw);
                    const VF fy = hn::Mul(hn::Add(hn::Mul(ay, inverse), hn::Set(df, f.flowTerms[1])), fh);
                    VF ddx = sampleTiled(f.flowX, fx, fy);
                    VF ddy = sampleTiled(f.flowY, fx, fy);
                    const VF length = hn::Sqrt(hn::Add(hn::Mul(ddx, ddx), hn::Mul(ddy, ddy)));
                    const VF k = hn::Mul(hn::Mul(hn::Min(one, hn::Div(one, hn::Max(length, hn::Set(df, 0.00001f)))),
                                                 hn::Set(df, f.maximumDisplacement)),
                                         m);
                    dx = hn::IfThenElseZero(wet, hn::Mul(hn::Mul(ddx, k), hn::Set(df, f.flowTerms[2])));
                    dy = hn::IfThenElseZero(wet, hn::Mul(hn::Mul(ddy, k), hn::Set(df, f.flowTerms[3])));
                }
            }
            const VF refraction = hn::Set(df, f.origin[3]);
            const VF qx = hn::Add(ax, hn::Mul(dx, refraction)), qy = hn::Add(ay, hn::Mul(dy, refraction));
            px::RgbaV<DF> c = fish(f, body, fin, qx, qy);
            if (r > 0) {
                px::RgbaV<DF> sum{zero, zero, zero, zero};
                for (const auto& o : offsets) {
                    const px::RgbaV<DF> s =
                        fish(f, body, fin, hn::Add(qx, hn::Set(df, r * o[0])), hn::Add(qy, hn::Set(df, r * o[1])));
                    sum = {hn::Add(sum.r, s.r), hn::Add(sum.g, s.g), hn::Add(sum.b, s.b), hn::Add(sum.a, s.a)};
                }
                const VF centre = hn::Set(df, 0.4f), side = hn::Set(df, 0.15f);
                const auto mix = [&](VF a, VF b) { return hn::Add(hn::Mul(centre, a), hn::Mul(side, b)); };
                c = {mix(c.r, sum.r), mix(c.g, sum.g), mix(c.b, sum.b), mix(c.a, sum.a)};
            }
            const VF alpha = hn::Set(df, f.look[0]);
            c = {hn::Mul(c.r, alpha), hn::Mul(c.g, alpha), hn::Mul(c.b, alpha), hn::Mul(c.a, alpha)};
            const auto shown = hn::And(drawn, hn::Gt(c.a, zero));
            if (!hn::AllFalse(df, shown)) {
                const px::RgbaV<DF> back = px::SampleBilinear(df, f.plate, hn::Add(ax, dx), hn::Add(ay, dy));
                const VF luma = hn::Add(hn::Add(hn::Mul(hn::Set(df, 0.2126f), back.r), hn::Mul(hn::Set(df, 0.7152f), back.g)),
                                        hn::Mul(hn::Set(df, 0.0722f), back.b));
                VF lit;
                if (e1 > e0) {
                    const VF t = hn::Min(hn::Max(hn::Div(hn::Sub(luma, hn::Set(df, e0)), hn::Set(df, e1 - e0)), zero), one);
                    lit = hn::Mul(hn::Mul(t, t), hn::Sub(hn::Set(df, 3.0f), hn::Mul(hn::Set(df, 2.0f), t)));
                } else {
                    lit = hn::IfThenElseZero(hn::Ge(luma, hn::Set(df, e1)), one);
                }
                const VF a = hn::Mul(hn::Mul(c.a, hn::Set(df, f.look[1])), hn::Sub(one, hn::Mul(hn::Set(df, f.look[2]), lit)));
                const VF safe = hn::IfThenElse(shown, c.a, one);
                const auto channel = [&](VF v, float t) { return hn::Mul(hn::Min(hn::Mul(hn::Div(v, safe), hn::Set(df, t)), one), a); };
                const px::RgbaV<DF> outColour{channel(c.r, f.tint[0]), channel(c.g, f.tint[1]), channel(c.b, f.tint[2]), a};
                hn::Store(hn::IfThenElseZero(hn::RebindMask(du, shown), px::PackBgra8(df, outColour)), du, block);
            }
        }
        const int rest = std::min(n, count - i);
        for (int k = 0; k < rest; ++k) out[i + k] = block[k];
    }
}

}  // namespace zorvik::V2SwimmerCpuKernel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zorvik::V2SwimmerCpuKernel {

HWY_EXPORT(Row);

namespace {

// The columns of the row (from x0 on) that may show the fish; the rest are transparent. A row
// is drawn in blocks of eight pixels from x0 on, and the span keeps to them: a vector then
// holds the very pixels it holds when the whole row is drawn, on every target.
V2SpriteReach::Span shown(const Frame& f, int y, int x0, int count) {
    if (!f.reached) return {0, count};
    // How far from its pixel's centre a sample may lie: the blur's taps (at most 0.77 of the
    // radius away) and the refraction's displacement, at most the water's largest times the
    // mask's largest, both a little wider for the floats' rounding.
    double radius = 0.77 * std::max(0.0f, f.tint[3]);
    if (f.refracts)
        radius += 1.001 * std::abs(double(f.origin[3]) * double(f.maximumDisplacement) * double(f.maskPeak)) + 1e-3;
    const double cx = double(x0) + 0.5 + double(f.origin[0]), cy = double(y) + 0.5 + double(f.origin[1]);
    V2SpriteReach::Span span = V2SpriteReach::reached(f.bodyBands, f.body0, f.body1, cx, cy, radius, count);
    if (f.fin0[3] > 0 && f.fin.texels) {
        const V2SpriteReach::Span fin = V2SpriteReach::reached(f.finBands, f.fin0, f.fin1, cx, cy, radius, count);
        if (span.empty())
            span = fin;
        else if (!fin.empty())
            span = {std::min(span.first, fin.first), std::max(span.end, fin.end)};
    }
    if (span.empty()) return span;
    constexpr int block = 8;
    return {span.first / block * block, std::min(count, (span.end + block - 1) / block * block)};
}

}  // namespace

void row(const Frame& frame, int y, int x0, int count, std::uint32_t* out) {
    if (count <= 0) return;
    const V2SpriteReach::Span span = shown(frame, y, x0, count);
    if (span.empty()) {
        std::fill(out, out + count, 0u);
        return;
    }
    std::fill(out, out + span.first, 0u);
    std::fill(out + span.end, out + count, 0u);
    HWY_DYNAMIC_DISPATCH(Row)(frame, y, x0 + span.first, span.end - span.first, out + span.first);
}

}  // namespace zorvik::V2SwimmerCpuKernel
#endif
