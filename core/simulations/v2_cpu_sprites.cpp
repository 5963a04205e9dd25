// The sprite kernels, once per SIMD target: this file is included again by Highway for each
// target it compiles.

#include "core/pixels/simd_compile.h"

#undef HWY_TARGET_INCLUDE
// foreach_target re-includes the file named here once per SIMD target, so it must name this very
// file.
#define HWY_TARGET_INCLUDE "core/simulations/v2_cpu_sprites.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "core/pixels/pixel_kernels-inl.h"

#include <algorithm>
#include <cstring>

#include "core/simulations/v2_cpu_sprites.h"

HWY_BEFORE_NAMESPACE();
namespace zorvik::V2CpuSprites::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using DF = hn::ScalableTag<float>;
using DI = hn::RebindToSigned<DF>;
using DU = hn::RebindToUnsigned<DF>;
using VF = hn::Vec<DF>;
using VI = hn::Vec<DI>;
using VU = hn::Vec<DU>;

// One channel (shift 0, 8, 16, 24) of four texels filtered with 8-bit weights, 0 … 255.
HWY_INLINE VI filterChannel(DI di, VI t00, VI t01, VI t10, VI t11, VI fx, VI fy, int shift) {
    // The two weights on each axis add up to 256. Example: t00's channel 255, the others 0, fx =
    // fy = 128: top = 32640, value = 4177920, and (value + 32768) >> 16 = 64.
    const VI mask = hn::Set(di, 255), full = hn::Set(di, 256);
    const auto channel = [&](VI t) { return hn::And(hn::ShiftRightSame(t, shift), mask); };
    const VI gx = hn::Sub(full, fx), gy = hn::Sub(full, fy);
    const VI top = hn::Add(hn::Mul(channel(t00), gx), hn::Mul(channel(t01), fx));
    const VI bottom = hn::Add(hn::Mul(channel(t10), gx), hn::Mul(channel(t11), fx));
    const VI value = hn::Add(hn::Mul(top, gy), hn::Mul(bottom, fy));  // below 2^24
    return hn::ShiftRight<16>(hn::Add(value, hn::Set(di, 32768)));
}

// The four channels of the sprite at (u, v), packed; transparent outside the sprite and where
// `keep` is false.
HWY_INLINE VI sample(const Sprite& s, VF u, VF v, hn::Mask<DF> keep) {
    const DF df;
    const DI di;
    // Far outside the sprite every sample is zero: clamping first keeps the conversion defined.
    const VF uc = hn::Min(hn::Max(u, hn::Set(df, -4.0f)), hn::Set(df, static_cast<float>(s.width) + 4.0f));
    const VF vc = hn::Min(hn::Max(v, hn::Set(df, -4.0f)), hn::Set(df, static_cast<float>(s.height) + 4.0f));
    const VF scale = hn::Set(df, 256.0f), half = hn::Set(df, 0.5f);
    const VI a = hn::ConvertTo(di, hn::Floor(hn::Mul(hn::Sub(uc, half), scale)));
    const VI b = hn::ConvertTo(di, hn::Floor(hn::Mul(hn::Sub(vc, half), scale)));
    const VI x0 = hn::ShiftRight<8>(a), y0 = hn::ShiftRight<8>(b);
    const VI fx = hn::And(a, hn::Set(di, 255)), fy = hn::And(b, hn::Set(di, 255));
    const VI one = hn::Set(di, 1), below = hn::Set(di, -1);
    const VI x1 = hn::Add(x0, one), y1 = hn::Add(y0, one);
    const VI w = hn::Set(di, s.width), h = hn::Set(di, s.height);
    const auto inside = [&](VI c, VI limit) { return hn::And(hn::Gt(c, below), hn::Lt(c, limit)); };
    const auto mx0 = inside(x0, w), mx1 = inside(x1, w), my0 = inside(y0, h), my1 = inside(y1, h);
    const VI stride = hn::Set(di, static_cast<std::int32_t>(s.stride));
    const auto* base = reinterpret_cast<const std::int32_t*>(s.texels);
    const auto texel = [&](VI x, VI y, hn::Mask<DI> valid) {
        // Lanes outside the sprite gather from index 0, which lies in range for any sprite that
        // stampLine and samplePoints let through, and are then zeroed.
        const VI index = hn::IfThenElseZero(valid, hn::Add(hn::Mul(y, stride), x));
        return hn::IfThenElseZero(valid, hn::GatherIndex(di, base, index));
    };
    const VI t00 = texel(x0, y0, hn::And(mx0, my0)), t01 = texel(x1, y0, hn::And(mx1, my0));
    const VI t10 = texel(x0, y1, hn::And(mx0, my1)), t11 = texel(x1, y1, hn::And(mx1, my1));
    VI packed = filterChannel(di, t00, t01, t10, t11, fx, fy, 0);
    packed = hn::Or(packed, hn::ShiftLeft<8>(filterChannel(di, t00, t01, t10, t11, fx, fy, 8)));
    packed = hn::Or(packed, hn::ShiftLeft<16>(filterChannel(di, t00, t01, t10, t11, fx, fy, 16)));
    const DU du;
    // The alpha byte is shifted in unsigned lanes so that it can land in the top bit.
    const VU alpha = hn::BitCast(du, filterChannel(di, t00, t01, t10, t11, fx, fy, 24));
    packed = hn::Or(packed, hn::BitCast(di, hn::ShiftLeft<24>(alpha)));
    return hn::IfThenElseZero(hn::RebindMask(di, keep), packed);
}

