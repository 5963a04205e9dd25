// The water's per-row kernels, compiled once per SIMD target. Float maths without fused
// multiply-adds or approximate reciprocals, so every target gives the same bytes.

#include "core/pixels/simd_compile.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/zones/v2_water_cpu_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <algorithm>

#include <hwy/highway.h>

#include "core/pixels/pixel_kernels-inl.h"
#include "core/zones/v2_water_cpu_kernels.h"

HWY_BEFORE_NAMESPACE();
namespace zorvik::V2WaterKernels::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
namespace px = zorvik::pixels::HWY_NAMESPACE;

using DF = hn::ScalableTag<float>;
using VF = hn::Vec<DF>;

// ramp() of the scalar parts, for a vector.
HWY_INLINE VF Ramp(DF df, float e0, float e1, VF x) {
    if (!(e1 > e0)) return hn::IfThenElseZero(hn::Ge(x, hn::Set(df, e1)), hn::Set(df, 1.0f));
    const VF t = px::Clamp01(df, hn::Mul(hn::Sub(x, hn::Set(df, e0)), hn::Set(df, 1.0f / (e1 - e0))));
    return hn::Mul(hn::Mul(t, t), hn::Sub(hn::Set(df, 3.0f), hn::Add(t, t)));
}

HWY_INLINE VF Luma(DF df, VF r, VF g, VF b) {
    return hn::Add(hn::Add(hn::Mul(r, hn::Set(df, 0.2126f)), hn::Mul(g, hn::Set(df, 0.7152f))),
                   hn::Mul(b, hn::Set(df, 0.0722f)));
}

// The background's colour channels at texel coordinates, filtered like SampleBilinear (the
// alpha, always whole under water, is not needed).
HWY_INLINE void BackgroundAt(DF df, const pixels::Bgra8View& image, VF x, VF y, VF& r, VF& g, VF& b) {
    const hn::RebindToSigned<DF> di;
    const hn::RebindToUnsigned<DF> du;
    const auto u = px::detail::Tap(df, x, image.width, pixels::Edge::clamp);
    const auto v = px::detail::Tap(df, y, image.height, pixels::Edge::clamp);
    const auto* base = reinterpret_cast<const std::int32_t*>(image.data);
    const auto stride = hn::Set(di, static_cast<std::int32_t>(image.stride));
    const auto top = hn::Mul(v.i0, stride), bottom = hn::Mul(v.i1, stride);
    const auto p00 = hn::BitCast(du, hn::GatherIndex(di, base, hn::Add(top, u.i0)));
    const auto p10 = hn::BitCast(du, hn::GatherIndex(di, base, hn::Add(top, u.i1)));
    const auto p01 = hn::BitCast(du, hn::GatherIndex(di, base, hn::Add(bottom, u.i0)));
    const auto p11 = hn::BitCast(du, hn::GatherIndex(di, base, hn::Add(bottom, u.i1)));
    const auto byte = hn::Set(du, 0xFFu);
    const VF scale = hn::Set(df, pixels::inverse255);
    const auto channel = [&](auto shifted) {
        const auto at = [&](hn::Vec<decltype(du)> p) {
            return hn::Mul(hn::ConvertTo(df, hn::BitCast(di, hn::And(shifted(p), byte))), scale);
        };
        const VF a = at(p00), bb = at(p10), c = at(p01), d = at(p11);
        const VF upper = hn::Add(a, hn::Mul(u.w, hn::Sub(bb, a))), lower = hn::Add(c, hn::Mul(u.w, hn::Sub(d, c)));
        return hn::Add(upper, hn::Mul(v.w, hn::Sub(lower, upper)));
    };
    r = channel([](auto p) { return hn::ShiftRight<16>(p); });
    g = channel([](auto p) { return hn::ShiftRight<8>(p); });
    b = channel([](auto p) { return p; });
}

