// The sprite sampler of v2_sprites_cpu.h as vector code, for the kernels that sample sprites
// per lane: include it after hwy/highway.h in a file that includes hwy/foreach_target.h, and
// call it from within HWY_NAMESPACE.

// Per-target include guard, as Highway's own -inl.h headers do.
#if defined(ZORVIK_SIMULATIONS_V2_CPU_SPRITES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ZORVIK_SIMULATIONS_V2_CPU_SPRITES_INL_H_
#undef ZORVIK_SIMULATIONS_V2_CPU_SPRITES_INL_H_
#else
#define ZORVIK_SIMULATIONS_V2_CPU_SPRITES_INL_H_
#endif

#include <cstdint>

#include <hwy/highway.h>

#include "core/simulations/v2_sprites_cpu.h"

HWY_BEFORE_NAMESPACE();
namespace zorvik::V2CpuSprites::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Sprites are small (a bead is a few pixels across), so vectors wider than eight pixels would
// mostly carry empty lanes.
using DF = hn::CappedTag<float, 8>;
using DI = hn::RebindToSigned<DF>;
using DU = hn::RebindToUnsigned<DF>;
using VF = hn::Vec<DF>;
using VI = hn::Vec<DI>;
using VU = hn::Vec<DU>;

// Two channels a lane, 16 bits apart (0x00RR00BB or 0x00AA00GG), mixed a · (256 − w) + b · w
// over 256 and rounded: each half stays below 2^16, so the channels never carry into each other.
HWY_INLINE VU mixPairs(VU a, VU b, VU w) {
    const DU du;
    const VU sum = hn::Add(hn::Add(hn::Mul(a, hn::Sub(hn::Set(du, 256), w)), hn::Mul(b, w)), hn::Set(du, 0x00800080u));
    return hn::And(hn::ShiftRight<8>(sum), hn::Set(du, 0x00FF00FFu));
}

// Four texels filtered with 8-bit weights, all channels.
HWY_INLINE VU filter(VU t00, VU t01, VU t10, VU t11, VU fx, VU fy) {
    const DU du;
    const VU pairs = hn::Set(du, 0x00FF00FFu);
    const auto even = [&](VU t) { return hn::And(t, pairs); };
    const auto odd = [&](VU t) { return hn::And(hn::ShiftRight<8>(t), pairs); };
    const VU low = mixPairs(mixPairs(even(t00), even(t01), fx), mixPairs(even(t10), even(t11), fx), fy);
    const VU high = mixPairs(mixPairs(odd(t00), odd(t01), fx), mixPairs(odd(t10), odd(t11), fx), fy);
    return hn::Or(low, hn::ShiftLeft<8>(high));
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
        const VI index = hn::IfThenElseZero(valid, hn::Add(hn::Mul(y, stride), x));
        return hn::IfThenElseZero(valid, hn::GatherIndex(di, base, index));
    };
    const VI t00 = texel(x0, y0, hn::And(mx0, my0)), t01 = texel(x1, y0, hn::And(mx1, my0));
    const VI t10 = texel(x0, y1, hn::And(mx0, my1)), t11 = texel(x1, y1, hn::And(mx1, my1));
    const DU du;
    const VU packed = filter(hn::BitCast(du, t00), hn::BitCast(du, t01), hn::BitCast(du, t10), hn::BitCast(du, t11),
                             hn::BitCast(du, fx), hn::BitCast(du, fy));
    return hn::IfThenElseZero(hn::RebindMask(di, keep), hn::BitCast(di, packed));
}

// Each channel of src times weight / 256, rounded.
HWY_INLINE VU weighted(VU src, int weight) {
    const DU du;
    if (weight >= opaque) return src;
    const VU pairMask = hn::Set(du, 0x00FF00FFu), w = hn::Set(du, static_cast<std::uint32_t>(weight));
    const VU round = hn::Set(du, 0x00800080u);
    const auto pair = [&](VU s) { return hn::And(hn::ShiftRight<8>(hn::Add(hn::Mul(s, w), round)), pairMask); };
    return hn::Or(pair(hn::And(src, pairMask)), hn::ShiftLeft<8>(pair(hn::And(hn::ShiftRight<8>(src), pairMask))));
}

}  // namespace zorvik::V2CpuSprites::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // ZORVIK_SIMULATIONS_V2_CPU_SPRITES_INL_H_
