// The vector forms of pixel_image.h, one lane a pixel, compiled once per SIMD target: include
// this after hwy/highway.h inside a file that includes hwy/foreach_target.h, and call the
// functions from within HWY_NAMESPACE. Each gives the same bits as its scalar form (tested), so
// a pass is free to finish a row's tail with the scalar one.

// Per-target include guard, as Highway's own -inl.h headers do.
#if defined(ZORVIK_PIXELS_PIXEL_KERNELS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ZORVIK_PIXELS_PIXEL_KERNELS_INL_H_
#undef ZORVIK_PIXELS_PIXEL_KERNELS_INL_H_
#else
#define ZORVIK_PIXELS_PIXEL_KERNELS_INL_H_
#endif

#include <cstdint>

#include <hwy/highway.h>

#include "base/pixels/pixel_image.h"

HWY_BEFORE_NAMESPACE();
namespace zorvik::pixels::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// Four channel vectors of as many pixels as a float vector holds.
template <class DF>
struct RgbaV {
    hn::Vec<DF> r, g, b, a;
};

template <class DF>
HWY_INLINE hn::Vec<DF> Clamp01(DF df, hn::Vec<DF> x) {
    // x86's Max gives its second operand for a NaN first one: NaN becomes 0, as clamp01 does.
    return hn::Min(hn::Max(x, hn::Zero(df)), hn::Set(df, 1.0f));
}

// The lanes' BGRA8 pixels as premultiplied channels in 0…1.
template <class DF>
HWY_INLINE RgbaV<DF> UnpackBgra8(DF df, hn::Vec<hn::RebindToUnsigned<DF>> pixels) {
    const hn::RebindToUnsigned<DF> du;
    const hn::RebindToSigned<DF> di;
    const auto byte = hn::Set(du, 0xFFu);
    const auto scale = hn::Set(df, inverse255);
    const auto channel = [&](hn::Vec<decltype(du)> bits) {
        return hn::Mul(hn::ConvertTo(df, hn::BitCast(di, hn::And(bits, byte))), scale);
    };
    return {channel(hn::ShiftRight<16>(pixels)), channel(hn::ShiftRight<8>(pixels)), channel(pixels),
            channel(hn::ShiftRight<24>(pixels))};
}

// Rounded to nearest, ties to even, as NearestInt does: the float sum with 2^23 rounds the 0…255
// to a whole number and holds it as its mantissa. Cheaper than a conversion, which also checks for
// values beyond the integers' range.
template <class DF>
HWY_INLINE hn::Vec<hn::RebindToUnsigned<DF>> Unorm8(DF df, hn::Vec<DF> x) {
    const hn::RebindToUnsigned<DF> du;
    const hn::Vec<DF> sum = hn::Add(hn::Mul(Clamp01(df, x), hn::Set(df, 255.0f)), hn::Set(df, 8388608.0f));
    return hn::Sub(hn::BitCast(du, sum), hn::Set(du, 0x4B000000u));
}

// Channels in 0…1 as BGRA8 pixels (clamped, rounded to nearest, ties to even).
template <class DF>
HWY_INLINE hn::Vec<hn::RebindToUnsigned<DF>> PackBgra8(DF df, const RgbaV<DF>& c) {
    return hn::Or(hn::Or(hn::ShiftLeft<24>(Unorm8(df, c.a)), hn::ShiftLeft<16>(Unorm8(df, c.r))),
                  hn::Or(hn::ShiftLeft<8>(Unorm8(df, c.g)), Unorm8(df, c.b)));
}

// Two channels of a pixel, each in the low byte of its 16-bit half (masked by 0x00FF00FF), times
// k / 255 (k per lane, 0…255), each rounded as pixman's MUL_UN8.
template <class DU>
HWY_INLINE hn::Vec<DU> MulUn8Pair(DU du, hn::Vec<DU> pair, hn::Vec<DU> k) {
    const auto pairMask = hn::Set(du, 0x00FF00FFu);
    const auto t = hn::Add(hn::Mul(pair, k), hn::Set(du, 0x00800080u));
    return hn::And(hn::ShiftRight<8>(hn::Add(t, hn::And(hn::ShiftRight<8>(t), pairMask))), pairMask);
}

