// The field prelude's maths one lane a pixel, compiled once per SIMD target, for the CPU forms
// of the field styles: hashing and value noise bit for bit as the GLSL does them, OKLab palette
// lookups, and polynomial sine, cosine, exponential and logarithm accurate to a few units in the
// last place. Every function uses plain multiplies and adds (never a fused multiply-add) and
// exact IEEE operations only, so every target gives the same bits; the files that include this
// are compiled with -ffp-contract=off so that the compiler does not fuse them either.
//
// Include after hwy/highway.h inside a file that includes hwy/foreach_target.h, and call from
// within HWY_NAMESPACE.

// Per-target include guard, as Highway's own -inl.h headers do.
#if defined(ZORVIK_FIELDS_FIELD_LANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ZORVIK_FIELDS_FIELD_LANES_INL_H_
#undef ZORVIK_FIELDS_FIELD_LANES_INL_H_
#else
#define ZORVIK_FIELDS_FIELD_LANES_INL_H_
#endif

#include <cstdint>

#include <hwy/highway.h>

#include "core/fields/styles/field_frame_values.h"

HWY_BEFORE_NAMESPACE();
namespace zorvik::field_lanes::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

using DF = hn::ScalableTag<float>;
using DI = hn::RebindToSigned<DF>;
using DU = hn::RebindToUnsigned<DF>;
using VF = hn::Vec<DF>;
using VI = hn::Vec<DI>;
using VU = hn::Vec<DU>;

HWY_INLINE VF K(float v) { return hn::Set(DF(), v); }
HWY_INLINE VF Madd(VF a, VF b, VF c) { return hn::Add(hn::Mul(a, b), c); }
HWY_INLINE VF Clamp(VF x, float lo, float hi) { return hn::Min(hn::Max(x, K(lo)), K(hi)); }
HWY_INLINE VF Clamp01(VF x) { return Clamp(x, 0.0f, 1.0f); }
// GLSL mix: x·(1 − a) + y·a, which leaves x unchanged for a = 0.
HWY_INLINE VF Mix(VF x, VF y, VF a) { return hn::Add(hn::Mul(x, hn::Sub(K(1.0f), a)), hn::Mul(y, a)); }
HWY_INLINE VF Length(VF x, VF y) { return hn::Sqrt(Madd(x, x, hn::Mul(y, y))); }
HWY_INLINE VF Dot(VF ax, VF ay, VF bx, VF by) { return Madd(ax, bx, hn::Mul(ay, by)); }

// smoothstep(e0, e1, x) with the edges known ahead: `inverse` = 1 / (e1 − e0).
HWY_INLINE VF Smooth(float e0, float inverse, VF x) {
    const VF t = Clamp01(hn::Mul(hn::Sub(x, K(e0)), K(inverse)));
    return hn::Mul(hn::Mul(t, t), hn::Sub(K(3.0f), hn::Add(t, t)));
}
HWY_INLINE VF Smoothstep(float e0, float e1, VF x) { return Smooth(e0, 1.0f / (e1 - e0), x); }

