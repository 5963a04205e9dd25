// The water's per-row kernels, compiled once per SIMD target. The displacement and the bands'
// shapes in float maths without fused multiply-adds or approximate reciprocals, the colour in
// 16-bit fixed point, so every target gives the same bytes.

#include "base/pixels/simd_compile.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/zones/water/v2_water_kernels_cpu.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <algorithm>
#include <cmath>

#include <hwy/cache_control.h>
#include <hwy/highway.h>

#include "base/pixels/pixel_kernels-inl.h"
#include "core/zones/water/v2_water_kernels_cpu.h"

HWY_BEFORE_NAMESPACE();
namespace zorvik::V2WaterKernels::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
namespace px = zorvik::pixels::HWY_NAMESPACE;

using DF = hn::ScalableTag<float>;
using VF = hn::Vec<DF>;

using D16 = hn::ScalableTag<std::int16_t>;
using V16 = hn::Vec<D16>;
// A byte a lane, as many lanes as D16: the channels of BGRA8 pixels, one pixel a lane.
using D8 = hn::Rebind<std::uint8_t, D16>;
using V8 = hn::Vec<D8>;

static_assert(hn::MaxLanes(D16()) <= rowPadding, "a row's padding holds a whole vector");

// The luma of fixed-point colours, with weights that add up to a whole.
HWY_INLINE V16 Luma(D16 d, V16 r, V16 g, V16 b) {
    return hn::SaturatedAdd(hn::SaturatedAdd(hn::MulFixedPoint15(r, hn::Set(d, std::int16_t{6966})),
                                             hn::MulFixedPoint15(g, hn::Set(d, std::int16_t{23436}))),
                            hn::MulFixedPoint15(b, hn::Set(d, std::int16_t{2366})));
}

// The ramp's smoothstep of x, in Q15: 3t² − 2t³ as t² + 2t²(1 − t).
HWY_INLINE V16 Ramp(D16 d, const FixedRamp& ramp, V16 x) {
    if (ramp.step) return hn::IfThenZeroElse(hn::Lt(x, hn::Set(d, ramp.to)), hn::Set(d, std::int16_t{q15One}));
    const V16 distance = hn::Min(hn::Max(hn::SaturatedSub(x, hn::Set(d, ramp.from)), hn::Zero(d)),
                                 hn::Set(d, static_cast<std::int16_t>(ramp.to - ramp.from)));
    const V16 t = hn::Min(hn::SaturatedAdd(hn::Mul(distance, hn::Set(d, ramp.whole)),
                                           hn::MulFixedPoint15(distance, hn::Set(d, ramp.fraction))),
                          hn::Set(d, std::int16_t{q15One}));
    const V16 t2 = hn::MulFixedPoint15(t, t);
    const V16 t3 = hn::MulFixedPoint15(t2, t);
    return hn::SaturatedAdd(t2, hn::ShiftLeft<1>(hn::Sub(t2, t3)));
}

// Each channel times 1 + gain · the ramp of its luma (gain Q15 per lane). A vector whose lanes
// all lie below the ramp, as most water lies below a glint's threshold, stays as it is.
HWY_INLINE void Brighten(D16 d, const FixedRamp& ramp, V16 gain, V16& r, V16& g, V16& b) {
    // A lane's luma is at most its largest channel and a unit more (the weights add up to a
    // whole, and each of the three products rounds up by at most half a unit): where the largest
    // channels lie a unit and more below the ramp, so does the luma, and that is cheaper to see.
    const V16 most = hn::Max(hn::Max(r, g), b);
    if (ramp.step ? ramp.to > -32767 && hn::AllTrue(d, hn::Lt(most, hn::Set(d, static_cast<std::int16_t>(ramp.to - 1))))
                  : hn::AllTrue(d, hn::Lt(most, hn::Set(d, ramp.from))))
        return;
    const V16 luma = Luma(d, r, g, b);
    if (ramp.step ? hn::AllTrue(d, hn::Lt(luma, hn::Set(d, ramp.to))) : hn::AllFalse(d, hn::Gt(luma, hn::Set(d, ramp.from))))
        return;
    const V16 k = hn::MulFixedPoint15(Ramp(d, ramp, luma), gain);
    r = hn::SaturatedAdd(r, hn::MulFixedPoint15(r, k));
    g = hn::SaturatedAdd(g, hn::MulFixedPoint15(g, k));
    b = hn::SaturatedAdd(b, hn::MulFixedPoint15(b, k));
}

