// What the CPU forms of soft mesh, pastel mesh, lava drift, prism beams, nebula drift and silk
// petals share beyond the field prelude on vectors (base/pixels/field_simd-inl.h, whose maths
// they use): value noise that remembers the last lattice cell along a row, colours of three
// vectors, the palette from a table of stops (by lane permutes where eight lanes hold them all),
// forms texel centres from a per-frame grid, and the store of a run of RGBA texels. Every
// function gives the same bits on every target, as the prelude's do; the files that include this
// are compiled with -ffp-contract=off so that the compiler fuses nothing either.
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
#include "base/pixels/field_simd-inl.h"

HWY_BEFORE_NAMESPACE();
namespace zorvik::field_lanes::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
namespace prelude = zorvik::pixels::HWY_NAMESPACE;

using DF = hn::ScalableTag<float>;
using DI = hn::RebindToSigned<DF>;
using DU = hn::RebindToUnsigned<DF>;
using VF = hn::Vec<DF>;
using VI = hn::Vec<DI>;
using VU = hn::Vec<DU>;

using prelude::Clamp;
using prelude::Cos;
using prelude::Exp;
using prelude::Hash;
using prelude::K;
using prelude::Log;
using prelude::Mix;
using prelude::Pow;
using prelude::Sin;
using prelude::SinCos;
using prelude::Smoothstep;
using prelude::Tanh;
using prelude::UnitOf;

HWY_INLINE VF Madd(VF a, VF b, VF c) { return hn::Add(hn::Mul(a, b), c); }
HWY_INLINE VF Clamp01(VF x) { return Clamp(x, 0.0f, 1.0f); }
HWY_INLINE VF Length(VF x, VF y) { return hn::Sqrt(Madd(x, x, hn::Mul(y, y))); }
HWY_INLINE VF Dot(VF ax, VF ay, VF bx, VF by) { return Madd(ax, bx, hn::Mul(ay, by)); }
HWY_INLINE VF Pow(VF x, float y) { return prelude::Pow(x, K(y)); }
// x / d for a divisor known ahead, as a multiply by its reciprocal: a division costs several
// multiplies, and the last bit it changes is far below what a pixel shows.
HWY_INLINE VF Over(VF x, float d) { return hn::Mul(x, K(1.0f / d)); }

struct NoiseCell {
    std::int32_t x = 0, y = 0;
    bool valid = false;
    float a = 0, b = 0, c = 0, d = 0;  // 24 hashed bits each, as whole floats
};

// fieldNoise(p, seed) times 2^24 (the blend of whole floats): smooth value noise on the unit lattice.
// With a cell memory, lanes that all fall into the remembered cell take its corners instead of
// hashing them again; the values are the same either way.
HWY_INLINE VF CellNoiseBits(VF px, VF py, VU seed, NoiseCell* memory) {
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
HWY_INLINE VF CellNoise(VF px, VF py, VU seed, NoiseCell* memory) {
    return hn::Mul(CellNoiseBits(px, py, seed, memory), K(1.0f / 16777216.0f));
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
