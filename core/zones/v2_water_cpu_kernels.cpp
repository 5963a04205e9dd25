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
    const VF t = px::Clamp01(df, hn::Div(hn::Sub(x, hn::Set(df, e0)), hn::Set(df, e1 - e0)));
    return hn::Mul(hn::Mul(t, t), hn::Sub(hn::Set(df, 3.0f), hn::Add(t, t)));
}

HWY_INLINE VF Luma(DF df, VF r, VF g, VF b) {
    return hn::Add(hn::Add(hn::Mul(r, hn::Set(df, 0.2126f)), hn::Mul(g, hn::Set(df, 0.7152f))),
                   hn::Mul(b, hn::Set(df, 0.0722f)));
}

void Shade(const Frame& f, const Row& row) {
    const DF df;
    const hn::RebindToSigned<DF> di;
    const int lanes = static_cast<int>(hn::Lanes(df));
    const VF ay = hn::Set(df, static_cast<float>(row.y) + 0.5f + f.originY);
    const VF inverse512 = hn::Set(df, 1.0f / 512.0f);
    const VF flowWidth = hn::Set(df, static_cast<float>(f.flow.width));
    const VF flowHeight = hn::Set(df, static_cast<float>(f.flow.height));
    const VF flowV = hn::Mul(hn::Add(hn::Mul(ay, inverse512), hn::Set(df, f.scrollY)), flowHeight);
    const VF one = hn::Set(df, 1.0f);
    const VF ly = hn::Sub(ay, hn::Set(df, f.backgroundY));
    const bool flicker = f.flickerAmount > 0.0f;
    for (int i = 0; i < row.count; i += lanes) {
        const int x = row.x0 + i;
        const VF ax = hn::Add(hn::ConvertTo(df, hn::Iota(di, x)), hn::Set(df, 0.5f + f.originX));
        const VF mask = hn::LoadU(df, row.mask + i);
        const VF flowU = hn::Mul(hn::Add(hn::Mul(ax, inverse512), hn::Set(df, f.scrollX)), flowWidth);
        VF dx = px::SampleBilinear(df, f.flow, flowU, flowV, 0, pixels::Edge::repeat);
        VF dy = px::SampleBilinear(df, f.flow, flowU, flowV, 1, pixels::Edge::repeat);
        // At most the largest displacement where the mask is full, times the warp envelope.
        const VF length = hn::Sqrt(hn::Add(hn::Mul(dx, dx), hn::Mul(dy, dy)));
        const VF limit = hn::Min(one, hn::Div(one, hn::Max(length, hn::Set(df, 0.00001f))));
        const VF k = hn::Mul(hn::Mul(limit, hn::Set(df, f.maximumDisplacement)), mask);
        dx = hn::Mul(hn::Mul(dx, k), hn::Set(df, f.warpX));
        dy = hn::Mul(hn::Mul(dy, k), hn::Set(df, f.warpY));
        const VF lx = hn::Sub(ax, hn::Set(df, f.backgroundX));
        const px::RgbaV<DF> c = px::SampleBilinear(df, f.background, hn::Add(lx, dx), hn::Add(ly, dy));
        VF r = c.r, g = c.g, b = c.b;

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
        const px::RgbaV<DF> base = px::UnpackBgra8(df, hn::LoadU(du, row.base + i));
        const auto water = hn::Gt(mask, hn::Zero(df));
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