#if HWY_TARGET == HWY_SCALAR
// What the sampler gives for a float vector's worth of pixels: the pixels themselves.
using Sampled = hn::Vec<hn::RebindToUnsigned<DF>>;

HWY_INLINE Sampled NoSample() { return hn::Zero(hn::RebindToUnsigned<DF>()); }

HWY_INLINE Sampled SampleAt(const pixels::Bgra8View& image, hn::Vec<hn::RebindToSigned<DF>> sx, hn::Vec<hn::RebindToSigned<DF>> sy) {
    return px::SampleFixed(hn::RebindToSigned<DF>(), image, sx, sy);
}

// A 16-bit vector's worth of sampled pixels as the fixed-point colour, a lane a pixel.
HWY_INLINE void Channels(D16 d16, const Sampled* sampled, V16& r, V16& g, V16& b) {
    const D8 d8;
    HWY_ALIGN std::uint32_t pixels[hn::MaxLanes(D16())];
    hn::Store(sampled[0], hn::RebindToUnsigned<DF>(), pixels);
    V8 b8, g8, r8, a8;
    hn::LoadInterleaved4(d8, reinterpret_cast<const std::uint8_t*>(pixels), b8, g8, r8, a8);
    r = hn::ShiftLeft<6>(hn::PromoteTo(d16, r8));
    g = hn::ShiftLeft<6>(hn::PromoteTo(d16, g8));
    b = hn::ShiftLeft<6>(hn::PromoteTo(d16, b8));
}
#else
// What the sampler gives for a float vector's worth of pixels: their channels split, blue and
// red in one vector, green and alpha in the other, a byte in each 16-bit half of a pixel's lane.
using Sampled = px::detail::PixelHalves<hn::RebindToUnsigned<DF>>;

HWY_INLINE Sampled NoSample() { return {hn::Zero(D16()), hn::Zero(D16())}; }

HWY_INLINE Sampled SampleAt(const pixels::Bgra8View& image, hn::Vec<hn::RebindToSigned<DF>> sx, hn::Vec<hn::RebindToSigned<DF>> sy) {
    return px::SampleFixedHalves(hn::RebindToSigned<DF>(), image, sx, sy);
}

// A 16-bit vector's worth of sampled pixels (two float vectors' worth) as the fixed-point
// colour, a lane a pixel: each half shifted to the colour's place at once (a byte moved up by
// 6 stays within its 16 bits), then the channels gathered in order.
HWY_INLINE void Channels(D16 d16, const Sampled* sampled, V16& r, V16& g, V16& b) {
    const hn::RebindToUnsigned<D16> du16;
    const hn::Repartition<std::uint32_t, D16> du32;
    const auto place = [&](V16 half) { return hn::BitCast(du16, hn::ShiftLeft<6>(hn::BitCast(du32, half))); };
    const auto blueRed0 = place(sampled[0].even), blueRed1 = place(sampled[1].even);
    const auto green0 = place(sampled[0].odd), green1 = place(sampled[1].odd);
    b = hn::BitCast(d16, hn::ConcatEven(du16, blueRed1, blueRed0));
    r = hn::BitCast(d16, hn::ConcatOdd(du16, blueRed1, blueRed0));
    g = hn::BitCast(d16, hn::ConcatEven(du16, green1, green0));
}
#endif

// Floats known to lie far inside the integers' range as integers: whole ones as they are
// (ConvertTo), any to the nearest, ties to even (NearestInt). On AVX2 without the fix-up Highway
// adds for values beyond that range, which these never reach: the same integers.
HWY_INLINE hn::Vec<hn::RebindToSigned<DF>> WholeInRange(VF whole) {
#if HWY_TARGET == HWY_AVX2
    return hn::Vec<hn::RebindToSigned<DF>>{_mm256_cvttps_epi32(whole.raw)};
#else
    return hn::ConvertTo(hn::RebindToSigned<DF>(), whole);
#endif
}