// Every channel of 32-bit pixel lanes times k / 255, rounded as pixman's MUL_UN8.
template <class DU>
HWY_INLINE hn::Vec<DU> MulUn8(DU du, hn::Vec<DU> pixels, hn::Vec<DU> k) {
    const auto pairMask = hn::Set(du, 0x00FF00FFu);
    return hn::Or(MulUn8Pair(du, hn::And(pixels, pairMask), k),
                  hn::ShiftLeft<8>(MulUn8Pair(du, hn::And(hn::ShiftRight<8>(pixels), pairMask), k)));
}

// Premultiplied src OVER dst on 32-bit pixel lanes, exactly as over().
template <class DU>
HWY_INLINE hn::Vec<DU> Over(DU du, hn::Vec<DU> src, hn::Vec<DU> dst) {
    const auto k = hn::Sub(hn::Set(du, 255u), hn::ShiftRight<24>(src));
    const auto pairMask = hn::Set(du, 0x00FF00FFu);
    const auto carry = hn::Set(du, 0x01000100u);
    const auto pair = [&](hn::Vec<DU> s, hn::Vec<DU> d) {
        const auto sum = hn::Add(s, MulUn8Pair(du, d, k));
        // A channel over 255 carries into bit 8 of its half: fill it with ones, then mask.
        const auto overflow = hn::ShiftRight<8>(hn::And(sum, carry));
        return hn::And(hn::Or(sum, hn::Sub(hn::ShiftLeft<8>(overflow), overflow)), pairMask);
    };
    return hn::Or(pair(hn::And(src, pairMask), hn::And(dst, pairMask)),
                  hn::ShiftLeft<8>(pair(hn::And(hn::ShiftRight<8>(src), pairMask), hn::And(hn::ShiftRight<8>(dst), pairMask))));
}

namespace detail {

template <class DF>
struct TapV {
    hn::Vec<hn::RebindToSigned<DF>> i0, i1;
    hn::Vec<DF> w;
};

template <class DF>
HWY_INLINE TapV<DF> Tap(DF df, hn::Vec<DF> coordinate, int n, Edge edge) {
    const hn::RebindToSigned<DF> di;
    auto f = hn::Sub(coordinate, hn::Set(df, 0.5f));
    f = hn::IfThenElseZero(hn::Eq(f, f), f);
    const auto size = hn::Set(df, static_cast<float>(n));
    if (edge == Edge::repeat) {
        f = hn::Sub(f, hn::Mul(size, hn::Floor(hn::Div(f, size))));
        f = hn::IfThenElseZero(hn::Ge(f, hn::Zero(df)), f);
        f = hn::IfThenElseZero(hn::Lt(f, size), f);
    } else {
        f = hn::IfThenElse(hn::Gt(f, hn::Set(df, -1.0f)), f, hn::Set(df, -1.0f));
        f = hn::IfThenElse(hn::Lt(f, size), f, size);
    }
    const auto lower = hn::Floor(f);
    const auto i = hn::ConvertTo(di, lower);
    const auto next = hn::Add(i, hn::Set(di, 1));
    const auto last = hn::Set(di, n - 1);
    if (edge == Edge::repeat) return {i, hn::IfThenElseZero(hn::Lt(next, hn::Set(di, n)), next), hn::Sub(f, lower)};
    return {hn::Min(hn::Max(i, hn::Zero(di)), last), hn::Min(hn::Max(next, hn::Zero(di)), last), hn::Sub(f, lower)};
}

template <class DF>
HWY_INLINE hn::Vec<DF> Lerp(hn::Vec<DF> a, hn::Vec<DF> b, hn::Vec<DF> w) {
    return hn::Add(a, hn::Mul(w, hn::Sub(b, a)));
}

// Element offsets of texels (x, y) of a view with `channels` elements a texel.
template <class DI>
HWY_INLINE hn::Vec<DI> Offsets(DI di, hn::Vec<DI> x, hn::Vec<DI> y, std::ptrdiff_t stride, int channels) {
    return hn::Add(hn::Mul(y, hn::Set(di, static_cast<std::int32_t>(stride))),
                   hn::Mul(x, hn::Set(di, channels)));
}

}  // namespace detail

