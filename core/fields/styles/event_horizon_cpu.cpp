// Event horizon on the CPU: the forms shader of event_horizon.h on SIMD vectors, a run of texels
// at a time.

// Compiled once per SIMD target of simd_compile.h, which every kernel of a program must share.
#include "base/pixels/simd_compile.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/fields/styles/event_horizon_cpu.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "core/fields/styles/event_horizon.h"
#include "core/fields/v2_field_cpu.h"
#include "core/fields/v2_field_simd-inl.h"

#ifndef ZORVIK_EVENT_HORIZON_CURVES
#define ZORVIK_EVENT_HORIZON_CURVES
namespace zorvik::event_horizon_cpu {

constexpr int kCurveSteps = 16384;

// The sRGB transfer curves sampled on [0, 1]: the same bytes for every target.
struct CurveTables {
    std::array<float, kCurveSteps + 1> encode{}, decode{};
    CurveTables() {
        for (int i = 0; i <= kCurveSteps; ++i) {
            const float v = static_cast<float>(i) / kCurveSteps;
            encode[static_cast<std::size_t>(i)] = fieldEncode(v);
            decode[static_cast<std::size_t>(i)] = fieldDecode(v);
        }
    }
};

inline const CurveTables& curveTables() {
    static const CurveTables tables;
    return tables;
}

}  // namespace zorvik::event_horizon_cpu
#endif  // ZORVIK_EVENT_HORIZON_CURVES

HWY_BEFORE_NAMESPACE();
namespace zorvik::event_horizon_cpu::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
using namespace zorvik::field_simd::HWY_NAMESPACE;  // NOLINT

// A direction as the cosine and sine of its angle, and a turn by an angle given the same way: the
// plasma's angles are all an atan2 plus a per-frame turn, so the sines and cosines it needs follow
// from the point's coordinates with a few products, where the angle itself would take an atan2
// and a sine and a cosine each.
struct Direction {
    FV c, s;
};
struct Turn {
    float c, s;
};
HWY_INLINE Direction Turned(const Direction& d, const Turn& t) {
    return {d.c * K(t.c) - d.s * K(t.s), d.s * K(t.c) + d.c * K(t.s)};
}
// The direction of (x, y) from the origin, (1, 0) at the origin as atan2 gives 0 there.
HWY_INLINE Direction DirectionOf(FV x, FV y, FV length) {
    const auto away = hn::Gt(length, hn::Zero(FD()));
    const FV inverse = K(1.0f) / hn::Max(length, K(1e-30f));
    return {hn::IfThenElse(away, x * inverse, K(1.0f)), hn::IfThenElseZero(away, y * inverse)};
}

// The per-frame turns of the plasma: the two streams' and the three knots'.
struct PlasmaTurns {
    Turn fast, slow, knots[3];
};

HWY_INLINE FV Stream(FV radial, const Direction& angle, const Turn& turn, std::uint32_t seed, float turbulence) {
    const Direction o = Turned(angle, turn);
    const FV ox = o.c, oy = o.s;
    const FV broad = Noise(K(2.4f) * ox + K(9.0f) * radial, K(2.4f) * oy + K(3.1f) * radial, seed);
    const FV warped = radial + (broad - K(0.5f)) * K(0.045f) * K(turbulence);
    const FV coarse = Noise(K(4.0f) * ox + K(27.0f) * warped, K(4.0f) * oy + K(8.7f) * warped, seed ^ 71u);
    const FV fine = Noise(K(8.3f) * ox + K(69.0f) * warped, K(8.3f) * oy + K(17.1f) * warped, seed ^ 139u);
    const FV wisps = Noise(K(15.7f) * ox + K(141.0f) * warped, K(15.7f) * oy + K(29.0f) * warped, seed ^ 283u);
    const FV density = K(0.47f) * broad + K(0.30f) * coarse + K(0.16f) * fine + K(0.07f) * wisps;
    const FV lanes = Smoothstep(0.20f, 0.74f, density);
    return K(0.055f) + K(1.6f) * lanes * lanes;
}