// Sine and cosine: the nearest quarter turn taken off in three exact parts, then the minimax
// polynomials of each octant (absolute error below 1e-7 for |x| up to a few thousand).
HWY_INLINE void SinCos(VF x, VF& s, VF& c) {
    const DI di;
    const VF k = hn::Floor(Madd(x, K(0.636619772367581343f), K(0.5f)));
    VF r = hn::Sub(x, hn::Mul(k, K(1.5703125f)));
    r = hn::Sub(r, hn::Mul(k, K(4.837512969970703125e-4f)));
    r = hn::Sub(r, hn::Mul(k, K(7.54978995489188216e-8f)));
    const VF z = hn::Mul(r, r);
    const VF sr = Madd(hn::Mul(Madd(Madd(K(-1.9515295891e-4f), z, K(8.3321608736e-3f)), z, K(-1.6666654611e-1f)), z),
                       r, r);
    const VF cr = hn::Add(hn::Sub(hn::Mul(hn::Mul(Madd(Madd(K(2.443315711809948e-5f), z, K(-1.388731625493765e-3f)), z,
                                                       K(4.166664568298827e-2f)),
                                                  z),
                                           z),
                                  hn::Mul(K(0.5f), z)),
                         K(1.0f));
    const VI q = hn::And(hn::ConvertTo(di, k), hn::Set(di, 3));
    const auto odd = hn::RebindMask(DF(), hn::Eq(hn::And(q, hn::Set(di, 1)), hn::Set(di, 1)));
    const auto sinNegative = hn::RebindMask(DF(), hn::Eq(hn::And(q, hn::Set(di, 2)), hn::Set(di, 2)));
    // cos is negative in quarters 1 and 2: (q + 1) & 2.
    const auto cosNegative =
        hn::RebindMask(DF(), hn::Eq(hn::And(hn::Add(q, hn::Set(di, 1)), hn::Set(di, 2)), hn::Set(di, 2)));
    const VF sv = hn::IfThenElse(odd, cr, sr);
    const VF cv = hn::IfThenElse(odd, sr, cr);
    s = hn::IfThenElse(sinNegative, hn::Neg(sv), sv);
    c = hn::IfThenElse(cosNegative, hn::Neg(cv), cv);
}
// A single sine or cosine: the nearest multiple of π (of π/2 off it for the cosine) taken off in
// three exact parts, then the odd Taylor polynomial of degree 11 on [−π/2, π/2] (error below
// 6e-8), its sign flipped for odd multiples.
HWY_INLINE VF SinAround(VF x, VF k) {
    const DI di;
    VF r = hn::Sub(x, hn::Mul(k, K(3.140625f)));
    r = hn::Sub(r, hn::Mul(k, K(9.67502593994140625e-4f)));
    r = hn::Sub(r, hn::Mul(k, K(1.509957990978376432e-7f)));
    const VF z = hn::Mul(r, r);
    VF p = Madd(K(-2.5052108385441718775e-8f), z, K(2.7557319223985890653e-6f));
    p = Madd(p, z, K(-1.9841269841269841270e-4f));
    p = Madd(p, z, K(8.3333333333333333333e-3f));
    p = Madd(p, z, K(-1.6666666666666666667e-1f));
    const VF s = Madd(hn::Mul(p, z), r, r);
    // (−1)^k: k is whole (or whole + ½ for the cosine, whose parity is that of its floor).
    const VI odd = hn::ShiftLeft<31>(hn::ConvertTo(di, hn::Floor(k)));
    return hn::BitCast(DF(), hn::Xor(hn::BitCast(di, s), odd));
}
HWY_INLINE VF Sin(VF x) { return SinAround(x, hn::Floor(Madd(x, K(0.318309886183790672f), K(0.5f)))); }
// cos x = −sin(x − (k + ½)π)·(−1)^k with k = floor(x / π).
HWY_INLINE VF Cos(VF x) {
    return hn::Neg(SinAround(x, hn::Add(hn::Floor(hn::Mul(x, K(0.318309886183790672f))), K(0.5f))));
}

// e^x: the nearest power of two taken off in two exact parts, a degree-6 polynomial, and the
// power put back into the exponent bits. Arguments are held to the normal range.
HWY_INLINE VF Exp(VF x) {
    const DI di;
    // Below the normal range the result is exactly 0, so a term that has died out adds nothing.
    const auto dead = hn::Lt(x, K(-87.3f));
    x = Clamp(x, -87.3f, 88.3f);
    const VF n = hn::Floor(Madd(x, K(1.44269504088896341f), K(0.5f)));
    VF r = hn::Sub(x, hn::Mul(n, K(0.693359375f)));
    r = hn::Sub(r, hn::Mul(n, K(-2.12194440e-4f)));
    const VF z = hn::Mul(r, r);
    VF p = Madd(K(1.9875691500e-4f), r, K(1.3981999507e-3f));
    p = Madd(p, r, K(8.3334519073e-3f));
    p = Madd(p, r, K(4.1665795894e-2f));
    p = Madd(p, r, K(1.6666665459e-1f));
    p = Madd(p, r, K(5.0000001201e-1f));
    p = hn::Add(hn::Add(hn::Mul(p, z), r), K(1.0f));
    const VF scale = hn::BitCast(DF(), hn::ShiftLeft<23>(hn::Add(hn::ConvertTo(di, n), hn::Set(di, 127))));
    return hn::IfThenZeroElse(dead, hn::Mul(p, scale));
}