// One channel of a float image at lanes (x, y) in texel units, as sampleBilinear. The image's
// element offsets must fit in 32 bits.
template <class DF>
HWY_INLINE hn::Vec<DF> SampleBilinear(DF df, const FloatView& image, hn::Vec<DF> x, hn::Vec<DF> y, int channel,
                                      Edge edge) {
    if (image.empty()) return hn::Zero(df);
    const hn::RebindToSigned<DF> di;
    const auto u = detail::Tap(df, x, image.width, edge), v = detail::Tap(df, y, image.height, edge);
    const float* base = image.data + channel;
    const auto at = [&](hn::Vec<decltype(di)> i, hn::Vec<decltype(di)> j) {
        return hn::GatherIndex(df, base, detail::Offsets(di, i, j, image.stride, image.channels));
    };
    const auto top = detail::Lerp<DF>(at(u.i0, v.i0), at(u.i1, v.i0), u.w);
    const auto bottom = detail::Lerp<DF>(at(u.i0, v.i1), at(u.i1, v.i1), u.w);
    return detail::Lerp<DF>(top, bottom, v.w);
}

// A BGRA8 image at lanes (x, y) in texel units, clamped to its edge, as sampleBilinear.
template <class DF>
HWY_INLINE RgbaV<DF> SampleBilinear(DF df, const Bgra8View& image, hn::Vec<DF> x, hn::Vec<DF> y) {
    if (image.empty()) return {hn::Zero(df), hn::Zero(df), hn::Zero(df), hn::Zero(df)};
    const hn::RebindToSigned<DF> di;
    const hn::RebindToUnsigned<DF> du;
    const auto u = detail::Tap(df, x, image.width, Edge::clamp), v = detail::Tap(df, y, image.height, Edge::clamp);
    const auto* base = reinterpret_cast<const std::int32_t*>(image.data);
    const auto at = [&](hn::Vec<decltype(di)> i, hn::Vec<decltype(di)> j) {
        return UnpackBgra8(df, hn::BitCast(du, hn::GatherIndex(di, base, detail::Offsets(di, i, j, image.stride, 1))));
    };
    const RgbaV<DF> a = at(u.i0, v.i0), b = at(u.i1, v.i0), c = at(u.i0, v.i1), d = at(u.i1, v.i1);
    const auto mix = [&](hn::Vec<DF> RgbaV<DF>::*ch) {
        return detail::Lerp<DF>(detail::Lerp<DF>(a.*ch, b.*ch, u.w), detail::Lerp<DF>(c.*ch, d.*ch, u.w), v.w);
    };
    return {mix(&RgbaV<DF>::r), mix(&RgbaV<DF>::g), mix(&RgbaV<DF>::b), mix(&RgbaV<DF>::a)};
}

