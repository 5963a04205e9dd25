// The field shaders' arithmetic on SIMD vectors of 32-bit floats, for kernels compiled once per
// target with Highway (include after <hwy/highway.h> inside a foreach_target unit): hashing and
// value noise as field_noise.h computes them, and the transcendental functions as short
// polynomials. Every function uses only separate multiplies and adds, exact divisions, square
// roots and floors (Highway's scalar Round may differ from the hardware's in the last bit), so
// every target computes the same bits: a frame never depends on the machine that drew it. The
// polynomials are within a few units in the last place of the true values over the ranges the
// styles use (arguments of sin and cos up to about 10⁴).

#if defined(ZORVIK_PIXELS_FIELD_SIMD_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ZORVIK_PIXELS_FIELD_SIMD_INL_H_
#undef ZORVIK_PIXELS_FIELD_SIMD_INL_H_
#else
#define ZORVIK_PIXELS_FIELD_SIMD_INL_H_
#endif

#include <cstdint>

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace zorvik::pixels::HWY_NAMESPACE {
namespace fs = hwy::HWY_NAMESPACE;

using FD = fs::ScalableTag<float>;
using FU = fs::RebindToUnsigned<FD>;
using FI = fs::RebindToSigned<FD>;
using FV = fs::Vec<FD>;
using FUV = fs::Vec<FU>;
using FIV = fs::Vec<FI>;

HWY_INLINE FV K(float v) { return fs::Set(FD(), v); }

HWY_INLINE FV Clamp(FV v, float lo, float hi) { return fs::Min(fs::Max(v, K(lo)), K(hi)); }
HWY_INLINE FV Clamp(FV v, FV lo, FV hi) { return fs::Min(fs::Max(v, lo), hi); }
// GLSL mix(a, b, t) = a·(1 − t) + b·t.
HWY_INLINE FV Mix(FV a, FV b, FV t) { return a * (K(1.0f) - t) + b * t; }
HWY_INLINE FV Smoothstep(float e0, float e1, FV x) {
    const FV t = Clamp((x - K(e0)) / K(e1 - e0), 0.0f, 1.0f);
    return t * t * (K(3.0f) - K(2.0f) * t);
}
HWY_INLINE FV Smoothstep(FV e0, FV e1, FV x) {
    const FV t = Clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (K(3.0f) - K(2.0f) * t);
}
HWY_INLINE FV Fract(FV v) { return v - fs::Floor(v); }

// e^x; 0 below −87, where the result would leave the normal range.
HWY_INLINE FV Exp(FV x) {
    const FD d;
    const FI di;
    const FV xc = Clamp(x, -87.5f, 88.0f);
    const FV n = fs::Floor(xc * K(1.44269504088896341f) + K(0.5f));
    FV r = xc - n * K(0.693359375f);
    r = r - n * K(-2.12194440e-4f);
    FV y = K(1.9875691500e-4f);
    y = y * r + K(1.3981999507e-3f);
    y = y * r + K(8.3334519073e-3f);
    y = y * r + K(4.1665795894e-2f);
    y = y * r + K(1.6666665459e-1f);
    y = y * r + K(5.0000001201e-1f);
    y = y * (r * r) + r + K(1.0f);
    const FIV e = fs::ShiftLeft<23>(fs::ConvertTo(di, n) + fs::Set(di, 127));
    return fs::IfThenElseZero(fs::Ge(x, K(-87.0f)), y * fs::BitCast(d, e));
}

// Natural logarithm of positive values.
HWY_INLINE FV Log(FV x) {
    const FD d;
    const FI di;
    const FU du;
    const FUV bits = fs::BitCast(du, x);
    FV e = fs::ConvertTo(d, fs::BitCast(di, fs::ShiftRight<23>(bits)) - fs::Set(di, 127));
    FV m = fs::BitCast(d, fs::Or(fs::And(bits, fs::Set(du, 0x007FFFFFu)), fs::Set(du, 0x3F800000u)));
    const auto big = fs::Gt(m, K(1.41421356f));
    m = fs::IfThenElse(big, m * K(0.5f), m);
    e = fs::IfThenElse(big, e + K(1.0f), e);
    const FV f = m - K(1.0f);
    const FV z = f * f;
    FV y = K(7.0376836292e-2f);
    y = y * f + K(-1.1514610310e-1f);
    y = y * f + K(1.1676998740e-1f);
    y = y * f + K(-1.2420140846e-1f);
    y = y * f + K(1.4249322787e-1f);
    y = y * f + K(-1.6668057665e-1f);
    y = y * f + K(2.0000714765e-1f);
    y = y * f + K(-2.4999993993e-1f);
    y = y * f + K(3.3333331174e-1f);
    y = y * f * z;
    y = y + e * K(-2.12194440e-4f);
    y = y - K(0.5f) * z;
    return f + y + e * K(0.693359375f);
}

// x^y for x ≥ 0 (0 at 0).
HWY_INLINE FV Pow(FV x, FV y) { return fs::IfThenElseZero(fs::Gt(x, fs::Zero(FD())), Exp(y * Log(x))); }

namespace detail {
// sin and cos of r in [−π/4, π/4].
HWY_INLINE FV SinPoly(FV r, FV z) {
    FV s = K(-1.9515295891e-4f);
    s = s * z + K(8.3321608736e-3f);
    s = s * z + K(-1.6666654611e-1f);
    return r + r * z * s;
}
HWY_INLINE FV CosPoly(FV z) {
    FV c = K(2.443315711809948e-5f);
    c = c * z + K(-1.388731625493765e-3f);
    c = c * z + K(4.166664568298827e-2f);
    return K(1.0f) - K(0.5f) * z + z * z * c;
}
// x reduced by whole quarter turns: the remainder and the quarter count.
HWY_INLINE FV Reduce(FV x, FIV& quarter) {
    const FV k = fs::Floor(x * K(0.636619772367581343f) + K(0.5f));
    quarter = fs::ConvertTo(FI(), k);
    FV r = x - k * K(1.5703125f);
    r = r - k * K(4.837512969970703125e-4f);
    r = r - k * K(7.54978995489188216e-8f);
    return r;
}
}  // namespace detail

HWY_INLINE void SinCos(FV x, FV& sine, FV& cosine) {
    const FI di;
    FIV quarter;
    const FV r = detail::Reduce(x, quarter);
    const FV z = r * r;
    const FV s = detail::SinPoly(r, z), c = detail::CosPoly(z);
    const FIV q = fs::And(quarter, fs::Set(di, 3));
    const auto swap = fs::RebindMask(FD(), fs::Eq(fs::And(q, fs::Set(di, 1)), fs::Set(di, 1)));
    const FV sBase = fs::IfThenElse(swap, c, s);
    const FV cBase = fs::IfThenElse(swap, s, c);
    // sin is negated in quarters 2 and 3, cos in quarters 1 and 2.
    const auto sinNegative = fs::RebindMask(FD(), fs::Gt(q, fs::Set(di, 1)));
    const auto cosNegative =
        fs::RebindMask(FD(), fs::Eq(fs::And(q + fs::Set(di, 1), fs::Set(di, 2)), fs::Set(di, 2)));
    sine = fs::IfThenElse(sinNegative, fs::Neg(sBase), sBase);
    cosine = fs::IfThenElse(cosNegative, fs::Neg(cBase), cBase);
}
HWY_INLINE FV Sin(FV x) {
    FV s, c;
    SinCos(x, s, c);
    return s;
}
HWY_INLINE FV Cos(FV x) {
    FV s, c;
    SinCos(x, s, c);
    return c;
}

// atan2(y, x) in (−π, π]; 0 at the origin.
HWY_INLINE FV Atan2(FV y, FV x) {
    const FD d;
    const FV ax = fs::Abs(x), ay = fs::Abs(y);
    const FV most = fs::Max(ax, ay), least = fs::Min(ax, ay);
    FV t = fs::IfThenElseZero(fs::Gt(most, fs::Zero(d)), least / fs::Max(most, K(1e-30f)));
    // Above tan(π/8) the argument is moved next to 0 around π/4.
    const auto far = fs::Gt(t, K(0.414213562373095f));
    t = fs::IfThenElse(far, (t - K(1.0f)) / (t + K(1.0f)), t);
    const FV z = t * t;
    FV p = K(8.05374449538e-2f);
    p = p * z + K(-1.38776856032e-1f);
    p = p * z + K(1.99777106478e-1f);
    p = p * z + K(-3.33329491539e-1f);
    FV a = p * z * t + t;
    a = fs::IfThenElse(far, a + K(0.785398163397448f), a);
    a = fs::IfThenElse(fs::Gt(ay, ax), K(1.57079632679490f) - a, a);
    a = fs::IfThenElse(fs::Lt(x, fs::Zero(d)), K(3.14159265358979f) - a, a);
    return fs::IfThenElse(fs::Lt(y, fs::Zero(d)), fs::Neg(a), a);
}

HWY_INLINE FV Tanh(FV x) { return K(1.0f) - K(2.0f) / (Exp(x + x) + K(1.0f)); }

// The shaders' fieldHash on every lane.
HWY_INLINE FUV Hash(FUV x) {
    const FU du;
    x = fs::Xor(x, fs::ShiftRight<16>(x));
    x = x * fs::Set(du, 0x7feb352du);
    x = fs::Xor(x, fs::ShiftRight<15>(x));
    x = x * fs::Set(du, 0x846ca68bu);
    return fs::Xor(x, fs::ShiftRight<16>(x));
}

HWY_INLINE FV UnitOf(FUV hash) {
    return fs::ConvertTo(FD(), fs::BitCast(FI(), fs::ShiftRight<8>(hash))) * K(1.0f / 16777216.0f);
}

// fieldRandom of cells (x, y).
HWY_INLINE FV Random(FUV x, FUV y, std::uint32_t seed) {
    return UnitOf(Hash(fs::Xor(x, Hash(y + fs::Set(FU(), seed)))));
}

// The cell of a coordinate: floor, to a signed integer, its bits as unsigned.
HWY_INLINE FUV Cell(FV v) { return fs::BitCast(FU(), fs::ConvertTo(FI(), fs::Floor(v))); }

// fieldNoise.
HWY_INLINE FV Noise(FV px, FV py, std::uint32_t seed) {
    const FU du;
    const FV fx0 = fs::Floor(px), fy0 = fs::Floor(py);
    const FUV ix = fs::BitCast(du, fs::ConvertTo(FI(), fx0));
    const FUV iy = fs::BitCast(du, fs::ConvertTo(FI(), fy0));
    FV fx = px - fx0, fy = py - fy0;
    fx = fx * fx * (K(3.0f) - K(2.0f) * fx);
    fy = fy * fy * (K(3.0f) - K(2.0f) * fy);
    const FUV s = fs::Set(du, seed), one = fs::Set(du, 1u);
    const FUV row0 = Hash(iy + s), row1 = Hash(iy + one + s);
    const FV a = UnitOf(Hash(fs::Xor(ix, row0))), b = UnitOf(Hash(fs::Xor(ix + one, row0)));
    const FV c = UnitOf(Hash(fs::Xor(ix, row1))), e = UnitOf(Hash(fs::Xor(ix + one, row1)));
    return Mix(Mix(a, b, fx), Mix(c, e, fx), fy);
}

}  // namespace zorvik::pixels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // ZORVIK_PIXELS_FIELD_SIMD_INL_H_