HWY_INLINE FV Plasma(const FieldCpuFrame& f, const PlasmaTurns& turns, FV rho, const Direction& angle, float inner,
                     float extent) {
    const float streamContrast = f.p(2).z, turbulence = f.p(4).w;
    const FV radial = hn::Max(rho - K(inner), hn::Zero(FD())) / K(std::max(extent - inner, 0.1f));
    // Near the inner edge only the fast stream shows, far out only the slow one: mix(a, b, 0) is a
    // and mix(a, b, 1) is b to the bit, so a run of lanes all at one end leaves the other out.
    const FV blend = Smoothstep(0.06f, 0.62f, radial);
    FV density;
    if (hn::AllTrue(FD(), hn::Eq(blend, hn::Zero(FD())))) {
        density = Stream(radial, angle, turns.fast, f.seed, turbulence);
    } else if (hn::AllTrue(FD(), hn::Eq(blend, K(1.0f)))) {
        density = Stream(radial, angle, turns.slow, f.seed ^ 827u, turbulence);
    } else {
        const FV fast = Stream(radial, angle, turns.fast, f.seed, turbulence);
        const FV slow = Stream(radial, angle, turns.slow, f.seed ^ 827u, turbulence);
        density = Mix(fast, slow, blend);
    }
    for (int i = 0; i < 3; ++i) {
        const float k = static_cast<float>(i);
        const float orbit = inner + (0.055f + 0.19f * k) * (extent - inner);
        const FV cosA = Turned(angle, turns.knots[i]).c;
        const FV dr = (rho - K(orbit)) / K(0.045f + 0.033f * k);
        density = density + K(0.85f - 0.16f * k) * Exp(hn::Neg(dr) * dr - K(6.0f) * (K(1.0f) - cosA));
    }
    return Mix(K(0.55f), density, K(streamContrast));
}

HWY_INLINE VColor Emission(const FieldCpuFrame& f, FV strength, FV radialHeat, FV approaching) {
    const FV heat =
        pixels::HWY_NAMESPACE::Clamp(K(0.045f) + K(0.53f) * radialHeat + K(0.36f) * approaching, 0.0f, 1.0f);
    return Clamp(Palette(f, heat), 0.0f, 1.0f) * strength;
}

// The transfer curves on [0, 1] as tables of 16385 steps read at the nearest step, within a
// tenth of an 8-bit code of the curves: two lookups a channel where the curves would take two
// powers.
HWY_INLINE FV Curve(const float* table, FV v) {
    const FV scaled = pixels::HWY_NAMESPACE::Clamp(v, 0.0f, 1.0f) * K(float(kCurveSteps));
    return hn::GatherIndex(FD(), table, hn::ConvertTo(FI(), scaled + K(0.5f)));
}

// One channel with the style's static grain and its floor, in encoded units.
HWY_INLINE FV Grained(const CurveTables& curves, FV v, FV lift, float skyGrain, FV outside) {
    const FV e = Curve(curves.encode.data(), v);
    return Curve(curves.decode.data(), hn::Max(e, K(skyGrain)) + lift) * outside;
}