// ln x for x > 0 (normal numbers); −87.3-ish garbage is never asked for.
HWY_INLINE VF Log(VF x) {
    const DI di;
    const VI bits = hn::BitCast(di, x);
    VI e = hn::Sub(hn::ShiftRight<23>(bits), hn::Set(di, 126));
    VF m = hn::BitCast(DF(), hn::Or(hn::And(bits, hn::Set(di, 0x007FFFFF)), hn::Set(di, 0x3F000000)));
    const auto small = hn::Lt(m, K(0.707106781186547524f));
    e = hn::Sub(e, hn::IfThenElseZero(hn::RebindMask(di, small), hn::Set(di, 1)));
    m = hn::Sub(hn::IfThenElse(small, hn::Add(m, m), m), K(1.0f));
    const VF z = hn::Mul(m, m);
    VF y = Madd(K(7.0376836292e-2f), m, K(-1.1514610310e-1f));
    y = Madd(y, m, K(1.1676998740e-1f));
    y = Madd(y, m, K(-1.2420140846e-1f));
    y = Madd(y, m, K(1.4249322787e-1f));
    y = Madd(y, m, K(-1.6668057665e-1f));
    y = Madd(y, m, K(2.0000714765e-1f));
    y = Madd(y, m, K(-2.4999993993e-1f));
    y = Madd(y, m, K(3.3333331174e-1f));
    y = hn::Mul(hn::Mul(y, m), z);
    const VF fe = hn::ConvertTo(DF(), e);
    y = Madd(fe, K(-2.12194440e-4f), y);
    y = hn::Sub(y, hn::Mul(K(0.5f), z));
    return Madd(fe, K(0.693359375f), hn::Add(m, y));
}

// x^y for x ≥ 0 (0 gives 0), as e^(y ln x).
HWY_INLINE VF Pow(VF x, VF y) {
    const auto zero = hn::Le(x, hn::Zero(DF()));
    const VF safe = hn::IfThenElse(zero, K(1.0f), x);
    return hn::IfThenZeroElse(zero, Exp(hn::Mul(y, Log(safe))));
}
HWY_INLINE VF Pow(VF x, float y) { return Pow(x, K(y)); }

// The prelude's fieldHash on 32-bit lanes.
HWY_INLINE VU Hash(VU x) {
    const DU du;
    x = hn::Xor(x, hn::ShiftRight<16>(x));
    x = hn::Mul(x, hn::Set(du, 0x7feb352du));
    x = hn::Xor(x, hn::ShiftRight<15>(x));
    x = hn::Mul(x, hn::Set(du, 0x846ca68bu));
    return hn::Xor(x, hn::ShiftRight<16>(x));
}

// fieldRandom's last step: a hash as a float in [0, 1).
HWY_INLINE VF Unit(VU h) {
    return hn::Mul(hn::ConvertTo(DF(), hn::BitCast(DI(), hn::ShiftRight<8>(h))), K(1.0f / 16777216.0f));
}

// fieldRandom(p, seed).
HWY_INLINE VF Random(VU x, VU y, VU seed) { return Unit(Hash(hn::Xor(x, Hash(hn::Add(y, seed))))); }

// The lattice cell of a coordinate as the prelude takes it: float → int → uint.
HWY_INLINE VU Cell(VF floored) { return hn::BitCast(DU(), hn::ConvertTo(DI(), floored)); }

// The four corner values of the last lattice cell that every lane of a vector shared, for
// neighbouring vectors along a row that fall into the same cell again.
struct NoiseCell {
    std::int32_t x = 0, y = 0;
    bool valid = false;
    float a = 0, b = 0, c = 0, d = 0;  // 24 hashed bits each, as whole floats
};

