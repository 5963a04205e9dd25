// The field prelude on SIMD vectors, for style forms compiled once per target with Highway
// (include after <hwy/highway.h> inside a foreach_target unit): colours of three vectors, the
// palette, the field point of a run of texels and the store of a run of RGBA texels. Built on
// base/pixels/field_simd-inl.h, with the same promise: every target computes the same bits.

#if defined(ZORVIK_FIELDS_V2_FIELD_SIMD_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ZORVIK_FIELDS_V2_FIELD_SIMD_INL_H_
#undef ZORVIK_FIELDS_V2_FIELD_SIMD_INL_H_
#else
#define ZORVIK_FIELDS_V2_FIELD_SIMD_INL_H_
#endif

#include <algorithm>
#include <array>
#include <cstring>

#include <hwy/highway.h>

#include "core/fields/v2_field_cpu.h"
#include "base/pixels/field_simd-inl.h"

HWY_BEFORE_NAMESPACE();
namespace zorvik::field_simd::HWY_NAMESPACE {
namespace fs = hwy::HWY_NAMESPACE;
using namespace zorvik::pixels::HWY_NAMESPACE;  // NOLINT: the vector prelude reads like the shaders

// A colour of three vectors. Its operations, like every function here that takes or returns
// vectors, are free functions: in-class friends and members were seen to miss the target's code
// generation in unoptimised builds and to hand their vectors over wrongly.
struct VColor {
    FV r, g, b;
};

HWY_INLINE VColor ColorOf(FieldColor c) { return {K(c.r), K(c.g), K(c.b)}; }
HWY_INLINE VColor ColorZero() { return {K(0.0f), K(0.0f), K(0.0f)}; }
HWY_INLINE VColor operator+(VColor a, VColor b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
HWY_INLINE VColor operator-(VColor a, VColor b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }
HWY_INLINE VColor operator*(VColor a, FV s) { return {a.r * s, a.g * s, a.b * s}; }
HWY_INLINE VColor operator*(VColor a, VColor b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
HWY_INLINE FV MaxChannel(VColor c) { return fs::Max(c.r, fs::Max(c.g, c.b)); }

HWY_INLINE VColor Clamp(VColor c, float lo, float hi) {
    return {pixels::HWY_NAMESPACE::Clamp(c.r, lo, hi), pixels::HWY_NAMESPACE::Clamp(c.g, lo, hi),
            pixels::HWY_NAMESPACE::Clamp(c.b, lo, hi)};
}
HWY_INLINE VColor Clamp(VColor c, FV lo, FV hi) {
    return {pixels::HWY_NAMESPACE::Clamp(c.r, lo, hi), pixels::HWY_NAMESPACE::Clamp(c.g, lo, hi),
            pixels::HWY_NAMESPACE::Clamp(c.b, lo, hi)};
}
HWY_INLINE VColor Mix(VColor a, VColor b, FV t) {
    return {pixels::HWY_NAMESPACE::Mix(a.r, b.r, t), pixels::HWY_NAMESPACE::Mix(a.g, b.g, t),
            pixels::HWY_NAMESPACE::Mix(a.b, b.b, t)};
}
HWY_INLINE VColor Select(decltype(fs::Lt(K(0.0f), K(0.0f))) mask, VColor yes, VColor no) {
    return {fs::IfThenElse(mask, yes.r, no.r), fs::IfThenElse(mask, yes.g, no.g), fs::IfThenElse(mask, yes.b, no.b)};
}

// One OKLab channel of the palette between stops a and b: lane permutes where eight lanes hold
// all the stops, which are much cheaper than gathers.
HWY_INLINE FV PaletteChannel(const std::array<float, 8>& channel, FIV a, FIV b, FV w) {
    if constexpr (fs::MaxLanes(FD()) == 8) {
        const FD d;
        const FV all = fs::LoadU(d, channel.data());
        return pixels::HWY_NAMESPACE::Mix(fs::TableLookupLanes(all, fs::IndicesFromVec(d, a)),
                                          fs::TableLookupLanes(all, fs::IndicesFromVec(d, b)), w);
    } else {
        return pixels::HWY_NAMESPACE::Mix(fs::GatherIndex(FD(), channel.data(), a),
                                          fs::GatherIndex(FD(), channel.data(), b), w);
    }
}

// `fieldPalette(t)` of every lane: FieldCpuFrame::palette on vectors.
HWY_INLINE VColor Palette(const FieldCpuFrame& f, FV t) {
    const FI di;
    const float n = f.u.ground.w;
    const FV x = pixels::HWY_NAMESPACE::Clamp(t, 0.0f, 1.0f) * K(n - 1.0f);
    const FV a = fs::Floor(x);
    const FV b = fs::Min(a + K(1.0f), K(n - 1.0f));
    const FV w = x - a;
    const FIV ia = fs::ConvertTo(di, a), ib = fs::ConvertTo(di, b);
    const FV L = PaletteChannel(f.paletteL, ia, ib, w);
    const FV A = PaletteChannel(f.paletteA, ia, ib, w);
    const FV B = PaletteChannel(f.paletteB, ia, ib, w);
    const FV l = L + K(0.3963377774f) * A + K(0.2158037573f) * B;
    const FV m = L - K(0.1055613458f) * A - K(0.0638541728f) * B;
    const FV s = L - K(0.0894841775f) * A - K(1.2914855480f) * B;
    const FV l3 = l * l * l, m3 = m * m * m, s3 = s * s * s;
    VColor result{K(4.0767416621f) * l3 - K(3.3077115913f) * m3 + K(0.2309699292f) * s3,
                  K(-1.2684380046f) * l3 + K(2.6097574011f) * m3 - K(0.3413193965f) * s3,
                  K(-0.0041960863f) * l3 - K(0.7034186147f) * m3 + K(1.7076147010f) * s3};
    if (f.u.options.z > 0.5f) {
        const VColor c = result;
        result = {K(0.822592f) * c.r + K(0.177534f) * c.g, K(0.033200f) * c.r + K(0.966784f) * c.g,
                  K(0.017085f) * c.r + K(0.072396f) * c.g + K(0.910302f) * c.b};
    }
    const FV zero = fs::Zero(FD());
    return {fs::Max(result.r, zero), fs::Max(result.g, zero), fs::Max(result.b, zero)};
}

// The field point at the centres of texels i … i + lanes − 1 of a row, as FieldCpuFrame::pointX.
HWY_INLINE FV PointX(const FieldCpuFrame& f, int i, int width) {
    const FD d;
    const FV index = fs::Iota(d, static_cast<float>(i));
    const FV uv = (index + K(0.5f)) / K(static_cast<float>(width));
    return (K(f.u.box.x) + uv * K(f.u.box.z) - K(f.u.domain.x) - K(0.5f) * K(f.u.domain.z)) / K(f.u.domain.w);
}

// Writes lanes' RGBA into texels i … of a row, no further than `end`.
HWY_INLINE void StoreTexels(FV r, FV g, FV b, FV a, float* out, int i, int end) {
    const FD d;
    HWY_ALIGN float channels[4][16];  // the widest target built has 8 lanes
    fs::Store(r, d, channels[0]);
    fs::Store(g, d, channels[1]);
    fs::Store(b, d, channels[2]);
    fs::Store(a, d, channels[3]);
    const int count = std::min(static_cast<int>(fs::Lanes(d)), end - i);
    for (int k = 0; k < count; ++k)
        for (int c = 0; c < 4; ++c) out[4 * k + c] = channels[c][k];
}

}  // namespace zorvik::field_simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // ZORVIK_FIELDS_V2_FIELD_SIMD_INL_H_