// Each channel of src times weight / 256, rounded.
HWY_INLINE VU weighted(VU src, int weight) {
    const DU du;
    // Two channels share a lane (0x00FF00FF) and neither overflows into the other: 255 · 255 + 128
    // < 2^16. Example: channel 200 at weight 128 gives (25600 + 128) >> 8 = 100.
    if (weight >= opaque) return src;
    const VU pairMask = hn::Set(du, 0x00FF00FFu), w = hn::Set(du, static_cast<std::uint32_t>(weight));
    const VU round = hn::Set(du, 0x00800080u);
    const auto pair = [&](VU s) { return hn::And(hn::ShiftRight<8>(hn::Add(hn::Mul(s, w), round)), pairMask); };
    return hn::Or(pair(hn::And(src, pairMask)), hn::ShiftLeft<8>(pair(hn::And(hn::ShiftRight<8>(src), pairMask))));
}

void StampLine(const Sprite& sprite, const Line& line, std::uint32_t* row, int first, int count, int weight) {
    const DF df;
    const DI di;
    const DU du;
    const int n = static_cast<int>(hn::Lanes(df));
    const VF du_ = hn::Set(df, line.du), dv = hn::Set(df, line.dv), u0 = hn::Set(df, line.u0), v0 = hn::Set(df, line.v0);
    const VF uMin = hn::Set(df, line.uMin), uMax = hn::Set(df, line.uMax);
    const VF vMin = hn::Set(df, line.vMin), vMax = hn::Set(df, line.vMax);
    const auto block = [&](int x, std::uint32_t* pixels) {
        // Iota gives the columns x, x + 1, …, and each pixel samples at its centre.
        const VF centre = hn::Add(hn::ConvertTo(df, hn::Iota(di, x)), hn::Set(df, 0.5f));
        const VF u = hn::Add(hn::Mul(centre, du_), u0), v = hn::Add(hn::Mul(centre, dv), v0);
        const auto keep = hn::And(hn::And(hn::Ge(u, uMin), hn::Le(u, uMax)), hn::And(hn::Ge(v, vMin), hn::Le(v, vMax)));
        const VU src = hn::BitCast(du, sample(sprite, u, v, keep));
        const VU dst = hn::LoadU(du, pixels);
        // The weighted sample is blended over what the row already holds, and the result is
        // written back.
        hn::StoreU(pixels::HWY_NAMESPACE::Over(du, weighted(src, weight), dst), du, pixels);
    };
    int i = 0;
    for (; i + n <= count; i += n) block(first + i, row + first + i);
    if (i < count) {
        // The tail goes through a whole block of its own, so nothing past the row is touched.
        HWY_ALIGN std::uint32_t tail[HWY_MAX_BYTES / 4];
        const int rest = count - i;
        std::memcpy(tail, row + first + i, sizeof(std::uint32_t) * static_cast<std::size_t>(rest));
        block(first + i, tail);
        std::memcpy(row + first + i, tail, sizeof(std::uint32_t) * static_cast<std::size_t>(rest));
    }
}