// fieldNoise(p, seed) times 2^24 (whole floats' blend): smooth value noise on the unit lattice.
// With a cell memory, lanes that all fall into the remembered cell take its corners instead of
// hashing them again; the values are the same either way.
HWY_INLINE VF NoiseBits(VF px, VF py, VU seed, NoiseCell* memory = nullptr) {
    const DU du;
    const DI di;
    const VF fx0 = hn::Floor(px), fy0 = hn::Floor(py);
    const VI cx = hn::ConvertTo(di, fx0), cy = hn::ConvertTo(di, fy0);
    VF fx = hn::Sub(px, fx0), fy = hn::Sub(py, fy0);
    fx = hn::Mul(hn::Mul(fx, fx), hn::Sub(K(3.0f), hn::Mul(K(2.0f), fx)));
    fy = hn::Mul(hn::Mul(fy, fy), hn::Sub(K(3.0f), hn::Mul(K(2.0f), fy)));
    VF a, b, c, d;
    if (memory && memory->valid &&
        hn::AllTrue(di, hn::And(hn::Eq(cx, hn::Set(di, memory->x)), hn::Eq(cy, hn::Set(di, memory->y))))) {
        a = K(memory->a);
        b = K(memory->b);
        c = K(memory->c);
        d = K(memory->d);
    } else {
        const VU ix = hn::BitCast(du, cx), iy = hn::BitCast(du, cy);
        const VU one = hn::Set(du, 1u);
        const VU row0 = Hash(hn::Add(iy, seed));
        const VU row1 = Hash(hn::Add(hn::Add(iy, one), seed));
        const VU ix1 = hn::Add(ix, one);
        // The corners' 24 hashed bits as whole floats.
        const auto bits = [](VU h) { return hn::ConvertTo(DF(), hn::BitCast(DI(), hn::ShiftRight<8>(h))); };
        a = bits(Hash(hn::Xor(ix, row0)));
        b = bits(Hash(hn::Xor(ix1, row0)));
        c = bits(Hash(hn::Xor(ix, row1)));
        d = bits(Hash(hn::Xor(ix1, row1)));
        if (memory) {
            const std::int32_t x0 = hn::GetLane(cx), y0 = hn::GetLane(cy);
            memory->valid = hn::AllTrue(di, hn::And(hn::Eq(cx, hn::Set(di, x0)), hn::Eq(cy, hn::Set(di, y0))));
            if (memory->valid) {
                memory->x = x0;
                memory->y = y0;
                memory->a = hn::GetLane(a);
                memory->b = hn::GetLane(b);
                memory->c = hn::GetLane(c);
                memory->d = hn::GetLane(d);
            }
        }
    }
    const VF gx = hn::Sub(K(1.0f), fx);
    const VF top = hn::Add(hn::Mul(a, gx), hn::Mul(b, fx));
    const VF bottom = hn::Add(hn::Mul(c, gx), hn::Mul(d, fx));
    return Mix(top, bottom, fy);
}

// fieldNoise(p, seed): the blend of whole floats scaled by 2^-24 once. Scaling by a power of two
// is exact, so this equals blending fieldRandom's values.
HWY_INLINE VF Noise(VF px, VF py, VU seed, NoiseCell* memory = nullptr) {
    return hn::Mul(NoiseBits(px, py, seed, memory), K(1.0f / 16777216.0f));
}

struct Rgb {
    VF r, g, b;
};

HWY_INLINE Rgb Splat(const FieldRgb& c) { return {K(c.r), K(c.g), K(c.b)}; }
HWY_INLINE Rgb Scale(const Rgb& c, VF k) { return {hn::Mul(c.r, k), hn::Mul(c.g, k), hn::Mul(c.b, k)}; }
HWY_INLINE Rgb Plus(const Rgb& a, const Rgb& b) { return {hn::Add(a.r, b.r), hn::Add(a.g, b.g), hn::Add(a.b, b.b)}; }
HWY_INLINE Rgb MixRgb(const Rgb& x, const Rgb& y, VF a) { return {Mix(x.r, y.r, a), Mix(x.g, y.g, a), Mix(x.b, y.b, a)}; }
HWY_INLINE Rgb ClampRgb(const Rgb& c, VF lo, VF hi) {
    return {hn::Min(hn::Max(c.r, lo), hi), hn::Min(hn::Max(c.g, lo), hi), hn::Min(hn::Max(c.b, lo), hi)};
}