void Forms(const FieldCpuFrame& f, const FieldTexels& target) {
    const FD d;
    const int lanes = static_cast<int>(hn::Lanes(d));
    const FieldVector p0 = f.p(0), p1 = f.p(1), p2 = f.p(2), p3 = f.p(3), p4 = f.p(4);
    const float radius = p0.x, diskSpan = p0.y, inclination = p0.z, lensWidth = p0.w;
    const float exposure = p1.x, doppler = p1.y, glow = p1.z, stars = p1.w;
    const float ringWidth = p2.y;
    const float skyGrain = p3.w;
    const float centerU = p4.x, centerV = p4.y;
    const FieldVector f0 = f.frameValue(0), f1 = f.frameValue(1), f2 = f.frameValue(2);
    const float breathing = f0.x, wob = f0.y, grainOffset = f1.w;
    const float c = f2.z, s = f2.w;
    const float aspect = f.aspect;
    const std::uint32_t seed = f.seed;
    const float extent = diskSpan * aspect / (2.0f * c);
    const float inner = 1.055f * radius;
    const VColor ground = ColorOf(f.ground());
    const VColor hot = ColorOf(fieldClamp(f.palette(1.0f), 0.0f, 1.0f));
    const VColor hazeColour = ColorOf(fieldMix(fieldClamp(f.palette(0.0f), 0.0f, 1.0f),
                                               fieldClamp(f.palette(0.35f), 0.0f, 1.0f), 0.30f) *
                                      (glow * breathing));
    // How faint the far arc and its glow may be before their plasma is left out: where what they
    // would add to any channel stays below a thousandth of a code once encoded (the encoding
    // steepens a linear change at most 12.92 times). A plasma is at most 3.8: a stream at most
    // 0.055 + 1.6, three knots at most 0.85 + 0.69 + 0.53.
    const float plasmaBound = std::abs(0.55f * (1.0f - p2.z)) + 3.8f * std::abs(p2.z);
    const float boostBound = 1.0f + std::abs(doppler);
    const FieldColor hazeField = fieldMix(fieldClamp(f.palette(0.0f), 0.0f, 1.0f),
                                          fieldClamp(f.palette(0.35f), 0.0f, 1.0f), 0.30f) *
                                 (glow * breathing);
    const float faint = 0.001f / 255.0f / 12.92f;
    const auto floorFor = [faint](float scale) { return scale > 0.0f ? faint / scale : 3.4e38f; };
    const float shapeFloor = floorFor(plasmaBound * 1.8f * boostBound * std::abs(exposure));
    const float glowFloor = floorFor(plasmaBound * 0.21f * boostBound *
                                     std::max({std::abs(hazeField.r), std::abs(hazeField.g), std::abs(hazeField.b)}));
    const float stepX = f.pointStepX(f.formsWidth), stepY = f.pointStepY(f.formsHeight);
    const float ox0 = (centerU - 0.5f) * aspect, oy0 = centerV - 0.5f;
    const FV zero = hn::Zero(d);
    const CurveTables& curves = curveTables();
    const auto turnOf = [](float angle) { return Turn{std::cos(angle), std::sin(angle)}; };
    const PlasmaTurns turns{turnOf(f0.z), turnOf(f0.w), {turnOf(f1.x), turnOf(f1.y), turnOf(f1.z)}};

    for (int j = target.y0; j < target.y1; ++j) {
        const FV Vy = K(f.pointY(j, f.formsHeight));
        for (int i = target.x0; i < target.x1; i += lanes) {
            const FV Vx = PointX(f, i, f.formsWidth);
            const FV offX = Vx - K(ox0), offY = Vy - K(oy0);
            const FV qx = K(c) * offX + K(s) * offY, qy = K(-s) * offX + K(c) * offY;
            const FV r = hn::Sqrt(qx * qx + qy * qy);

            // The width of a texel across the shadow's edge, as the GPU's fwidth(r) measures it.
            const FV fw = hn::IfThenElseZero(hn::Gt(r, zero), (hn::Abs(offX) * K(stepX) + hn::Abs(offY) * K(stepY)) /
                                                                  hn::Max(r, K(1e-30f)));
            const FV aa = hn::Max(fw, K(0.00015f));
            const FV outside = Smoothstep(K(radius), K(radius) + aa, r);
            const auto shadow = hn::Le(outside, zero);
            if (hn::AllTrue(d, shadow)) {
                StoreTexels(zero, zero, zero, K(1.0f), target.at(i, j), i, target.x1);
                continue;
            }

            const FV approaching = K(0.5f) - K(0.5f) * Tanh(qx / K(1.2f * radius));
            const FV boost = K(1.0f) + K(doppler) * (K(2.0f) * approaching - K(1.0f));

            const FV lens = K(1.0f) - K(0.085f) * Exp(hn::Neg(hn::Max(r - K(radius), zero)) / K(0.75f * radius));
            const FV gx = K(29.0f) * (offX * lens), gy = K(29.0f) * (offY * lens);
            const FUV cx = Cell(gx), cy = Cell(gy);
            VColor base = ground;
            const auto lit = hn::Ge(Random(cx, cy, seed ^ 311u), K(0.963f));
            if (!hn::AllFalse(d, lit)) {
                const FV dx = Fract(gx) - (K(0.2f) + K(0.6f) * Random(cx, cy, seed ^ 19u));
                const FV dy = Fract(gy) - (K(0.2f) + K(0.6f) * Random(cx, cy, seed ^ 71u));
                base = base + VColor{K(0.72f), K(0.82f), K(1.0f)} *
                                  hn::IfThenElseZero(lit, Exp(hn::Neg(dx * dx + dy * dy) / K(0.0018f)) *
                                                              K(stars * 0.065f));
            }

            const FV planeY = qy / K(inclination);
            const FV rho = hn::Sqrt(qx * qx + planeY * planeY);
            const FV direct = Smoothstep(0.84f * inner, 1.15f * inner, rho) *
                              (K(1.0f) - Smoothstep(0.79f * extent, extent, rho));
            const FV heat = Pow(pixels::HWY_NAMESPACE::Clamp(K(inner) / hn::Max(rho, K(inner)), 0.0f, 1.0f), K(0.90f));
            VColor radiance = ColorZero();
            const auto onDisk = hn::Gt(direct, zero);
            if (!hn::AllFalse(d, onDisk)) {
                const FV disk = direct * Plasma(f, turns, rho, DirectionOf(qx, planeY, rho), inner, extent) *
                                Pow(hn::Max(heat, K(0.001f)), K(0.68f)) * boost * K(exposure);
                radiance = Select(onDisk, Emission(f, disk, heat, approaching), radiance);
            }

            const FV upper = K(1.0f) - Smoothstep(-0.012f, 0.012f, qy);
            const FV arcRadius = Mix(K(1.24f * radius), K(1.43f * radius + wob), upper);
            const FV ly = qy / Mix(K(0.98f), K(1.05f), upper);
            const FV lr = hn::Sqrt(qx * qx + ly * ly);
            const FV width = K(lensWidth) * Mix(K(0.38f), K(1.0f), upper);
            const FV dArc = (lr - arcRadius) / width;
            const FV glowX = (lr - arcRadius) / K(3.2f * lensWidth);
            const FV arcShape = Exp(hn::Neg(dArc) * dArc), arcGlow = Exp(hn::Neg(glowX) * glowX);
            // Far from the arc neither the arc nor its glow shows: the plasma is not needed.
            const auto nearArc = hn::Or(hn::Gt(arcShape, K(shapeFloor)), hn::Gt(arcGlow, K(glowFloor)));
            FV arcMaterial = zero;
            if (!hn::AllFalse(d, nearArc))
                arcMaterial = hn::IfThenElseZero(
                    nearArc, Plasma(f, turns, K(inner) + K(0.65f) * hn::Max(lr - K(radius), zero),
                                    DirectionOf(qx, qy, r), inner, extent));
            const FV arc = arcShape * arcMaterial * Mix(K(0.92f), K(1.8f), upper) * boost * K(exposure);
            radiance = radiance + Emission(f, arc, K(0.91f), approaching);

            const FV hy = qy / K(0.245f), hx = qx / K(0.73f * extent);
            const FV haze = Exp(K(-0.5f) * (hy * hy) - K(0.5f) * (hx * hx));
            const FV cloud = Noise(K(3.4f) * qx + K(0.45f * f2.x), K(3.4f) * qy + K(0.45f * f2.y), seed ^ 593u);
            radiance = radiance + hazeColour * (haze * (K(0.15f) + K(0.22f) * cloud) +
                                                arcGlow * arcMaterial * K(0.21f) * boost);

            VColor colour{base.r + K(1.0f) - Exp(hn::Neg(hn::Max(radiance.r, zero))),
                          base.g + K(1.0f) - Exp(hn::Neg(hn::Max(radiance.g, zero))),
                          base.b + K(1.0f) - Exp(hn::Neg(hn::Max(radiance.b, zero)))};
            const FV rd = (r - K(radius + 0.0016f)) / hn::Max(K(ringWidth), K(0.7f) * aa);
            colour = colour + hot * (Exp(hn::Neg(rd) * rd) * (K(0.62f) + K(0.24f) * approaching));
            const FV lx = Vx / K(aspect);
            colour = colour * (K(1.0f) - K(0.16f) * Smoothstep(0.28f, 0.85f, hn::Sqrt(lx * lx + Vy * Vy)));

            const FV texelX = hn::Iota(d, static_cast<float>(i));
            const FV rankValue = texelX * K(0.754877666f) + K(static_cast<float>(j) * 0.569840296f) + K(grainOffset);
            const FV lift = (K(2.0f) * Fract(rankValue) - K(1.0f)) * K(skyGrain);
            FV red = Grained(curves, colour.r, lift, skyGrain, outside);
            FV green = Grained(curves, colour.g, lift, skyGrain, outside);
            FV blue = Grained(curves, colour.b, lift, skyGrain, outside);
            red = hn::IfThenZeroElse(shadow, red);
            green = hn::IfThenZeroElse(shadow, green);
            blue = hn::IfThenZeroElse(shadow, blue);
            StoreTexels(red, green, blue, K(1.0f), target.at(i, j), i, target.x1);
        }
    }
}

}  // namespace zorvik::event_horizon_cpu::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zorvik {