void SamplePoints(const Sprite& sprite, const float* u, const float* v, int count, std::uint32_t* out) {
    const DF df;
    const DU du;
    const int n = static_cast<int>(hn::Lanes(df));
    const auto all = hn::FirstN(df, static_cast<std::size_t>(n));
    int i = 0;
    for (; i + n <= count; i += n)
        hn::StoreU(hn::BitCast(du, sample(sprite, hn::LoadU(df, u + i), hn::LoadU(df, v + i), all)), du, out + i);
    if (i < count) {
        // The padding lanes sample a defined point (0, 0); their results are never copied out.
        HWY_ALIGN float tu[HWY_MAX_BYTES / 4] = {};
        HWY_ALIGN float tv[HWY_MAX_BYTES / 4] = {};
        HWY_ALIGN std::uint32_t to[HWY_MAX_BYTES / 4];
        const auto rest = static_cast<std::size_t>(count - i);
        std::memcpy(tu, u + i, sizeof(float) * rest);
        std::memcpy(tv, v + i, sizeof(float) * rest);
        hn::Store(hn::BitCast(du, sample(sprite, hn::Load(df, tu), hn::Load(df, tv), all)), du, to);
        std::memcpy(out + i, to, sizeof(std::uint32_t) * rest);
    }
}

}  // namespace zorvik::V2CpuSprites::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zorvik::V2CpuSprites {

// Each target's compiled version goes into a table; HWY_DYNAMIC_DISPATCH picks the best one for
// the CPU at run time.
HWY_EXPORT(StampLine);
HWY_EXPORT(SamplePoints);

void stampLine(const Sprite& sprite, const Line& line, std::uint32_t* row, int first, int count, int weight) {
    // Nothing to draw leaves the row untouched. The weight is clamped so that full strength takes
    // weighted's pass-through.
    if (count <= 0 || weight <= 0 || !sprite.texels || sprite.width <= 0 || sprite.height <= 0) return;
    HWY_DYNAMIC_DISPATCH(StampLine)(sprite, line, row, first, count, std::min(weight, opaque));
}

std::vector<std::uint32_t> texelsFromRGBA(const std::vector<std::uint8_t>& bytes) {
    // Trailing bytes that don't make a whole texel are dropped. Bytes 0 and 2 trade places: {10,
    // 20, 30, 255} becomes 0xFF0A141E.
    std::vector<std::uint32_t> texels(bytes.size() / 4);
    for (std::size_t i = 0; i < texels.size(); ++i) {
        const std::uint8_t* p = &bytes[4 * i];
        texels[i] = static_cast<std::uint32_t>(p[2]) | static_cast<std::uint32_t>(p[1]) << 8 |
                    static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }
    return texels;
}

// An empty column range returns at once; an empty row range simply runs no iterations.
void clear(std::uint32_t* pixels, std::ptrdiff_t stride, int x0, int y0, int x1, int y1) {
    if (x1 <= x0) return;
    for (int y = y0; y < y1; ++y) std::fill(pixels + y * stride + x0, pixels + y * stride + x1, 0u);
}

void samplePoints(const Sprite& sprite, const float* u, const float* v, int count, std::uint32_t* out) {
    if (count <= 0) return;
    // An empty sprite samples as transparent black everywhere.
    if (!sprite.texels || sprite.width <= 0 || sprite.height <= 0) {
        std::fill(out, out + count, 0u);
        return;
    }
    HWY_DYNAMIC_DISPATCH(SamplePoints)(sprite, u, v, count, out);
}

}  // namespace zorvik::V2CpuSprites
#endif