// fieldPalette(t): the stops in OKLab, interpolated, back to linear light (P3 when the output is).
HWY_INLINE Rgb Palette(const FieldPaletteTable& palette, VF t) {
    const DI di;
    const VF last = K(palette.last);
    const VF x = hn::Mul(Clamp01(t), last);
    const VF a = hn::Floor(x);
    const VF b = hn::Min(hn::Add(a, K(1.0f)), last);
    const VF f = hn::Sub(x, a);
    const VI ia = hn::ConvertTo(di, a), ib = hn::ConvertTo(di, b);
    VF l, m, s;
    if constexpr (hn::MaxLanes(DF()) == 8) {
        // All eight stops fit one vector: lane permutes instead of gathers.
        const DF df;
        const auto stops = [&](const float* table) {
            const VF all = hn::LoadU(df, table);
            return Mix(hn::TableLookupLanes(all, hn::IndicesFromVec(df, ia)),
                       hn::TableLookupLanes(all, hn::IndicesFromVec(df, ib)), f);
        };
        l = stops(palette.l);
        m = stops(palette.a);
        s = stops(palette.b);
    } else {
        l = Mix(hn::GatherIndex(DF(), palette.l, ia), hn::GatherIndex(DF(), palette.l, ib), f);
        m = Mix(hn::GatherIndex(DF(), palette.a, ia), hn::GatherIndex(DF(), palette.a, ib), f);
        s = Mix(hn::GatherIndex(DF(), palette.b, ia), hn::GatherIndex(DF(), palette.b, ib), f);
    }
    const VF r0 = hn::Add(hn::Add(l, hn::Mul(K(0.3963377774f), m)), hn::Mul(K(0.2158037573f), s));
    const VF r1 = hn::Sub(hn::Sub(l, hn::Mul(K(0.1055613458f), m)), hn::Mul(K(0.0638541728f), s));
    const VF r2 = hn::Sub(hn::Sub(l, hn::Mul(K(0.0894841775f), m)), hn::Mul(K(1.2914855480f), s));
    const VF x0 = hn::Mul(hn::Mul(r0, r0), r0), x1 = hn::Mul(hn::Mul(r1, r1), r1), x2 = hn::Mul(hn::Mul(r2, r2), r2);
    Rgb c{hn::Add(hn::Sub(hn::Mul(K(4.0767416621f), x0), hn::Mul(K(3.3077115913f), x1)), hn::Mul(K(0.2309699292f), x2)),
          hn::Sub(hn::Add(hn::Mul(K(-1.2684380046f), x0), hn::Mul(K(2.6097574011f), x1)), hn::Mul(K(0.3413193965f), x2)),
          hn::Add(hn::Sub(hn::Mul(K(-0.0041960863f), x0), hn::Mul(K(0.7034186147f), x1)), hn::Mul(K(1.7076147010f), x2))};
    if (palette.p3) {
        c = {hn::Add(hn::Mul(K(0.822592f), c.r), hn::Mul(K(0.177534f), c.g)),
             hn::Add(hn::Mul(K(0.033200f), c.r), hn::Mul(K(0.966784f), c.g)),
             hn::Add(hn::Add(hn::Mul(K(0.017085f), c.r), hn::Mul(K(0.072396f), c.g)), hn::Mul(K(0.910302f), c.b))};
    }
    const VF zero = hn::Zero(DF());
    return {hn::Max(c.r, zero), hn::Max(c.g, zero), hn::Max(c.b, zero)};
}

// The forms pixel centres of a row segment: lanes x0, x0 + 1, … as field points.
struct RowPoints {
    VF x, y;
};
HWY_INLINE RowPoints PointsAt(const FieldGrid& grid, int x0, int y) {
    const DF df;
    const VF column = hn::Add(hn::ConvertTo(df, hn::Iota(DI(), x0)), K(0.5f));
    return {hn::Sub(hn::Mul(column, K(grid.stepX)), K(grid.originX)), K(grid.pointY(y))};
}

// Stores the lanes' premultiplied RGBA into `out` (four floats a pixel), only the first `count`.
HWY_INLINE void StoreRgba(VF r, VF g, VF b, VF a, float* out, std::size_t count) {
    const DF df;
    HWY_ALIGN float lanes[4 * hn::MaxLanes(DF())];
    hn::StoreInterleaved4(r, g, b, a, df, lanes);
    for (std::size_t i = 0; i < 4 * count; ++i) out[i] = lanes[i];
}

}  // namespace zorvik::field_lanes::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // ZORVIK_FIELDS_FIELD_LANES_INL_H_
