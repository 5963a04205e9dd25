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

// The background's colour channels at positions in texels from texel (0, 0)'s centre, read
// between texels in fixed point (the alpha, always whole under water, is not needed).
HWY_INLINE void BackgroundAt(DF df, const pixels::Bgra8View& image, VF x, VF y, VF& r, VF& g, VF& b) {
    const hn::RebindToSigned<DF> di;
    // In 1/256 texel, kept far inside 32 bits (anything that far out clamps to the edge anyway).
    // NaN reads as 0.
    x = hn::IfThenElseZero(hn::Eq(x, x), x);
    y = hn::IfThenElseZero(hn::Eq(y, y), y);
    const VF limit = hn::Set(df, 8.0e6f), scale = hn::Set(df, 256.0f);
    const auto sx = hn::ConvertTo(di, hn::Floor(hn::Min(hn::Max(hn::Mul(x, scale), hn::Neg(limit)), limit)));
    const auto sy = hn::ConvertTo(di, hn::Floor(hn::Min(hn::Max(hn::Mul(y, scale), hn::Neg(limit)), limit)));
    const px::RgbaV<DF> c = px::UnpackBgra8(df, px::SampleFixed(di, image, sx, sy));
    r = c.r;
    g = c.g;
    b = c.b;
}

// The flow at zone columns `column` + lane (absolute x + 0.5 + originX) of the row's filtered
// flow row, tiled, clamped to the unit circle.
HWY_INLINE void FlowAt(const Frame& f, const Row& row, int column, VF& dx, VF& dy) {
    const DF df;
    const hn::RebindToSigned<DF> di;
    const int lanes = static_cast<int>(hn::Lanes(df));
    const VF flowWidth = hn::Set(df, static_cast<float>(f.flow.width));
    const VF one = hn::Set(df, 1.0f);
    const VF ax = hn::Add(hn::ConvertTo(df, hn::Iota(di, column)), hn::Set(df, 0.5f + f.originX));
    // Between the two texels of the filtered row.
    const VF tile = hn::Add(hn::Mul(ax, hn::Set(df, 1.0f / 512.0f)), hn::Set(df, f.scrollX));
    VF u = hn::Sub(hn::Mul(tile, flowWidth), hn::Set(df, 0.5f));
    u = hn::IfThenElseZero(hn::Eq(u, u), u);
    u = hn::Sub(u, hn::Mul(flowWidth, hn::Floor(hn::Mul(u, hn::Set(df, 1.0f / static_cast<float>(f.flow.width))))));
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
    dx = hn::Add(x0, hn::Mul(w, hn::Sub(x1, x0)));
    dy = hn::Add(y0, hn::Mul(w, hn::Sub(y1, y0)));
    // A flow within the unit circle stays as it is (exactly what the scale of 1 gives).
    const VF squared = hn::Add(hn::Mul(dx, dx), hn::Mul(dy, dy));
    if (!hn::AllTrue(df, hn::Le(squared, one))) {
        const VF limit = hn::Min(one, hn::Div(one, hn::Max(hn::Sqrt(squared), hn::Set(df, 0.00001f))));
        dx = hn::Mul(dx, limit);
        dy = hn::Mul(dy, limit);
    }
}