void Shade(const Frame& f, const Row& row) {
    const DF df;
    const hn::RebindToSigned<DF> di;
    const int lanes = static_cast<int>(hn::Lanes(df));
    const VF ay = hn::Set(df, static_cast<float>(row.y) + 0.5f + f.originY);
    const VF inverse512 = hn::Set(df, 1.0f / 512.0f);
    const VF flowWidth = hn::Set(df, static_cast<float>(f.flow.width));
    const VF inverseWidth = hn::Set(df, 1.0f / static_cast<float>(f.flow.width));
    const VF one = hn::Set(df, 1.0f);
    const VF ly = hn::Sub(ay, hn::Set(df, f.backgroundY));
    const bool flicker = f.flickerAmount > 0.0f;
    for (int i = 0; i < row.count; i += lanes) {
        const int x = row.x0 + i;
        const VF ax = hn::Add(hn::ConvertTo(df, hn::Iota(di, x)), hn::Set(df, 0.5f + f.originX));
        const VF mask = hn::LoadU(df, row.mask + i);
        if (hn::AllFalse(df, hn::Gt(mask, hn::Zero(df)))) {
            // Outside the water the base shows, whatever the colour: none is made.
            hn::StoreU(hn::Zero(df), df, row.red + i);
            hn::StoreU(hn::Zero(df), df, row.green + i);
            hn::StoreU(hn::Zero(df), df, row.blue + i);
            continue;
        }
        // The flow between the two texels of its filtered row, tiled.
        VF u = hn::Sub(hn::Mul(hn::Add(hn::Mul(ax, inverse512), hn::Set(df, f.scrollX)), flowWidth), hn::Set(df, 0.5f));
        u = hn::IfThenElseZero(hn::Eq(u, u), u);
        u = hn::Sub(u, hn::Mul(flowWidth, hn::Floor(hn::Mul(u, inverseWidth))));
        u = hn::IfThenElseZero(hn::And(hn::Ge(u, hn::Zero(df)), hn::Lt(u, flowWidth)), u);
        const VF lower = hn::Floor(u);
        const VF w = hn::Sub(u, lower);
        const auto texel = hn::ConvertTo(di, lower);
        VF x0, x1, y0, y1;
        // A flow of one texel per pixel reads consecutive texels: loads instead of gathers (the
        // same values either way).
        const int first = hn::GetLane(texel);
        const auto offset = hn::Sub(texel, hn::Set(di, first));
        if (hn::AllTrue(di, hn::Eq(texel, hn::Iota(di, first))) && first + lanes <= f.flow.width) {
            hn::LoadInterleaved2(df, row.flow + 2 * first, x0, y0);
            hn::LoadInterleaved2(df, row.flow + 2 * first + 2, x1, y1);
        } else if (first >= 0 && first < f.flow.width &&
                   hn::AllTrue(di, hn::And(hn::Gt(offset, hn::Set(di, -1)), hn::Lt(offset, hn::Set(di, lanes - 1))))) {
            // A coarser flow (several pixels a texel) reads a few texels from first on: one load
            // and lane shuffles instead of gathers (the same values either way).
            VF tx, ty;
            hn::LoadInterleaved2(df, row.flow + 2 * first, tx, ty);
            const auto at0 = hn::IndicesFromVec(df, offset);
            const auto at1 = hn::IndicesFromVec(df, hn::Add(offset, hn::Set(di, 1)));
            x0 = hn::TableLookupLanes(tx, at0);
            x1 = hn::TableLookupLanes(tx, at1);
            y0 = hn::TableLookupLanes(ty, at0);
            y1 = hn::TableLookupLanes(ty, at1);
        } else {
            const auto index = hn::Add(texel, texel);
            const auto next = hn::Add(index, hn::Set(di, 2));
            const auto second = hn::Set(di, 1);
            x0 = hn::GatherIndex(df, row.flow, index);
            x1 = hn::GatherIndex(df, row.flow, next);
            y0 = hn::GatherIndex(df, row.flow, hn::Add(index, second));
            y1 = hn::GatherIndex(df, row.flow, hn::Add(next, second));
        }
        VF dx = hn::Add(x0, hn::Mul(w, hn::Sub(x1, x0)));
        VF dy = hn::Add(y0, hn::Mul(w, hn::Sub(y1, y0)));
        // At most the largest displacement where the mask is full, times the warp envelope.
        const VF length = hn::Sqrt(hn::Add(hn::Mul(dx, dx), hn::Mul(dy, dy)));
        const VF limit = hn::Min(one, hn::Div(one, hn::Max(length, hn::Set(df, 0.00001f))));
        const VF k = hn::Mul(hn::Mul(limit, hn::Set(df, f.maximumDisplacement)), mask);
        dx = hn::Mul(hn::Mul(dx, k), hn::Set(df, f.warpX));
        dy = hn::Mul(hn::Mul(dy, k), hn::Set(df, f.warpY));
        const VF lx = hn::Sub(ax, hn::Set(df, f.backgroundX));
        VF r, g, b;
        BackgroundAt(df, f.background, hn::Add(lx, dx), hn::Add(ly, dy), r, g, b);

        const VF bright = Ramp(df, f.glintThreshold, std::min(1.0f, f.glintThreshold + 0.12f), Luma(df, r, g, b));
        const VF wave = hn::LoadU(df, f.wave + x);
        VF gain = hn::Add(one, hn::Mul(hn::Mul(hn::Mul(hn::Set(df, f.glintAmount), bright), hn::Set(df, f.glintEnvelope)), wave));
        r = hn::Mul(r, gain);
        g = hn::Mul(g, gain);
        b = hn::Mul(b, gain);
        if (flicker) {
            const VF lit = Ramp(df, f.flickerThreshold, std::min(1.0f, f.flickerThreshold + 0.15f), Luma(df, r, g, b));
            gain = hn::Add(one, hn::Mul(hn::Mul(hn::Set(df, f.flickerAmount), lit), hn::Set(df, f.flickerWave)));
            r = hn::Mul(r, gain);
            g = hn::Mul(g, gain);
            b = hn::Mul(b, gain);
        }
        hn::StoreU(r, df, row.red + i);
        hn::StoreU(g, df, row.green + i);
        hn::StoreU(b, df, row.blue + i);
    }
}