HWY_INLINE hn::Vec<hn::RebindToSigned<DF>> NearestInRange(VF v) {
#if HWY_TARGET == HWY_AVX2
    return hn::Vec<hn::RebindToSigned<DF>>{_mm256_cvtps_epi32(v.raw)};
#else
    return hn::NearestInt(v);
#endif
}

// Positions in texels from texel (0, 0)'s centre as the sampler takes them: in 1/256 texel,
// rounded down, kept far inside 32 bits (anything that far out clamps to the edge anyway); NaN
// reads as 0.
HWY_INLINE hn::Vec<hn::RebindToSigned<DF>> FixedPosition(DF df, VF v) {
    v = hn::IfThenElseZero(hn::Eq(v, v), v);
    const VF limit = hn::Set(df, 8.0e6f);
    return WholeInRange(hn::Floor(hn::Min(hn::Max(hn::Mul(v, hn::Set(df, 256.0f)), hn::Neg(limit)), limit)));
}

// The flow at zone columns `column` + lane (a multiple of the lanes, below flowPeriod) of the
// row's filtered flow row, tiled, clamped to the unit circle; the texels and weights across are
// the frame's.
HWY_INLINE void FlowAt(const Frame& f, const Row& row, int column, VF& dx, VF& dy) {
    const DF df;
    const hn::RebindToSigned<DF> di;
    const int lanes = static_cast<int>(hn::Lanes(df));
    const VF one = hn::Set(df, 1.0f);
    const auto texel = hn::LoadU(di, f.flowTexel + column);
    const VF w = hn::LoadU(df, f.flowWeight + column);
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

void Columns(const Frame& f, int width, float* columnX, std::int32_t* flowTexel, float* flowWeight) {
    const DF df;
    const hn::RebindToSigned<DF> di;
    const int lanes = static_cast<int>(hn::Lanes(df));
    const VF flowWidth = hn::Set(df, static_cast<float>(f.flow.width));
    const VF centre = hn::Set(df, 0.5f + f.originX), texelX = hn::Set(df, f.backgroundX + 0.5f);
    for (int x = 0; x < width; x += lanes)
        hn::StoreU(hn::Sub(hn::Add(hn::ConvertTo(df, hn::Iota(di, x)), centre), texelX), df, columnX + x);
    for (int column = 0; column < flowPeriod; column += lanes) {
        const VF ax = hn::Add(hn::ConvertTo(df, hn::Iota(di, column)), centre);
        // Between the two texels of the filtered row.
        const VF tile = hn::Add(hn::Mul(ax, hn::Set(df, 1.0f / 512.0f)), hn::Set(df, f.scrollX));
        VF u = hn::Sub(hn::Mul(tile, flowWidth), hn::Set(df, 0.5f));
        u = hn::IfThenElseZero(hn::Eq(u, u), u);
        u = hn::Sub(u, hn::Mul(flowWidth, hn::Floor(hn::Mul(u, hn::Set(df, 1.0f / static_cast<float>(f.flow.width))))));
        u = hn::IfThenElseZero(hn::And(hn::Ge(u, hn::Zero(df)), hn::Lt(u, flowWidth)), u);
        const VF lower = hn::Floor(u);
        hn::StoreU(hn::Sub(u, lower), df, flowWeight + column);
        hn::StoreU(hn::ConvertTo(di, lower), di, flowTexel + column);
    }
}

void Shade(const Frame& f, const Row& row) {
    const DF df;
    const hn::RebindToSigned<DF> di;
    const D16 d16;
    const int lanes = static_cast<int>(hn::Lanes(df)), wide = static_cast<int>(hn::Lanes(d16));
    constexpr int parts = static_cast<int>(hn::MaxLanes(D16()) / hn::MaxLanes(DF()));
    const VF ay = hn::Set(df, static_cast<float>(row.y) + 0.5f + f.originY);
    // Pixel centres in background texels from texel (0, 0)'s centre.
    const VF ly = hn::Sub(ay, hn::Set(df, f.backgroundY + 0.5f));
    const VF maximum = hn::Set(df, f.maximumDisplacement), warpX = hn::Set(df, f.warpX), warpY = hn::Set(df, f.warpY);

    // The flow tiles every 512 pixels across: a row's is computed once for each column modulo
    // 512, in vectors that start on multiples of the lanes (so any rectangle of the row gets the
    // same values), then read from there; the first vector's worth repeats past the end. Beside
    // it the displacement where the mask is full, the flow times the largest displacement and
    // the warp envelope, as the pixels would compute it.
    constexpr int period = flowPeriod;
    HWY_ALIGN float flowX[period + rowPadding], flowY[period + rowPadding], fullX[period + rowPadding], fullY[period + rowPadding];
    const int start = row.x0 % period;
    for (int column = 0; column < period; column += lanes) {
        // Only vectors the row's columns reach, modulo the period, are worked out; the others
        // hold zeros, which nothing reads.
        const int into = (column - start + period) % period, before = (start - column + period) % period;
        VF dx = hn::Zero(df), dy = hn::Zero(df);
        if (row.count >= period || into < row.count || before < lanes) FlowAt(f, row, column, dx, dy);
        hn::Store(dx, df, flowX + column);
        hn::Store(dy, df, flowY + column);
        hn::Store(hn::Mul(hn::Mul(dx, maximum), warpX), df, fullX + column);
        hn::Store(hn::Mul(hn::Mul(dy, maximum), warpY), df, fullY + column);
    }
    for (float* flow : {flowX, flowY, fullX, fullY}) std::copy(flow, flow + rowPadding, flow + period);

    const V16 flicker = hn::Set(d16, f.flicker);
    // A float vector's worth of coverage, and the full coverage (a quotient exact at 0 and 1).
    const hn::Rebind<std::int16_t, DF> dh;
    const VF whole = hn::Set(df, static_cast<float>(q15One));
    // The still's row a few rows below this one's reach, which the next rows will read, is
    // fetched into the cache while this one is shaded, a cache line a vector: each row of the
    // still starts new pages, where the processor's own prefetching stops and waits.
    const int reach = static_cast<int>(std::min(std::abs(f.maximumDisplacement), 64.0f));
    const int aheadY = std::clamp(static_cast<int>(std::floor(static_cast<float>(row.y) + f.originY - f.backgroundY)) + reach + 4, 0,
                                  f.background.height - 1);
    const int aheadX = static_cast<int>(std::floor(f.originX - f.backgroundX));
    const std::uint32_t* ahead = f.background.texel(0, aheadY);
    const pixels::Bgra8View background = f.background;
    const float* const columnX = f.columnX;
    for (int i = 0; i < row.count; i += wide) {
        hwy::Prefetch(ahead + std::clamp(row.x0 + i + aheadX, 0, background.width - 1));
        // The displaced pixels of one 16-bit vector, sampled a float vector at a time.
        Sampled sampled[parts];
        bool water = false;
        // Most of the water is whole: one test for the whole vector.
        const bool allWater = hn::AllTrue(d16, hn::Eq(hn::LoadU(d16, row.coverage + i), hn::Set(d16, std::int16_t{q15One})));
        for (int part = 0; part < parts; ++part) {
            const int j = part * lanes;
            const int x = row.x0 + i + j;  // not negative: the modulo of the period is a mask
            const auto coverage = hn::PromoteTo(di, hn::LoadU(dh, row.coverage + i + j));
            if (!allWater && hn::AllTrue(di, hn::Eq(coverage, hn::Zero(di)))) {
                sampled[part] = NoSample();
                continue;
            }
            water = true;
            // At most the largest displacement where the mask is full, times the warp envelope;
            // inside the water (full coverage, a quotient of exactly 1) the largest itself.
            const int column = x & (period - 1);
            VF dx, dy;
            if (allWater || hn::AllTrue(di, hn::Eq(coverage, hn::Set(di, q15One)))) {
                dx = hn::LoadU(df, fullX + column);
                dy = hn::LoadU(df, fullY + column);
            } else {
                const VF k = hn::Mul(maximum, hn::Div(hn::ConvertTo(df, coverage), whole));
                dx = hn::Mul(hn::Mul(hn::LoadU(df, flowX + column), k), warpX);
                dy = hn::Mul(hn::Mul(hn::LoadU(df, flowY + column), k), warpY);
            }
            sampled[part] = SampleAt(background, FixedPosition(df, hn::Add(hn::LoadU(df, columnX + x), dx)),
                                     FixedPosition(df, hn::Add(ly, dy)));
        }
        if (!water) {
            // Outside the water the base shows, whatever the colour: none is made.
            hn::StoreU(hn::Zero(d16), d16, row.red + i);
            hn::StoreU(hn::Zero(d16), d16, row.green + i);
            hn::StoreU(hn::Zero(d16), d16, row.blue + i);
            continue;
        }
        V16 r, g, b;
        Channels(d16, sampled, r, g, b);
        if (f.glint) Brighten(d16, f.glintRamp, hn::LoadU(d16, f.glint + row.x0 + i), r, g, b);
        if (f.flicker != 0) Brighten(d16, f.flickerRamp, flicker, r, g, b);
        hn::StoreU(r, d16, row.red + i);
        hn::StoreU(g, d16, row.green + i);
        hn::StoreU(b, d16, row.blue + i);
    }
}

// Blue, green and red codes (0 … 255, a pixel a 16-bit lane) as opaque BGRA8 pixels.
HWY_INLINE void StoreOpaque(D16 d16, V16 b, V16 g, V16 r, std::uint32_t* target) {
#if HWY_TARGET == HWY_AVX2
    // Each pixel's halves in 16-bit lanes, paired by interleaving: that pairs within each
    // 128-bit block (pixels 0-3 and 8-11, then 4-7 and 12-15), which the blocks' swap puts in
    // order. Cheaper than four byte channels interleaved.
    const hn::RebindToUnsigned<D16> du16;
    const hn::Repartition<std::uint32_t, D16> du32;
    const auto low = hn::BitCast(du16, hn::Or(b, hn::ShiftLeft<8>(g)));
    const auto high = hn::BitCast(du16, hn::Or(r, hn::Set(d16, std::int16_t{-256})));  // alpha 0xFF over red
    const auto first = hn::ZipLower(du32, low, high), second = hn::ZipUpper(du32, low, high);
    hn::StoreU(hn::ConcatLowerLower(du32, second, first), du32, target);
    hn::StoreU(hn::ConcatUpperUpper(du32, second, first), du32, target + hn::Lanes(du32));
#else
    (void)d16;
    const D8 d8;
    hn::StoreInterleaved4(hn::DemoteTo(d8, b), hn::DemoteTo(d8, g), hn::DemoteTo(d8, r), hn::Set(d8, std::uint8_t{0xFF}), d8,
                          reinterpret_cast<std::uint8_t*>(target));
#endif
}

void Finish(const Frame& f, const Row& row) {
    const D16 d16;
    const D8 d8;
    const hn::ScalableTag<std::uint32_t> du;
    const int lanes = static_cast<int>(hn::Lanes(du)), wide = static_cast<int>(hn::Lanes(d16));
    const V16 gain = hn::Set(d16, f.gain);
    const V16 one = hn::Set(d16, std::int16_t{colourOne}), half = hn::Set(d16, std::int16_t{32});
    const V16 full = hn::Set(d16, std::int16_t{q15One});
    const auto opaque = hn::Set(du, 0xFF000000u);
    // The out row holds exactly count pixels: the last, partial vector goes through a copy.
    HWY_ALIGN std::uint32_t last[hn::MaxLanes(D16())];
    for (int i = 0; i < row.count; i += wide) {
        std::uint32_t* const target = i + wide <= row.count ? row.out + i : last;
        const V16 coverage = hn::LoadU(d16, row.coverage + i);
        if (!row.ringRed && hn::AllTrue(d16, hn::Eq(coverage, hn::Zero(d16)))) {
            // Outside the water and with no ring light the base shows as it is (its bytes come
            // back unchanged through the mix below).
            for (int j = 0; j < wide; j += lanes) hn::StoreU(hn::Or(hn::LoadU(du, row.base + i + j), opaque), du, target + j);
        } else if (!row.ringRed && hn::AllTrue(d16, hn::Eq(coverage, full))) {
            // Whole water: the lit colour alone (what the mix below gives there, exactly).
            const auto channel = [&](const std::int16_t* colour) {
                const V16 c = hn::LoadU(d16, colour + i);
                const V16 lit = hn::Min(hn::Max(hn::SaturatedAdd(c, hn::MulFixedPoint15(c, gain)), hn::Zero(d16)), one);
                return hn::ShiftRight<6>(hn::Add(lit, half));
            };
            StoreOpaque(d16, channel(row.blue), channel(row.green), channel(row.red), target);
        } else {
            V8 b8, g8, r8, a8;
            hn::LoadInterleaved4(d8, reinterpret_cast<const std::uint8_t*>(row.base + i), b8, g8, r8, a8);
            const auto channel = [&](V8 base, const std::int16_t* colour, const std::int16_t* ring) {
                const V16 under = hn::ShiftLeft<6>(hn::PromoteTo(d16, base));
                const V16 c = hn::LoadU(d16, colour + i);
                const V16 lit = hn::Min(hn::Max(hn::SaturatedAdd(c, hn::MulFixedPoint15(c, gain)), hn::Zero(d16)), one);
                V16 mixed = hn::Add(under, hn::MulFixedPoint15(hn::Sub(lit, under), coverage));
                if (ring) mixed = hn::SaturatedAdd(mixed, hn::LoadU(d16, ring + i));
                // To the nearest code, clamped to a byte.
                return hn::DemoteTo(d8, hn::ShiftRight<6>(hn::SaturatedAdd(mixed, half)));
            };
            hn::StoreInterleaved4(channel(b8, row.blue, row.ringBlue), channel(g8, row.green, row.ringGreen),
                                  channel(r8, row.red, row.ringRed), hn::Set(d8, std::uint8_t{0xFF}), d8,
                                  reinterpret_cast<std::uint8_t*>(target));
        }
        if (target == last) std::copy(last, last + (row.count - i), row.out + i);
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
    // The light in the fixed-point colour, a float vector's worth of 16-bit lanes at a time.
    const hn::Rebind<std::int16_t, DF> d16;
    const VF one16 = hn::Set(df, static_cast<float>(colourOne)), limit = hn::Set(df, 1.0e6f);
    for (int x = first; x < last; x += lanes) {
        const VF ax = hn::Add(hn::Add(hn::ConvertTo(df, hn::Iota(di, x)), hn::Set(df, 0.5f)), hn::Set(df, originX));
        const VF dx = hn::Sub(ax, cx);
        const VF scaled = hn::Div(dx, sx);
        const VF rho = hn::Sqrt(hn::Add(hn::Mul(scaled, scaled), dyTerm));
        const auto reached = hn::And(hn::And(hn::Ge(ax, left), hn::Le(ax, right)),
                                     hn::And(hn::Le(hn::Abs(dx), sx), hn::Lt(rho, one)));
        // Columns before last (a float Iota is made through memory: the integers' is not).
        const auto inside = hn::And(reached, hn::RebindMask(df, hn::Lt(hn::Iota(di, x), hn::Set(di, last))));
        if (hn::AllFalse(df, inside)) continue;
        // mix(1, 128/255, ρ/0.42) inside the knee, mix(128/255, 0, (ρ − 0.42)/0.58) beyond; a
        // vector wholly on one side of the knee computes that side only.
        const auto within = hn::Lt(rho, knee);
        const auto near = [&] { return hn::Add(one, hn::Mul(hn::Sub(middle, one), hn::Div(rho, knee))); };
        const auto far = [&] {
            return hn::Add(middle, hn::Mul(hn::Sub(hn::Zero(df), middle), hn::Div(hn::Sub(rho, knee), hn::Set(df, 0.58f))));
        };
        const VF light = hn::AllTrue(df, within)    ? near()
                         : hn::AllFalse(df, within) ? far()
                                                    : hn::IfThenElse(within, near(), far());
        const VF value = hn::IfThenElseZero(inside, light);
        const std::size_t i = static_cast<std::size_t>(x - row.x0);
        const auto add = [&](VF rgb, std::int16_t* colour) {
            VF light = hn::Mul(hn::Mul(hn::Mul(rgb, value), weight), one16);
            // NaN adds nothing; far inside 32 bits before the conversion; the 16-bit sum saturates.
            light = hn::IfThenElseZero(hn::Eq(light, light), light);
            const auto fixed = hn::DemoteTo(d16, NearestInRange(hn::Min(hn::Max(light, hn::Neg(limit)), limit)));
            hn::StoreU(hn::SaturatedAdd(hn::LoadU(d16, colour + i), fixed), d16, colour + i);
        };
        add(red, row.red);
        add(green, row.green);
        add(blue, row.blue);
    }
}

void BlendRows(const float* a, const float* b, float w, float* out, int count) {
    const DF df;
    const int lanes = static_cast<int>(hn::Lanes(df));
    const VF weight = hn::Set(df, w);
    int i = 0;
    for (; i + lanes <= count; i += lanes) {
        const VF x = hn::LoadU(df, a + i);
        hn::StoreU(hn::Add(x, hn::Mul(weight, hn::Sub(hn::LoadU(df, b + i), x))), df, out + i);
    }
    for (; i < count; ++i) out[i] = a[i] + w * (b[i] - a[i]);
}

void CoverageRow(const float* mask, std::int16_t* out, int count) {
    const DF df;
    const hn::Rebind<std::int16_t, DF> d16;
    const int lanes = static_cast<int>(hn::Lanes(df));
    const VF one = hn::Set(df, 1.0f), scale = hn::Set(df, 32768.0f);
    const hn::RebindToSigned<DF> di;
    const auto most = hn::Set(di, q15One);
    int i = 0;
    for (; i + lanes <= count; i += lanes) {
        const VF v = hn::LoadU(df, mask + i);
        // Above 0 (not NaN), at most 1; times 2^15 exactly, to the nearest (ties to even, as
        // nearbyint rounds), held at the largest Q15 value.
        const VF x = hn::Min(hn::IfThenElseZero(hn::Gt(v, hn::Zero(df)), v), one);
        hn::StoreU(hn::DemoteTo(d16, hn::Min(hn::ConvertTo(di, hn::Round(hn::Mul(x, scale))), most)), d16, out + i);
    }
    for (; i < count; ++i) out[i] = q15(pixels::clamp01(mask[i]));
}

}  // namespace zorvik::V2WaterKernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zorvik::V2WaterKernels {

HWY_EXPORT(Columns);
HWY_EXPORT(Shade);
HWY_EXPORT(Finish);
HWY_EXPORT(AddBand);
HWY_EXPORT(BlendRows);
HWY_EXPORT(CoverageRow);

void columns(const Frame& frame, int width, float* columnX, std::int32_t* flowTexel, float* flowWeight) {
    HWY_DYNAMIC_DISPATCH(Columns)(frame, width, columnX, flowTexel, flowWeight);
}
void shade(const Frame& frame, const Row& row) { HWY_DYNAMIC_DISPATCH(Shade)(frame, row); }
void finish(const Frame& frame, const Row& row) { HWY_DYNAMIC_DISPATCH(Finish)(frame, row); }
void addBand(const Band& band, const Row& row, float originX, float ay, int first, int last) {
    HWY_DYNAMIC_DISPATCH(AddBand)(band, row, originX, ay, first, last);
}
void blendRows(const float* a, const float* b, float w, float* out, int count) { HWY_DYNAMIC_DISPATCH(BlendRows)(a, b, w, out, count); }
void coverageRow(const float* mask, std::int16_t* out, int count) { HWY_DYNAMIC_DISPATCH(CoverageRow)(mask, out, count); }

}  // namespace zorvik::V2WaterKernels
#endif
