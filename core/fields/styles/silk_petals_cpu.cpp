/*
 * Renders silkPetals on the CPU with Highway SIMD, mirroring the GLSL in silk_petals.h lane by
 * lane. `SilkPetalsFrame` is built once per call and precomputes per-sheet constants from the
 * parameters and frame values: chord tables, power floors, amplitude, depth and trigonometric
 * phases. `SilkPetalsFormsRow` shades and composites one row from that frame.
 * `SilkPetalsBloomBlock` blurs a forms block into the bloom target. `silkPetalsBloom` checks
 * whether the forms block it was given covers the bloom's reach; if not, it renders the missing
 * texels into a wider scratch block first. `silkPetalsFrameValues` produces the moving curves that
 * both the shader and the CPU frame consume.
 */
#include "core/fields/styles/silk_petals_cpu.h"

#include <algorithm>
#include <cmath>

#undef HWY_TARGET_INCLUDE
// foreach_target re-includes this file once per SIMD target, so everything inside HWY_NAMESPACE is
// compiled once for each target.
#define HWY_TARGET_INCLUDE "core/fields/styles/silk_petals_cpu.cpp"
#include "core/fields/styles/field_simd.h"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "core/fields/styles/field_lanes-inl.h"

// Opens the per-target compile region; HWY_AFTER_NAMESPACE closes it.
HWY_BEFORE_NAMESPACE();
namespace zorvik::field_lanes::HWY_NAMESPACE {
namespace {

// Same π value as the shader uses.
constexpr float kPi = 3.14159265359f;

// Plain scalar direction, used for the fixed light vectors.
struct Normalised3 {
    float x, y, z;
};
// Divides by the length with no guard; every call in this file passes a constant nonzero vector.
Normalised3 normalised(float x, float y, float z) {
    const float length = std::sqrt(x * x + y * y + z * z);
    return {x / length, y / length, z / length};
}

// The curve parameter of the point nearest q: the best of the 12 chords, then three Newton steps.
HWY_INLINE VF Closest(const SilkPetalsFrame::Sheet& c, VF qx, VF qy) {
    // Same search as silkClosest, but it reads the 13 points, 12 chords and inverse squared
    // lengths precomputed in `SilkPetalsFrame`, so each lane skips a Bézier evaluation and a
    // division per chord.
    const VF zero = hn::Zero(DF()), one = K(1.0f);
    VF best = K(3.4e38f);
    VF s = zero;
    for (int j = 1; j <= 12; ++j) {
        // Start of chord j − 1; its end is point j.
        const float px = c.pointX[j - 1], py = c.pointY[j - 1];
        const float vx = c.chordX[j - 1], vy = c.chordY[j - 1];
        const float inverse = c.chordInverse[j - 1];
        const VF ox = hn::Sub(qx, K(px)), oy = hn::Sub(qy, K(py));
        // Projection of q onto the chord as a fraction clamped to [0, 1]; multiplying by the
        // stored inverse replaces the shader's division.
        const VF k = Clamp01(hn::Mul(Dot(ox, oy, K(vx), K(vy)), K(inverse)));
        const VF ex = hn::Sub(ox, hn::Mul(k, K(vx))), ey = hn::Sub(oy, hn::Mul(k, K(vy)));
        const VF distance2 = Dot(ex, ey, ex, ey);
        // A strict less-than keeps the earlier chord when two are equally close, as the shader's
        // `<` does.
        const auto closer = hn::Lt(distance2, best);
        best = hn::IfThenElse(closer, distance2, best);
        // Converts chord index and fraction to a curve parameter. Example: j = 4, k = 0.5 gives (3
        // + 0.5) / 12 ≈ 0.292.
        s = hn::IfThenElse(closer, hn::Mul(hn::Add(K(static_cast<float>(j - 1)), k), K(1.0f / 12.0f)), s);
    }
    // The curve as a + 2s(b − a) + s²(a − 2b + c) and its derivative 2(b − a) + 2s(a − 2b + c).
    const float curveX = c.ax - 2.0f * c.bx + c.cx, curveY = c.ay - 2.0f * c.by + c.cy;
    // The second derivative 2(a − 2b + c) is constant along a quadratic.
    const VF secondX = K(2.0f * curveX), secondY = K(2.0f * curveY);
    const VF startX = K(2.0f * (c.bx - c.ax)), startY = K(2.0f * (c.by - c.ay));
    for (int n = 0; n < 3; ++n) {
        const VF s2 = hn::Mul(s, s);
        // Point minus q at s, evaluated in power form with fused multiply-adds.
        const VF dx = hn::Sub(Madd(s2, K(curveX), Madd(s, startX, K(c.ax))), qx);
        const VF dy = hn::Sub(Madd(s2, K(curveY), Madd(s, startY, K(c.ay))), qy);
        const VF vx = Madd(s, secondX, startX), vy = Madd(s, secondY, startY);
        // Newton on g(s) = d · v, the derivative of half the squared distance. Its own derivative
        // is v · v + d · second.
        const VF den = hn::Add(Dot(vx, vy, vx, vy), Dot(dx, dy, secondX, secondY));
        // Lanes whose denominator is at most 1e-6 keep s unchanged, as in the shader.
        const auto valid = hn::Gt(den, K(1e-6f));
        // Each step is clamped to [0, 1], so the result stays on the curve segment.
        const VF stepped = hn::Min(hn::Max(hn::Sub(s, hn::Div(Dot(dx, dy, vx, vy), den)), zero), one);
        s = hn::IfThenElse(valid, stepped, s);
    }
    return s;
}

// Per-lane results of one sheet, the same fields as SilkSheet in the shader.
struct Sheet {
    VF distance, coverage, band, alpha;
    Rgb radiance;
};

// x^e and max(x, 1e-5)^(e − 1) for x ≥ 0 from one power: the second is the first over x where
// x is at least 1e-5, and the constant `floor` = 1e-5^(e − 1) below.
HWY_INLINE void PowPair(VF x, float e, float floor, VF& power, VF& lower) {
    // One Pow call serves both outputs. The second output is x^(e − 1) = x^e / x, reused wherever
    // the shader would call pow again.
    power = Pow(x, e);
    const auto tiny = hn::Lt(x, K(0.00001f));
    // Below 1e-5 the shader's max(x, 1e-5)^(e − 1) is constant, so the floor precomputed in the
    // frame is used instead of dividing.
    lower = hn::IfThenElse(tiny, K(floor), hn::Div(power, hn::Max(x, K(0.00001f))));
}

// Sheet i at q (silkSheet). Where no lane is covered only the distance is computed: the sheet
// then changes nothing but the contact shadow, exactly as with its full shading.
HWY_INLINE Sheet SheetAt(const SilkPetalsFrame& f, const SilkPetalsFrame::Sheet& c, VF qx, VF qy) {
    const VF zero = hn::Zero(DF()), one = K(1.0f), pi = K(kPi);
    // Curve parameter of the nearest point for each lane.
    const VF s = Closest(c, qx, qy);
    const float curveX = c.ax - 2.0f * c.bx + c.cx, curveY = c.ay - 2.0f * c.by + c.cy;
    const VF startX = K(2.0f * (c.bx - c.ax)), startY = K(2.0f * (c.by - c.ay));
    // Derivative of the curve at s, from which both the speed and the tangent follow.
    const VF vx = Madd(s, K(2.0f * curveX), startX), vy = Madd(s, K(2.0f * curveY), startY);
    const VF speed = Length(vx, vy);
    // The 1e-8 floor guards a degenerate curve whose derivative vanishes.
    const VF inverseSpeed = hn::Div(K(1.0f), hn::Max(speed, K(1e-8f)));
    const VF tangentX = hn::Mul(vx, inverseSpeed), tangentY = hn::Mul(vy, inverseSpeed);
    // The tangent turned a quarter turn anticlockwise, so `across` is signed by side.
    const VF sideX = hn::Neg(tangentY), sideY = tangentX;
    const VF s2 = hn::Mul(s, s);
    const VF deltaX = hn::Sub(qx, Madd(s2, K(curveX), Madd(s, startX, K(c.ax))));
    const VF deltaY = hn::Sub(qy, Madd(s2, K(curveY), Madd(s, startY, K(c.ay))));
    const VF across = Dot(deltaX, deltaY, sideX, sideY);
    // Speed floored at 0.01 for the divisions that map distance back to curve parameter, matching
    // the shader's max(speed, 0.01).
    const VF slow = hn::Max(speed, K(0.01f));
    const VF inverseSlow = hn::Div(K(1.0f), slow);

    // The outline as an implicit lens over the longitudinal coordinate extended past the ends.
    const VF ell = Madd(Dot(deltaX, deltaY, tangentX, tangentY), inverseSlow, s);
    const VF sp = Clamp01(ell);
    VF sinSp, cosSp;
    SinCos(hn::Mul(pi, sp), sinSp, cosSp);
    // The lens parameter is shifted by breath: sp + shift · sin(π·sp).
    const VF warped = Madd(K(c.shift), sinSp, sp);
    const VF xx = Over(hn::Abs(across), c.amplitude);
    // Reciprocal of the taper, so xx^r against sin(π·warped^skew) traces the lens outline.
    const float r = 1.0f / c.taper;
    VF warpedSkew, warpedSlope;
    // Warped is clamped at zero before the power, since fractional exponents of negatives are
    // undefined.
    PowPair(hn::Max(warped, zero), c.skew, c.skewFloor, warpedSkew, warpedSlope);
    VF sinWarped, cosWarped;
    SinCos(hn::Mul(pi, warpedSkew), sinWarped, cosWarped);
    const VF gSlope = hn::Mul(hn::Mul(hn::Mul(hn::Mul(pi, cosWarped), K(c.skew)), warpedSlope),
                              Madd(hn::Mul(K(c.shift), pi), cosSp, one));
    VF xxPower, xxSlope;
    PowPair(xx, r, c.taperFloor, xxPower, xxSlope);
    // Negative inside the sheet and zero on its edge. Past each end, π times the overshoot is
    // added (scaled by skew past s = 1), which closes the tips. Example: on the centreline at the
    // widest point, xx = 0 and g = 1, so the value is −1.
    const VF implicit = hn::Add(hn::Sub(xxPower, sinWarped),
                                hn::Mul(pi, Madd(K(c.skew), hn::Max(hn::Sub(ell, one), zero), hn::Max(hn::Neg(ell), zero))));
    const VF gradX = hn::Mul(K(r / c.amplitude), xxSlope);
    const VF gradY = hn::Mul(gSlope, inverseSlow);
    Sheet sheet;
    // Dividing by the gradient's length turns the implicit value into an approximate distance; the
    // 0.01 floor avoids blowups where the gradient vanishes.
    sheet.distance = hn::Div(implicit, hn::Max(Length(gradX, gradY), K(0.01f)));
    // Coverage goes from 1 at −edgeWidth to 0 at +edgeWidth.
    sheet.coverage = hn::Sub(one, Smoothstep(-f.edgeWidth, f.edgeWidth, sheet.distance));
    // Lanes count only when coverage is strictly positive. The zeros returned here make the mix
    // and the glow in the forms row leave the colour unchanged.
    if (hn::AllFalse(DF(), hn::Gt(sheet.coverage, zero))) {
        sheet.band = sheet.alpha = zero;
        sheet.radiance = {zero, zero, zero};
        return sheet;
    }

    // The lens: half width at s and its slope along s.
    VF sinS, cosS;
    // Start of the half width w(s) and its slope, as in silkLens.
    SinCos(hn::Mul(pi, s), sinS, cosS);
    const VF shifted = Madd(K(c.shift), sinS, s);
    // The clamp keeps the power and the later quotient away from 0 and 1.
    const VF held = Clamp(shifted, 0.00001f, 0.99999f);
    const VF skewed = Pow(held, c.skew);
    VF sinSkewed, cosSkewed;
    SinCos(hn::Mul(pi, skewed), sinSkewed, cosSkewed);
    const VF lens = hn::Max(sinSkewed, K(0.00001f));
    const VF lensPower = Pow(lens, c.taper);
    // At or beyond an end the half width is forced to zero.
    const auto outside = hn::Or(hn::Le(s, zero), hn::Ge(s, one));
    const VF w = hn::IfThenZeroElse(outside, hn::Mul(K(c.amplitude), lensPower));
    // The slope uses lensPower / lens = lens^(taper − 1) and skewed / held = held^(skew − 1),
    // which spares two Pow calls.
    const VF wSlope = hn::Mul(
        hn::Mul(hn::Mul(hn::Mul(hn::Mul(K(c.amplitude * c.taper), hn::Div(lensPower, lens)), pi), cosSkewed),
                K(c.skew)),
        hn::Mul(hn::Div(skewed, held), Madd(hn::Mul(K(c.shift), pi), cosS, one)));

    // The fold: a cosine ridge across the sheet whose angle rolls the light over it.
    const VF x = Clamp(hn::Div(across, hn::Sqrt(Madd(w, w, K(0.04f * 0.04f)))), -1.4f, 1.4f);
    // sin(π·s + phase) by the angle-sum rule, using the phase's sine and cosine precomputed once
    // per sheet.
    const VF sinPhase = Madd(sinS, K(c.cosPhase), hn::Mul(cosS, K(c.sinPhase)));
    const VF cosPhase = hn::Sub(hn::Mul(cosS, K(c.cosPhase)), hn::Mul(sinS, K(c.sinPhase)));
    // Base fold angle: it turns with s, wavers by 0.18 with the phase, and adds this frame's roll.
    const VF phiS = hn::Add(Madd(K(0.18f), sinPhase, Madd(K(0.9f), s, K(-0.95f))), K(c.roll));
    const VF angle = Madd(K(1.25f), x, phiS);
    VF sinAngle, cosAngle;
    SinCos(angle, sinAngle, cosAngle);
    // Slope of the folded height across the sheet.
    const VF za = hn::Mul(K(-1.25f * c.depth), sinAngle);
    // Derivative of the fold angle along s. The w term comes from x being normalised by the half
    // width.
    const VF bend = hn::Sub(Madd(hn::Mul(K(0.18f), pi), cosPhase, K(0.9f)),
                            hn::Div(hn::Mul(hn::Mul(K(1.25f), x), wSlope), hn::Max(w, K(0.001f))));
    const VF zs = hn::Mul(K(c.depth), hn::Sub(hn::Mul(wSlope, cosAngle), hn::Mul(hn::Mul(w, sinAngle), bend)));
    const VF lean = hn::Mul(zs, inverseSlow);
    // Unnormalised normal (−∇z, 1), with the s-slope converted to field units through the speed.
    const VF n0x = hn::Neg(Madd(za, sideX, hn::Mul(lean, tangentX)));
    const VF n0y = hn::Neg(Madd(za, sideY, hn::Mul(lean, tangentY)));
    const VF inverseNorm = hn::Div(one, hn::Sqrt(Madd(n0x, n0x, Madd(n0y, n0y, one))));
    // The z component of (n0, 1) is 1, so after normalising it equals the inverse norm.
    const VF nx = hn::Mul(n0x, inverseNorm), ny = hn::Mul(n0y, inverseNorm), nz = inverseNorm;

    // Fixed key, glint and back-light directions, recomputed per call from constants.
    const Normalised3 key = normalised(-0.8f, -0.35f, 0.45f);
    const Normalised3 glintDir = normalised(key.x, key.y, key.z + 1.0f);
    const Normalised3 backDir = normalised(0.55f, 0.2f, -0.65f);
    const auto dot3 = [&](const Normalised3& d) { return Madd(nx, K(d.x), Madd(ny, K(d.y), hn::Mul(nz, K(d.z)))); };
    // Wrapped diffuse term: dot in [−1, 1] mapped to [0, 1], then raised to 2.2.
    const VF wrap = Pow(Clamp01(Madd(K(0.5f), dot3(key), K(0.5f))), 2.2f);
    const VF rim = hn::Sub(one, hn::Abs(nz));
    // rim^1.5 written as rim · √rim.
    const VF fresnel = hn::Mul(rim, hn::Sqrt(rim));
    const VF glint = hn::Max(dot3(glintDir), zero);
    // cos(angle + 0.4) from the angle's sine and cosine.
    const VF ridge = hn::Max(hn::Sub(hn::Mul(cosAngle, K(std::cos(0.4f))), hn::Mul(sinAngle, K(std::sin(0.4f)))), zero);
    const VF glint2 = hn::Mul(glint, glint), ridge2 = hn::Mul(ridge, ridge);
    // glint⁵ and ridge⁵ built from squares, matching the shader's explicit products.
    const VF sheen = Madd(K(0.2f), hn::Mul(hn::Mul(glint2, glint2), glint),
                          hn::Mul(hn::Mul(K(0.8f), hn::Mul(hn::Mul(ridge2, ridge2), ridge)), Madd(K(0.3f), wrap, K(0.7f))));
    // One at the centreline, zero at |x| ≥ 1; used for the back light and the alpha.
    const VF thickness = hn::Sqrt(hn::Max(hn::Sub(one, hn::Mul(x, x)), zero));
    // Light from behind that shows through, strongest where the sheet is thin.
    const VF back = hn::Mul(hn::Max(hn::Neg(dot3(backDir)), zero), Exp(hn::Mul(K(-1.4f), thickness)));

    // Palette coordinate: it advances along the sheet and across it, adds the slide, and adds a
    // Fresnel shift that fades out between s = 0.94 and s = 0.99.
    const VF position = hn::Add(hn::Add(hn::Add(Madd(K(0.55f), s, K(c.offset)), hn::Mul(K(0.28f), x)), K(c.slide)),
                                hn::Mul(hn::Mul(K(0.22f), fresnel), hn::Sub(one, Smoothstep(0.94f, 0.99f, s))));
    const Rgb hue = Palette(f.palette, position);
    // Ramps radiance from 10% at the start of the sheet to full strength by s = 0.8.
    const VF along = Madd(K(0.90f), Smoothstep(0.10f, 0.80f, s), K(0.10f));
    sheet.band = hn::Mul(fresnel, Madd(K(0.65f), wrap, K(0.35f)));
    const VF lit = hn::Mul(hn::Add(hn::Add(Madd(K(1.25f), wrap, K(0.012f)), hn::Mul(hn::Mul(K(0.25f), back), K(f.translucency))),
                                   hn::Mul(sheet.band, K(f.edgeGlow))),
                           along);
    // Diffuse, back-light and rim light on the hue, plus a sheen tinted 18% toward the highlight.
    Rgb radiance = Plus(Scale(hue, lit),
                        Scale(MixRgb(hue, Splat(f.highlight), K(0.18f)), hn::Mul(hn::Mul(sheen, K(1.6f)), along)));
    // The grazing light goes out before the tip, where the sheet has no width left.
    radiance = MixRgb(radiance, Scale(hue, K(0.12f)), Smoothstep(0.955f, 0.998f, s));
    // Clamped to [0, 1], as the shader clamps sheet.radiance.
    sheet.radiance = ClampRgb(radiance, zero, one);
    // Example: with translucency 1, at x = ±1 the thickness is 0, so alpha becomes 0.75 · alpha.
    sheet.alpha = hn::Mul(K(f.alpha), hn::Sub(one, hn::Mul(K(0.25f * f.translucency), hn::Sub(one, thickness))));
    return sheet;
}

}  // namespace

// Fills texels x0 to x1 of row y as four floats each. Each step of the loop shades one vector of
// lanes, and the last step stores only the texels that remain.
void SilkPetalsFormsRow(const SilkPetalsFrame& f, int y, int x0, int x1, float* rgba) {
    const DF df;
    const std::size_t lanes = hn::Lanes(df);
    const VF zero = hn::Zero(df), one = K(1.0f);
    for (int x = x0; x < x1; x += static_cast<int>(lanes)) {
        const RowPoints q = PointsAt(f.grid, x, y);
        // Starts from the ground colour; the sheets are then composited over it in index order.
        Rgb colour = Splat(f.ground);
        // Per lane, the highest coverage of any sheet already drawn. The contact shadow only
        // darkens where something lies beneath.
        VF beneath = zero;
        for (const SilkPetalsFrame::Sheet& c : f.sheets) {
            const Sheet sheet = SheetAt(f, c, q.x, q.y);
            // Shadow that falls off with the distance to this sheet's outline over 3.5 ·
            // edgeWidth, gated by what lies beneath.
            const VF contact =
                hn::Mul(Exp(hn::Neg(Over(hn::Abs(sheet.distance), 3.5f * f.edgeWidth))), beneath);
            colour = Scale(colour, hn::Sub(one, hn::Mul(K(f.shadow), contact)));
            // Over-blend by alpha times coverage, so uncovered lanes keep their colour.
            colour = MixRgb(colour, sheet.radiance, hn::Mul(sheet.alpha, sheet.coverage));
            // Additive rim glow. It can push the sum above 1, which the shader leaves to the
            // finish.
            colour = Plus(colour, Scale(sheet.radiance, hn::Mul(hn::Mul(hn::Mul(sheet.band, sheet.coverage),
                                                                        K(f.edgeGlow)),
                                                                K(0.14f))));
            // Updated after this sheet is drawn, so a sheet never shadows itself.
            beneath = hn::Max(beneath, sheet.coverage);
        }
        // Vignette radius with x divided by aspect, as in the shader's `q.x / u.phase.y`.
        const VF factor = hn::Sub(one, hn::Mul(K(f.vignette),
                                               Smoothstep(0.15f, 0.72f, Length(Over(q.x, f.aspect), q.y))));
        colour = Scale(colour, factor);
        // Number of texels left in the row. Example: with 8 lanes and 5 texels left, only 5 are
        // stored.
        const std::size_t count = std::min<std::size_t>(lanes, static_cast<std::size_t>(x1 - x));
        // Alpha is written as 1, matching the shader's fieldOutput.
        StoreRgba(colour.r, colour.g, colour.b, one, rgba + 4 * static_cast<std::size_t>(x - x0), count);
    }
}

// Where a tap at texture coordinate u reads along an axis of n texels (linear, clamp to edge),
// held inside the texels [first, last] a block has.
struct BloomTap {
    // The two texel indices a linear tap blends, and the weight given to the second one.
    int i0, i1;
    float w;
};

// Texel i's centre lies at (i + 0.5) / n. Example with n = 100: u = 0.5 gives f = 49.5, so texels
// 49 and 50 at weight 0.5. At u = 0, f = −0.5, floor −1, and both indices clamp to texel 0, which
// reproduces clamp-to-edge when first = 0 and last = n − 1.
BloomTap bloomTap(float u, int n, int first, int last) {
    float f = u * static_cast<float>(n) - 0.5f;
    f = std::clamp(f, -1.0f, static_cast<float>(n));
    const float lower = std::floor(f);
    const int i = static_cast<int>(lower);
    return {std::clamp(i, first, last), std::clamp(i + 1, first, last), f - lower};
}

// Writes bloom texels inside `extra`'s rectangle and reads forms texels only inside `forms`'
// rectangle. The caller must pass a forms block that covers every tap.
void SilkPetalsBloomBlock(const SilkPetalsFrame& f, const FieldTexels& forms, const FieldTexels& extra) {
    const DF df;
    const std::size_t lanes = hn::Lanes(df);
    const int columns = extra.x1 - extra.x0;
    // An empty target rectangle writes nothing.
    if (columns <= 0 || extra.y1 <= extra.y0) return;
    // Zero bloom writes zero RGBA, like the shader's early return.
    if (f.bloom <= 0.0f) {
        for (int y = extra.y0; y < extra.y1; ++y) std::fill_n(extra.at(extra.x0, y), 4 * static_cast<std::size_t>(columns), 0.0f);
        return;
    }
    // Columns rounded up to a multiple of the lane count. Example: 10 columns with 8 lanes gives
    // 16, so full-vector loads stay inside each plane.
    const std::size_t padded = (static_cast<std::size_t>(columns) + lanes - 1) / lanes * lanes;
    const float radiusX = 0.005f / f.aspect, radiusY = 0.005f;
    // Texel centre plus (k − 3) radii, so k = 0 to 6 gives offsets of −3 to +3 taps.
    const auto u = [&](int e, int k, int size, float radius) {
        return (static_cast<float>(e) + 0.5f) / static_cast<float>(size) + static_cast<float>(k - 3) * radius;
    };
    // The horizontal taps are the same for every row: each of the seven reads two texels of a
    // row at a fixed weight. Lerped once per forms row a band of rows needs, they leave the
    // vertical lerp and the sum, lane by lane.
    std::vector<BloomTap> across(7 * static_cast<std::size_t>(columns));
    for (int kx = 0; kx < 7; ++kx)
        for (int ex = extra.x0; ex < extra.x1; ++ex)
            across[kx * static_cast<std::size_t>(columns) + (ex - extra.x0)] =
                bloomTap(u(ex, kx, extra.width, radiusX), forms.width, forms.x0, forms.x1 - 1);
    float total = 0.0f;
    float weights[7][7];
    for (int y = -3; y <= 3; ++y)
        for (int x = -3; x <= 3; ++x) {
            // Gaussian weights: 1 at the centre and exp(−18 / 4.5) = exp(−4) ≈ 0.018 at the
            // corners.
            weights[y + 3][x + 3] = std::exp(-static_cast<float>(x * x + y * y) / 4.5f);
            total += weights[y + 3][x + 3];
        }
    // Dividing by the weight sum normalises the blur, as the shader's `/ total` does.
    const VF zero = hn::Zero(df), threshold = K(0.22f), scale = K(f.bloom / total);
    // Rows per band, which also bounds the size of `down` and of the lerped rows.
    constexpr int kBand = 16;
    // Kept between calls and never cleared: every float a band reads is written first, and a
    // fresh buffer of megabytes would be faulted in page by page on every call.
    thread_local std::vector<float> lerped;
    for (int y0 = extra.y0; y0 < extra.y1; y0 += kBand) {
        const int y1 = std::min(extra.y1, y0 + kBand);
        BloomTap down[kBand][7];
        // Starts empty (first > last), so the first tap sets both ends of the range.
        int first = forms.y1, last = forms.y0 - 1;
        for (int ey = y0; ey < y1; ++ey)
            for (int ky = 0; ky < 7; ++ky) {
                const BloomTap t = bloomTap(u(ey, ky, extra.height, radiusY), forms.height, forms.y0, forms.y1 - 1);
                down[ey - y0][ky] = t;
                first = std::min(first, t.i0);
                last = std::max(last, t.i1);
            }
        // Per forms row and horizontal tap: three planes of padded width.
        const std::size_t floats = static_cast<std::size_t>(last - first + 1) * 21 * padded;
        // Grows only. Each band rewrites every plane it reads before reading it.
        if (lerped.size() < floats) lerped.resize(floats);
        // Address of the plane holding one channel of horizontal tap kx for a forms row.
        const auto plane = [&](int row, int kx, int channel) {
            return lerped.data() + ((static_cast<std::size_t>(row - first) * 7 + kx) * 3 + channel) * padded;
        };
        for (int row = first; row <= last; ++row)
            for (int kx = 0; kx < 7; ++kx) {
                const BloomTap* taps = across.data() + kx * static_cast<std::size_t>(columns);
                float* out[3] = {plane(row, kx, 0), plane(row, kx, 1), plane(row, kx, 2)};
                for (int e = 0; e < columns; ++e) {
                    // Horizontal tap indices are absolute texel columns, clamped to the forms
                    // block.
                    const float* a = forms.at(taps[e].i0, row);
                    const float* b = forms.at(taps[e].i1, row);
                    const float w = taps[e].w;
                    for (int channel = 0; channel < 3; ++channel)
                        out[channel][e] = a[channel] + w * (b[channel] - a[channel]);
                }
                // The padding is zeroed; after the threshold it contributes nothing, and lanes
                // past the last column are never stored.
                for (int channel = 0; channel < 3; ++channel)
                    std::fill(out[channel] + columns, out[channel] + padded, 0.0f);
            }
        for (int ey = y0; ey < y1; ++ey) {
            float* out = extra.at(extra.x0, ey);
            // Vectors over output columns; the padding makes the last load full.
            for (std::size_t ex = 0; ex < static_cast<std::size_t>(columns); ex += lanes) {
                VF glow[3] = {zero, zero, zero};
                for (int ky = 0; ky < 7; ++ky) {
                    const BloomTap& t = down[ey - y0][ky];
                    const VF wy = K(t.w);
                    for (int kx = 0; kx < 7; ++kx) {
                        const VF weight = K(weights[ky][kx]);
                        for (int channel = 0; channel < 3; ++channel) {
                            const VF top = hn::LoadU(df, plane(t.i0, kx, channel) + ex);
                            const VF bottom = hn::LoadU(df, plane(t.i1, kx, channel) + ex);
                            // The vertical lerp of two horizontally lerped rows gives the bilinear
                            // sample the shader's texture() returns.
                            const VF sample = hn::Add(top, hn::Mul(wy, hn::Sub(bottom, top)));
                            // The 0.22 threshold is applied to each filtered sample before
                            // weighting, as in silkBloom.
                            glow[channel] = Madd(hn::Max(hn::Sub(sample, threshold), zero), weight, glow[channel]);
                        }
                    }
                }
                // Only the remaining columns are stored.
                const std::size_t count = std::min(lanes, static_cast<std::size_t>(columns) - ex);
                // Alpha 0, matching the shader's bloom output.
                StoreRgba(hn::Mul(glow[0], scale), hn::Mul(glow[1], scale), hn::Mul(glow[2], scale), zero, out + 4 * ex,
                          count);
            }
        }
    }
}

}  // namespace zorvik::field_lanes::HWY_NAMESPACE
// Closes the per-target region opened by HWY_BEFORE_NAMESPACE.
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zorvik {

namespace field_lanes {
// Builds the table of per-target versions that HWY_DYNAMIC_DISPATCH picks from.
HWY_EXPORT(SilkPetalsFormsRow);
HWY_EXPORT(SilkPetalsBloomBlock);
}  // namespace field_lanes

// Calls the version for the best SIMD target available at run time.
void silkPetalsBloomBlock(const SilkPetalsFrame& frame, const FieldTexels& forms, const FieldTexels& extra) {
    HWY_DYNAMIC_DISPATCH(field_lanes::SilkPetalsBloomBlock)(frame, forms, extra);
}

void silkPetalsFormsRow(const SilkPetalsFrame& frame, int y, int x0, int x1, float* rgba) {
    HWY_DYNAMIC_DISPATCH(field_lanes::SilkPetalsFormsRow)(frame, y, x0, x1, rgba);
}

namespace {

// A curve point given in viewport fractions, moved on its closed loop, in field coordinates.
std::array<float, 2> control(float u, float v, float time, float phase, float drift, float aspect) {
    // Closed loop in time: a main sine plus a second harmonic that the phase shifts.
    const float mx = 0.88f * std::sin(time + phase) + 0.12f * std::sin(2.0f * time + 1.3f * phase);
    const float my = 0.72f * (0.9f * std::cos(time + phase + 0.3f) + 0.1f * std::cos(2.0f * time + 0.8f * phase));
    // The fraction is centred and scaled by aspect on x, then moved by drift · aspect on both
    // axes. Example: (0.5, 0.5) with zero drift gives (0, 0).
    return {(u - 0.5f) * aspect + drift * aspect * mx, (v - 0.5f) + drift * aspect * my};
}

}  // namespace

void silkPetalsFrameValues(const FieldUniforms& u, std::span<const FieldVector> p, std::span<FieldVector> out) {
    // Seed derived from the style's option value, as the CPU frame's f.seed is used at the
    // matching step.
    const auto seed = field_frame::seedOf(u.options.x);
    const float t = u.phase.x, aspect = u.phase.y;
    const int count = static_cast<int>(p[0].x);
    const float drift = p[1].x, lightRoll = p[2].w, colorSlide = p[3].z;
    // The drift loop runs at driftCycles times the frame time.
    const float motion = t * p[3].w;
    // Capped at six sheets, which keeps writes inside out[0] to out[14].
    for (int i = 0; i < count && i < 6; ++i) {
        const std::size_t k = 6 + 3 * static_cast<std::size_t>(i);
        // Same jitter expression as silkCurve in the shader and as the CPU frame constructor.
        const float phase = p[k + 2].y + 0.3f * field_frame::random(static_cast<std::uint32_t>(i), 31u, seed);
        const auto a = control(p[k].x, p[k].y, motion, phase, drift, aspect);
        // The control point and the far end lag by 0.6 and 1.2 radians, so the curve bends as it
        // moves.
        const auto b = control(p[k].z, p[k].w, motion, phase + 0.6f, drift, aspect);
        const auto c = control(p[k + 1].x, p[k + 1].y, motion, phase + 1.2f, drift, aspect);
        // β = t · breathCycles + phase. Its sine drives width breath, and sin(β + 1.1) drives fold
        // breath.
        const float beta = t * p[4].y + phase;
        out[i] = {a[0], a[1], b[0], b[1]};
        out[6 + i] = {c[0], c[1], std::sin(beta), std::sin(beta + 1.1f)};
        // Even sheets use lanes 0 and 1, odd sheets lanes 2 and 3. Example: sheet 3 writes lanes 2
        // and 3 of out[13].
        field_frame::lane(out[12 + i / 2], 2 * (i % 2)) = lightRoll * std::sin(t * p[4].x + phase);
        field_frame::lane(out[12 + i / 2], 2 * (i % 2) + 1) = colorSlide * std::sin(t * p[4].z + phase + 0.7f);
    }
}

// Gathers everything that is constant across a frame's texels so the per-lane code only loads
// constants.
SilkPetalsFrame::SilkPetalsFrame(const FieldCpuFrame& f) : grid(field_frame::grid(f)) {
    aspect = f.aspect;
    const int count = static_cast<int>(f.p(0).x);
    alpha = f.p(0).y;
    edgeGlow = f.p(0).z;
    edgeWidth = f.p(0).w;
    const float fold = f.p(1).y, widthPhase = f.p(1).z;
    vignette = f.p(1).w;
    bloom = f.p(2).x;
    shadow = f.p(2).y;
    translucency = f.p(2).z;
    const float breath = f.p(3).x, foldBreath = f.p(3).y;
    ground = field_frame::rgb(f.ground());
    // Decoded and converted to working space, as the shader does with fieldParameters[5].
    highlight = field_frame::rgb(f.working(fieldDecode(FieldColor{f.p(5).x, f.p(5).y, f.p(5).z})));
    palette = field_frame::paletteTable(f);
    // Reads this frame's moved curve, breath sines and turns from the frame values, not the raw
    // petal points.
    for (int i = 0; i < count && i < 6; ++i) {
        const std::size_t k = 6 + 3 * static_cast<std::size_t>(i);
        const FieldVector ab = f.frameValue(i), cd = f.frameValue(6 + i), turns = f.frameValue(12 + i / 2);
        Sheet c;
        c.ax = ab.x;
        c.ay = ab.y;
        c.bx = ab.z;
        c.by = ab.w;
        c.cx = cd.x;
        c.cy = cd.y;
        // Must equal the shader's silkCurve phase, since the roll and lens terms depend on it.
        c.phase = f.p(k + 2).y + 0.3f * field_frame::random(static_cast<std::uint32_t>(i), 31u, f.seed);
        // Thirteen points at s = j / 12, the chord ends that Closest searches.
        for (int j = 0; j <= 12; ++j) {
            const float s = static_cast<float>(j) / 12.0f;
            const auto mix = [s](float x, float y) { return x * (1.0f - s) + y * s; };
            c.pointX[j] = j == 0 ? c.ax : mix(mix(c.ax, c.bx), mix(c.bx, c.cx));
            c.pointY[j] = j == 0 ? c.ay : mix(mix(c.ay, c.by), mix(c.by, c.cy));
        }
        for (std::size_t j = 0; j < 12; ++j) {
            const float vx = c.pointX[j + 1] - c.pointX[j], vy = c.pointY[j + 1] - c.pointY[j];
            c.chordX[j] = vx;
            c.chordY[j] = vy;
            // Same 1e-8 guard as the shader's max(dot(v, v), 1e-8), so a zero-length chord
            // projects to k = 0.
            c.chordInverse[j] = 1.0f / std::max(vx * vx + vy * vy, 1e-8f);
        }
        // Stored so SheetAt can form sin(π·s + phase) by the angle-sum rule.
        c.cosPhase = std::cos(c.phase);
        c.sinPhase = std::sin(c.phase);
        c.width = f.p(k + 1).z;
        c.taper = f.p(k + 1).w;
        c.offset = f.p(k + 2).x;
        c.skew = f.p(k + 2).z;
        // 1e-5^(skew − 1), the value PowPair returns below its floor.
        c.skewFloor = std::pow(0.00001f, c.skew - 1.0f);
        // The same floor for the exponent 1 / taper used in the implicit outline.
        c.taperFloor = std::pow(0.00001f, 1.0f / c.taper - 1.0f);
        // The widthPhase · sin β shift of the lens, fixed for the frame.
        c.shift = widthPhase * cd.z;
        c.amplitude = c.width * (1.0f + breath * cd.z);
        c.depth = fold * (1.0f + foldBreath * cd.w);
        // Picks this sheet's lanes of the shared turns vector.
        c.roll = i % 2 == 0 ? turns.x : turns.z;
        c.slide = i % 2 == 0 ? turns.y : turns.w;
        sheets.push_back(c);
    }
}

namespace {

// Builds the frame once, then renders every row of the target's rectangle.
void silkPetalsForms(const FieldCpuFrame& f, const FieldTexels& target) {
    const SilkPetalsFrame frame(f);
    for (int y = target.y0; y < target.y1; ++y) silkPetalsFormsRow(frame, y, target.x0, target.x1, target.at(target.x0, y));
}

// The forms texels a tap of the bloom reads along an axis: the texel under it and the next,
// held to the target.
std::array<int, 2> bloomSpan(float u, int n) {
    // Same index rule as bloomTap, but clamped to the whole target [0, n − 1] rather than to a
    // block.
    const float f = std::clamp(u * static_cast<float>(n) - 0.5f, -1.0f, static_cast<float>(n));
    const int i = static_cast<int>(std::floor(f));
    return {std::clamp(i, 0, n - 1), std::clamp(i + 1, 0, n - 1)};
}

// The bloom reads the forms three taps of 0.005 (in texture coordinates) either way of each of
// its texels. Where the block of forms it is given falls short (forms targets taller than
// kBloomReach allows for), it draws the missing texels itself: the same values the whole forms
// target holds there.
void silkPetalsBloom(const FieldCpuFrame& f, const FieldTexels& forms, const FieldTexels& extra) {
    // Built before the early return; both branches below pass it on.
    const SilkPetalsFrame frame(f);
    if (extra.x1 <= extra.x0 || extra.y1 <= extra.y0) return;
    const float radiusX = 0.005f / frame.aspect, radiusY = 0.005f;
    const auto u = [](int e, int size, float offset) {
        return (static_cast<float>(e) + 0.5f) / static_cast<float>(size) + offset;
    };
    const int x0 = bloomSpan(u(extra.x0, extra.width, -3.0f * radiusX), forms.width)[0];
    const int x1 = bloomSpan(u(extra.x1 - 1, extra.width, 3.0f * radiusX), forms.width)[1] + 1;
    const int y0 = bloomSpan(u(extra.y0, extra.height, -3.0f * radiusY), forms.height)[0];
    const int y1 = bloomSpan(u(extra.y1 - 1, extra.height, 3.0f * radiusY), forms.height)[1] + 1;
    // The given block already holds every texel the taps read, so the blur runs on it directly.
    if (x0 >= forms.x0 && x1 <= forms.x1 && y0 >= forms.y0 && y1 <= forms.y1) {
        silkPetalsBloomBlock(frame, forms, extra);
        return;
    }
    // Reused across calls on this thread. resize keeps the existing allocation when it is big
    // enough.
    thread_local std::vector<float> storage;
    const std::size_t rowFloats = static_cast<std::size_t>(x1 - x0) * 4;
    storage.resize(rowFloats * static_cast<std::size_t>(y1 - y0));
    // Scratch block covering exactly the needed rectangle, with forms' full width and height so
    // tap coordinates map the same way.
    const FieldTexels wide{storage.data(), rowFloats, x0, y0, x1, y1, forms.width, forms.height};
    for (int y = y0; y < y1; ++y) {
        // Rows, or whole spans, outside the given block are shaded here with the same row renderer
        // the forms pass uses.
        if (y < forms.y0 || y >= forms.y1 || forms.x1 <= x0 || forms.x0 >= x1) {
            silkPetalsFormsRow(frame, y, x0, x1, wide.at(x0, y));
            continue;
        }
        // Horizontal overlap with the given block, copied as is; the parts left and right of it
        // are shaded.
        const int from = std::max(x0, forms.x0), to = std::min(x1, forms.x1);
        if (x0 < from) silkPetalsFormsRow(frame, y, x0, from, wide.at(x0, y));
        std::copy_n(forms.at(from, y), static_cast<std::size_t>(to - from) * 4, wide.at(from, y));
        if (to < x1) silkPetalsFormsRow(frame, y, to, x1, wide.at(to, y));
    }
    // The scratch block now covers every tap, so the blur never clamps short of the real edge.
    silkPetalsBloomBlock(frame, wide, extra);
}

}  // namespace

// Registers the CPU renderers with the reach the bloom declares.
const V2FieldCpuForm silkPetalsCpuForm{&silkPetalsForms, &silkPetalsBloom, kBloomReach};

}  // namespace zorvik
#endif