void Finish(const Frame& f, const Row& row) {
    const DF df;
    const hn::RebindToUnsigned<DF> du;
    const int lanes = static_cast<int>(hn::Lanes(df));
    const VF gain = hn::Set(df, 1.0f + f.gain);
    const VF one = hn::Set(df, 1.0f);
    const auto opaque = hn::Set(du, 0xFF000000u);
    for (int i = 0; i < row.count; i += lanes) {
        const VF mask = hn::LoadU(df, row.mask + i);
        const auto water = hn::Gt(mask, hn::Zero(df));
        if (!row.ringRed && hn::AllFalse(df, water)) {
            // Outside the water and with no ring light the base shows as it is (its bytes come
            // back unchanged through the unpacking and packing below).
            hn::StoreU(hn::Or(hn::LoadU(du, row.base + i), opaque), du, row.out + i);
            continue;
        }
        const px::RgbaV<DF> base = px::UnpackBgra8(df, hn::LoadU(du, row.base + i));
        const auto mix = [&](VF under, const float* colour) {
            const VF lit = px::Clamp01(df, hn::Mul(hn::LoadU(df, colour + i), gain));
            return hn::IfThenElse(water, hn::Add(under, hn::Mul(hn::Sub(lit, under), mask)), under);
        };
        px::RgbaV<DF> c{mix(base.r, row.red), mix(base.g, row.green), mix(base.b, row.blue), one};
        if (row.ringRed) {
            c.r = hn::Add(c.r, hn::LoadU(df, row.ringRed + i));
            c.g = hn::Add(c.g, hn::LoadU(df, row.ringGreen + i));
            c.b = hn::Add(c.b, hn::LoadU(df, row.ringBlue + i));
        }
        // Packing clamps to 1; the alpha is whole.
        hn::StoreU(hn::Or(px::PackBgra8(df, c), opaque), du, row.out + i);
    }
}

}  // namespace zorvik::V2WaterKernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zorvik::V2WaterKernels {

HWY_EXPORT(Shade);
HWY_EXPORT(Finish);

void shade(const Frame& frame, const Row& row) { HWY_DYNAMIC_DISPATCH(Shade)(frame, row); }
void finish(const Frame& frame, const Row& row) { HWY_DYNAMIC_DISPATCH(Finish)(frame, row); }

}  // namespace zorvik::V2WaterKernels
#endif