namespace detail {

#if HWY_TARGET == HWY_SCALAR
// One pixel a vector: two channels per 32-bit lane (0x00FF00FF), each weighted by at most 256,
// so no carry crosses between them.
template <class DU>
HWY_INLINE hn::Vec<DU> PairWeight(DU, hn::Vec<DU> w) {
    return w;
}

template <class DU>
HWY_INLINE hn::Vec<DU> LerpPixels(DU du, hn::Vec<DU> a, hn::Vec<DU> b, hn::Vec<DU> w) {
    const auto low = hn::Set(du, 0x00FF00FFu), half = hn::Set(du, 0x00800080u);
    const auto wi = hn::Sub(hn::Set(du, 256u), w);
    const auto rb = hn::And(hn::ShiftRight<8>(hn::Add(hn::Add(hn::Mul(hn::And(a, low), wi), hn::Mul(hn::And(b, low), w)), half)), low);
    const auto ag = hn::And(hn::ShiftRight<8>(hn::Add(hn::Add(hn::Mul(hn::And(hn::ShiftRight<8>(a), low), wi),
                                                              hn::Mul(hn::And(hn::ShiftRight<8>(b), low), w)),
                                                      half)),
                            low);
    return hn::Or(rb, hn::ShiftLeft<8>(ag));
}
#else
// A pixel's channels in 16-bit lanes, a byte each: blue and red (its even bytes) in one vector,
// green and alpha (its odd bytes) in the other, each in its own half of the pixel's 32 bits.
template <class DU>
struct PixelHalves {
    hn::Vec<hn::Repartition<std::int16_t, DU>> even, odd;
};

template <class DU>
HWY_INLINE PixelHalves<DU> SplitPixels(DU du, hn::Vec<DU> p) {
    const hn::Repartition<std::int16_t, DU> d16;
    const hn::Repartition<std::uint16_t, DU> du16;
    // The odd bytes are each 16-bit half's upper byte: one shift within the halves.
    return {hn::BitCast(d16, hn::And(p, hn::Set(du, 0x00FF00FFu))), hn::BitCast(d16, hn::ShiftRight<8>(hn::BitCast(du16, p)))};
}

template <class DU>
HWY_INLINE hn::Vec<DU> JoinPixels(DU du, const PixelHalves<DU>& c) {
    return hn::Or(hn::BitCast(du, c.even), hn::ShiftLeft<8>(hn::BitCast(du, c.odd)));
}

// A lane's weight w (0…255) as w · 128 in both 16-bit halves of its pixel: a Q15 fraction of w / 256.
template <class DU>
HWY_INLINE hn::Vec<hn::Repartition<std::int16_t, DU>> PairWeight(DU, hn::Vec<DU> w) {
    return hn::BitCast(hn::Repartition<std::int16_t, DU>(), hn::Or(hn::ShiftLeft<7>(w), hn::ShiftLeft<23>(w)));
}

// a + (b − a)·w/256 per channel, rounded: what (a·(256 − w) + b·w + 128) >> 8 gives, since
// a·256 leaves the rounding alone, and the Q15 product with w · 128 is ((b − a)·w + 128) >> 8.
template <class DU>
HWY_INLINE PixelHalves<DU> LerpPixels(DU, const PixelHalves<DU>& a, const PixelHalves<DU>& b,
                                      hn::Vec<hn::Repartition<std::int16_t, DU>> w) {
    return {hn::Add(a.even, hn::MulFixedPoint15(hn::Sub(b.even, a.even), w)),
            hn::Add(a.odd, hn::MulFixedPoint15(hn::Sub(b.odd, a.odd), w))};
}

template <class DU>
HWY_INLINE hn::Vec<DU> LerpPixels(DU du, hn::Vec<DU> a, hn::Vec<DU> b, hn::Vec<hn::Repartition<std::int16_t, DU>> w) {
    return JoinPixels(du, LerpPixels(du, SplitPixels(du, a), SplitPixels(du, b), w));
}
#endif

#if HWY_TARGET != HWY_SCALAR
// Both rows of taps blended, the channels left split: each step's bytes are what the next one
// reads. A weight of 0 in every lane gives the first tap exactly, so that blend is skipped.
template <class DU>
HWY_INLINE PixelHalves<DU> BilinearHalves(DU du, hn::Vec<DU> p00, hn::Vec<DU> p10, hn::Vec<DU> p01, hn::Vec<DU> p11,
                                          hn::Vec<DU> wx, hn::Vec<DU> wy, bool flatX, bool flatY) {
    const auto hx = PairWeight(du, wx);
    const PixelHalves<DU> a = SplitPixels(du, p00);
    const PixelHalves<DU> top = flatX ? a : LerpPixels(du, a, SplitPixels(du, p10), hx);
    if (flatY) return top;
    const PixelHalves<DU> c = SplitPixels(du, p01);
    const PixelHalves<DU> bottom = flatX ? c : LerpPixels(du, c, SplitPixels(du, p11), hx);
    return LerpPixels(du, top, bottom, PairWeight(du, wy));
}
#endif

// Both rows of taps blended into pixels; a weight of 0 in every lane gives the first tap
// exactly, so that blend is skipped.
template <class DU>
HWY_INLINE hn::Vec<DU> BilinearPixels(DU du, hn::Vec<DU> p00, hn::Vec<DU> p10, hn::Vec<DU> p01, hn::Vec<DU> p11,
                                      hn::Vec<DU> wx, hn::Vec<DU> wy, bool flatX, bool flatY) {
#if HWY_TARGET == HWY_SCALAR
    const auto hx = PairWeight(du, wx);
    const auto top = flatX ? p00 : LerpPixels(du, p00, p10, hx);
    if (flatY) return top;
    return LerpPixels(du, top, flatX ? p01 : LerpPixels(du, p01, p11, hx), PairWeight(du, wy));
#else
    if (flatX && flatY) return p00;
    return JoinPixels(du, BilinearHalves(du, p00, p10, p01, p11, wx, wy, flatX, flatY));
#endif
}

// The blends SampleFixedTaps hands its taps to (structs, not lambdas: always inlined).
template <class DU>
struct ToPixels {
    HWY_INLINE hn::Vec<DU> operator()(hn::Vec<DU> p00, hn::Vec<DU> p10, hn::Vec<DU> p01, hn::Vec<DU> p11, hn::Vec<DU> wx,
                                      hn::Vec<DU> wy, bool flatX, bool flatY) const {
        return BilinearPixels(DU(), p00, p10, p01, p11, wx, wy, flatX, flatY);
    }
};
#if HWY_TARGET != HWY_SCALAR
template <class DU>
struct ToHalves {
    HWY_INLINE PixelHalves<DU> operator()(hn::Vec<DU> p00, hn::Vec<DU> p10, hn::Vec<DU> p01, hn::Vec<DU> p11, hn::Vec<DU> wx,
                                          hn::Vec<DU> wy, bool flatX, bool flatY) const {
        return BilinearHalves(DU(), p00, p10, p01, p11, wx, wy, flatX, flatY);
    }
};
#endif

// Lanes that read texels x0 + lane of row y0 with their neighbours to the right and below, each
// lane with its own weights (wx, wy in 0…255), from whole-row loads, handed to blend as
// SampleFixedTaps hands them. The caller keeps every texel inside the image: 0 ≤ x0,
// x0 + lanes < width, 0 ≤ y0, y0 + 1 < height. flatX (flatY) says every lane's wx (wy) is 0.
template <class DU, class Blend>
HWY_INLINE auto SampleFixedRunTaps(DU du, const Bgra8View& image, int x0, int y0, hn::Vec<DU> wx, hn::Vec<DU> wy, bool flatX,
                                   bool flatY, const Blend& blend) {
    const std::uint32_t* top = image.texel(x0, y0);
    const hn::Vec<DU> p00 = hn::LoadU(du, top);
    if (flatX && flatY) return blend(p00, p00, p00, p00, wx, wy, true, true);
    const std::uint32_t* bottom = top + image.stride;
    return blend(p00, hn::LoadU(du, top + 1), hn::LoadU(du, bottom), hn::LoadU(du, bottom + 1), wx, wy, flatX, flatY);
}

// The texels SampleFixed reads at positions sx, sy (see there), handed to blend(p00, p10, p01,
// p11, wx, wy, flatX, flatY): the taps left and right above, left and right below, and the
// weights of the right and lower ones; flat where a weight is 0 in every lane, whose taps
// beyond the first may then be anything.
template <class DI, class Blend>
HWY_INLINE auto SampleFixedTaps(DI di, const Bgra8View& image, hn::Vec<DI> sx, hn::Vec<DI> sy, const Blend& blend) {
    const hn::RebindToUnsigned<DI> du;
    using VI = hn::Vec<DI>;
    using VU = hn::Vec<decltype(du)>;
    const VI x0 = hn::ShiftRight<8>(sx), y0 = hn::ShiftRight<8>(sy);
    const VI byte = hn::Set(di, 255);
    const VU wx = hn::BitCast(du, hn::And(sx, byte)), wy = hn::BitCast(du, hn::And(sy, byte));
    const bool flatX = hn::AllTrue(du, hn::Eq(wx, hn::Zero(du))), flatY = hn::AllTrue(du, hn::Eq(wy, hn::Zero(du)));
    const int lanes = static_cast<int>(hn::Lanes(di));
    const VI run = hn::Sub(x0, hn::Iota(di, 0));
    const int runX = hn::GetLane(run), runY = hn::GetLane(y0);
    if (hn::AllTrue(di, hn::Eq(run, hn::Set(di, runX))) && hn::AllTrue(di, hn::Eq(y0, hn::Set(di, runY))) && runX >= 0 &&
        runX + lanes < image.width && runY >= 0 && runY + 1 < image.height)
        return SampleFixedRunTaps(du, image, runX, runY, wx, wy, flatX, flatY, blend);
    // Lanes a whole texel apart at most: three runs of three rows, each lane picking its own.
    const int leastX = hn::GetLane(hn::MinOfLanes(di, run)), leastY = hn::GetLane(hn::MinOfLanes(di, y0));
    if (hn::GetLane(hn::MaxOfLanes(di, run)) - leastX <= 1 && hn::GetLane(hn::MaxOfLanes(di, y0)) - leastY <= 1 && leastX >= 0 &&
        leastX + lanes + 1 < image.width && leastY >= 0 && leastY + 2 < image.height) {
        const auto right = hn::RebindMask(du, hn::Ne(run, hn::Set(di, leastX)));
        const auto down = hn::RebindMask(du, hn::Ne(y0, hn::Set(di, leastY)));
        const std::uint32_t* first = image.texel(leastX, leastY);
        struct Taps {
            VU left, right;
        };
        const auto taps = [&](const std::uint32_t* at) {
            const VU b = hn::LoadU(du, at + 1);
            return Taps{hn::IfThenElse(right, b, hn::LoadU(du, at)), hn::IfThenElse(right, hn::LoadU(du, at + 2), b)};
        };
        const Taps r0 = taps(first), r1 = taps(first + image.stride), r2 = taps(first + 2 * image.stride);
        return blend(hn::IfThenElse(down, r1.left, r0.left), hn::IfThenElse(down, r1.right, r0.right),
                     hn::IfThenElse(down, r2.left, r1.left), hn::IfThenElse(down, r2.right, r1.right), wx, wy, flatX, flatY);
    }
    const VI zero = hn::Zero(di), one = hn::Set(di, 1);
    const VI lastX = hn::Set(di, image.width - 1), lastY = hn::Set(di, image.height - 1);
    const VI xa = hn::Min(hn::Max(x0, zero), lastX), xb = hn::Min(hn::Max(hn::Add(x0, one), zero), lastX);
    const VI ya = hn::Min(hn::Max(y0, zero), lastY), yb = hn::Min(hn::Max(hn::Add(y0, one), zero), lastY);
    const VI stride = hn::Set(di, static_cast<std::int32_t>(image.stride));
    const VI rowA = hn::Mul(ya, stride), rowB = hn::Mul(yb, stride);
    const VU p00 = hn::GatherIndex(du, image.data, hn::Add(rowA, xa));
    const VU p10 = hn::GatherIndex(du, image.data, hn::Add(rowA, xb));
    const VU p01 = hn::GatherIndex(du, image.data, hn::Add(rowB, xa));
    const VU p11 = hn::GatherIndex(du, image.data, hn::Add(rowB, xb));
    return blend(p00, p10, p01, p11, wx, wy, flatX, flatY);
}

}  // namespace detail