namespace event_horizon_cpu {
HWY_EXPORT(Forms);

void forms(const FieldCpuFrame& f, const FieldTexels& target) { HWY_DYNAMIC_DISPATCH(Forms)(f, target); }
}  // namespace event_horizon_cpu

void eventHorizonFrameValues(const FieldUniforms& u, std::span<const FieldVector> p, std::span<FieldVector> out) {
    const std::uint32_t seed = std::bit_cast<std::uint32_t>(u.options.x);
    const float phi = u.phase.x;
    const float wobble = p[2].x, breath = p[2].w;
    const float streamCycles = p[3].x, breathCycles = p[3].y, wobbleCycles = p[3].z;
    const float tilt = p[4].z;
    out[0] = {1.0f + breath * std::sin(phi * breathCycles + 0.7f), wobble * std::sin(phi * wobbleCycles),
              phi * (streamCycles + 4.0f), phi * streamCycles};
    std::array<float, 3> knots{};
    for (int i = 0; i < 3; ++i) {
        const float k = static_cast<float>(i);
        const float cycles = streamCycles + 4.0f - 2.0f * k;
        knots[static_cast<std::size_t>(i)] =
            phi * cycles - (2.05f + 2.14f * k + 0.6f * pixels::fieldRandom(static_cast<std::uint32_t>(i), 17, seed));
    }
    out[1] = {knots[0], knots[1], knots[2], pixels::fieldRandom(0, 0, seed ^ 0x57a12u)};
    const float turn = phi * static_cast<float>(static_cast<std::uint32_t>(breathCycles));
    out[2] = {std::cos(turn), std::sin(turn), std::cos(tilt), std::sin(tilt)};
}

const V2FieldCpuForm eventHorizonCpuForm{&event_horizon_cpu::forms};

}  // namespace zorvik
#endif  // HWY_ONCE