void Shade(const Frame& f, const Row& row) {
    const DF df;
    const hn::RebindToSigned<DF> di;
    const int lanes = static_cast<int>(hn::Lanes(df));
    const VF ay = hn::Set(df, static_cast<float>(row.y) + 0.5f + f.originY);
    const VF one = hn::Set(df, 1.0f);
    // Pixel centres in background texels from texel (0, 0)'s centre.
    const VF texelX = hn::Set(df, f.backgroundX + 0.5f);
    const VF ly = hn::Sub(ay, hn::Set(df, f.backgroundY + 0.5f));
    const bool flicker = f.flickerAmount > 0.0f;

    // The flow tiles every 512 pixels across: a row's is computed once for each column modulo
    // 512, in vectors that start on multiples of the lanes (so any rectangle of the row gets the
    // same values), then read from there; the first vector's worth repeats past the end.
    constexpr int period = flowPeriod;
    HWY_ALIGN float flowX[period + rowPadding] = {}, flowY[period + rowPadding] = {};
    const int start = row.x0 % period;
    for (int column = 0; column < period; column += lanes) {
        // Only vectors the row's columns reach, modulo the period.
        const int into = (column - start + period) % period, before = (start - column + period) % period;
        if (row.count < period && into >= row.count && before >= lanes) continue;
        VF dx, dy;
        FlowAt(f, row, column, dx, dy);
        hn::Store(dx, df, flowX + column);
        hn::Store(dy, df, flowY + column);
    }
    std::copy(flowX, flowX + rowPadding, flowX + period);
    std::copy(flowY, flowY + rowPadding, flowY + period);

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
        // At most the largest displacement where the mask is full, times the warp envelope.
        const VF k = hn::Mul(hn::Set(df, f.maximumDisplacement), mask);
        const VF dx = hn::Mul(hn::Mul(hn::LoadU(df, flowX + x % period), k), hn::Set(df, f.warpX));
        const VF dy = hn::Mul(hn::Mul(hn::LoadU(df, flowY + x % period), k), hn::Set(df, f.warpY));
        VF r, g, b;
        BackgroundAt(df, f.background, hn::Add(hn::Sub(ax, texelX), dx), hn::Add(ly, dy), r, g, b);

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
    // The out row holds exactly count pixels: the last, partial vector goes through a copy.
    HWY_ALIGN std::uint32_t last[hn::MaxLanes(DF())];
    const auto store = [&](hn::Vec<decltype(du)> pixels, int i) {
        if (i + lanes <= row.count) {
            hn::StoreU(pixels, du, row.out + i);
        } else {
            hn::Store(pixels, du, last);
            std::copy(last, last + (row.count - i), row.out + i);
        }
    };
    for (int i = 0; i < row.count; i += lanes) {
        const VF mask = hn::LoadU(df, row.mask + i);
        const auto water = hn::Gt(mask, hn::Zero(df));
        if (!row.ringRed && hn::AllFalse(df, water)) {
            // Outside the water and with no ring light the base shows as it is (its bytes come
            // back unchanged through the unpacking and packing below).
            store(hn::Or(hn::LoadU(du, row.base + i), opaque), i);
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
        store(hn::Or(px::PackBgra8(df, c), opaque), i);
    }
}

void AddBand(const Band& e, const Row& row, float originX, float ay, int first, int last) {
    const DF df;
    const hn::RebindToSigned<DF> di;
    const int lanes = static_cast<int>(hn::Lanes(df));
    const float dyScaled = (ay - e.cy) / e.sy;
    const VF dyTerm = hn::Set(df, dyScaled * dyScaled);
    const VF cx = hn::Set(df, e.cx), sx = hn::Set(df, e.sx), left = hn::Set(df, e.left), right = hn::Set(df, e.right);
    const VF one = hn::Set(df, 1.0f), middle = hn::Set(df, 128.0f / 255.0f), knee = hn::Set(df, 0.42f);
    const VF red = hn::Set(df, e.rgb[0]), green = hn::Set(df, e.rgb[1]), blue = hn::Set(df, e.rgb[2]);
    const VF weight = hn::Set(df, e.weight);
    for (int x = first; x < last; x += lanes) {
        const VF ax = hn::Add(hn::Add(hn::ConvertTo(df, hn::Iota(di, x)), hn::Set(df, 0.5f)), hn::Set(df, originX));
        const VF dx = hn::Sub(ax, cx);
        const VF scaled = hn::Div(dx, sx);
        const VF rho = hn::Sqrt(hn::Add(hn::Mul(scaled, scaled), dyTerm));
        const auto reached = hn::And(hn::And(hn::Ge(ax, left), hn::Le(ax, right)),
                                     hn::And(hn::Le(hn::Abs(dx), sx), hn::Lt(rho, one)));
        const auto inside = hn::And(reached, hn::Lt(hn::Iota(df, static_cast<float>(x - last)), hn::Zero(df)));
        if (hn::AllFalse(df, inside)) continue;
        // mix(1, 128/255, ρ/0.42) inside the knee, mix(128/255, 0, (ρ − 0.42)/0.58) beyond.
        const VF near = hn::Add(one, hn::Mul(hn::Sub(middle, one), hn::Div(rho, knee)));
        const VF far = hn::Add(middle, hn::Mul(hn::Sub(hn::Zero(df), middle), hn::Div(hn::Sub(rho, knee), hn::Set(df, 0.58f))));
        const VF value = hn::IfThenElseZero(inside, hn::IfThenElse(hn::Lt(rho, knee), near, far));
        const std::size_t i = static_cast<std::size_t>(x - row.x0);
        hn::StoreU(hn::Add(hn::LoadU(df, row.red + i), hn::Mul(hn::Mul(red, value), weight)), df, row.red + i);
        hn::StoreU(hn::Add(hn::LoadU(df, row.green + i), hn::Mul(hn::Mul(green, value), weight)), df, row.green + i);
        hn::StoreU(hn::Add(hn::LoadU(df, row.blue + i), hn::Mul(hn::Mul(blue, value), weight)), df, row.blue + i);
    }
}

}  // namespace zorvik::V2WaterKernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zorvik::V2WaterKernels {

HWY_EXPORT(Shade);
HWY_EXPORT(Finish);
HWY_EXPORT(AddBand);

void shade(const Frame& frame, const Row& row) { HWY_DYNAMIC_DISPATCH(Shade)(frame, row); }
void finish(const Frame& frame, const Row& row) { HWY_DYNAMIC_DISPATCH(Finish)(frame, row); }
void addBand(const Band& band, const Row& row, float originX, float ay, int first, int last) {
    HWY_DYNAMIC_DISPATCH(AddBand)(band, row, originX, ay, first, last);
}

}  // namespace zorvik::V2WaterKernels
#endif