// A BGRA8 image (not empty) read between texels, as GL filters a unorm8 texture: positions in
// 1/256 texel from texel (0, 0)'s centre (the texel in the upper bits, the weight of the next
// one in the low 8), the edge texel repeated beyond the edge, each channel blended across
// then down and rounded to a byte at each step. Integer throughout: every target gives the
// same bytes. Positions whose whole texels keep in step along the lanes, as a slowly varying
// displacement's do, read their texels with loads instead of gathers (the same texels).
template <class DI>
HWY_INLINE hn::Vec<hn::RebindToUnsigned<DI>> SampleFixed(DI di, const Bgra8View& image, hn::Vec<DI> sx, hn::Vec<DI> sy) {
    return detail::SampleFixedTaps(di, image, sx, sy, detail::ToPixels<hn::RebindToUnsigned<DI>>());
}

// SampleFixed's lanes when the caller already knows they read texels x0 + lane of row y0 and
// the row below, each with its own weights (wx, wy in 0…255): the very same loads and blend.
// The caller keeps every texel inside the image: 0 ≤ x0, x0 + lanes < width, 0 ≤ y0,
// y0 + 1 < height. flatX (flatY) says every lane's wx (wy) is 0.
template <class DU>
HWY_INLINE hn::Vec<DU> SampleFixedRun(DU du, const Bgra8View& image, int x0, int y0, hn::Vec<DU> wx, hn::Vec<DU> wy, bool flatX,
                                      bool flatY) {
    return detail::SampleFixedRunTaps(du, image, x0, y0, wx, wy, flatX, flatY, detail::ToPixels<DU>());
}

#if HWY_TARGET != HWY_SCALAR
// What SampleFixed reads, its channels left split (blue and red in `even`, green and alpha in
// `odd`, each in its own 16-bit half of the pixel's lane): for a caller that wants the channels
// apart, without packing them into pixels first.
template <class DI>
HWY_INLINE detail::PixelHalves<hn::RebindToUnsigned<DI>> SampleFixedHalves(DI di, const Bgra8View& image, hn::Vec<DI> sx,
                                                                            hn::Vec<DI> sy) {
    return detail::SampleFixedTaps(di, image, sx, sy, detail::ToHalves<hn::RebindToUnsigned<DI>>());
}
#endif

}  // namespace zorvik::pixels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // ZORVIK_PIXELS_PIXEL_KERNELS_INL_H_
