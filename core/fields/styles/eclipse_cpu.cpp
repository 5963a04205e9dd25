// Eclipse on the CPU: the forms shader of eclipse.h on SIMD vectors, a run of texels at a time.

// Compiled once per SIMD target of simd_compile.h, which every kernel of a program must share.
#include "base/pixels/simd_compile.h"

#include <bit>
#include <cmath>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/fields/styles/eclipse_cpu.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "core/fields/styles/eclipse.h"
#include "core/fields/v2_field_cpu.h"
#include "core/fields/v2_field_simd-inl.h"

HWY_BEFORE_NAMESPACE();
namespace zorvik::eclipse_cpu::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
using namespace zorvik::field_simd::HWY_NAMESPACE;  // NOLINT

// Noise on a circle of radius k at the angle whose sine and cosine are s and c.
HWY_INLINE FV AngularNoise(FV s, FV c, float k, float turnX, float turnY, float orbit, std::uint32_t seed) {
    return Noise(K(k) * c + K(13.7f) + K(orbit * turnX), K(k) * s + K(5.3f) + K(orbit * turnY), seed);
}
HWY_INLINE FV AngularNoise(FV theta, float k, float turnX, float turnY, float orbit, std::uint32_t seed) {
    FV s, c;
    SinCos(theta, s, c);
    return AngularNoise(s, c, k, turnX, turnY, orbit, seed);
}

void Forms(const FieldCpuFrame& f, const FieldTexels& target) {
    const FD d;
    const int lanes = static_cast<int>(hn::Lanes(d));
    const FieldVector p0 = f.p(0), p1 = f.p(1), p2 = f.p(2), p4 = f.p(4);
    const float centerX = p0.x, centerY = p0.y, radius = p0.z, coronaWidth = p0.w;
    const float halo = p1.x, intensity = p1.y, arcContrast = p1.z, breath = p1.w;
    const float streamers = p2.x, fringe = p2.y, stars = p2.z;
    const float nebulosity = p4.x, fringeBias = p4.z;
    const FieldVector f0 = f.frameValue(0), f1 = f.frameValue(1), f2 = f.frameValue(2), f3 = f.frameValue(3);
    const float psi = f0.x, sway = f0.y, breathing = f0.z, beadEnvelope = f0.w;
    const float aspect = f.aspect;
    const std::uint32_t seed = f.seed;
    const bool opaque = f.opaque;

    const VColor outer = ColorOf(fieldClamp(f.palette(1.0f), 0.0f, 1.0f));
    const VColor ground = ColorOf(opaque ? f.ground() : FieldColor{});
    const VColor starColour = ColorOf(f.working(fieldDecode(FieldColor{0.66f, 0.76f, 0.92f})));
    const FieldColor warm = f.working(fieldDecode(FieldColor{1.0f, 0.68f, 0.43f}));
    const FieldColor cool = f.working(fieldDecode(FieldColor{0.48f, 0.68f, 1.0f}));
    const VColor innerFringe = ColorOf(fieldMix(cool, warm, 0.5f + 0.5f * fringeBias));
    const VColor outerFringe = ColorOf(fieldMix(warm, cool, 0.5f + 0.5f * fringeBias));
    const VColor pearl =
        ColorOf(fieldMix(fieldClamp(f.palette(0.0f), 0.0f, 1.0f), FieldColor{1.0f, 1.0f, 1.0f}, 0.66f));
    const float cx = (centerX - 0.5f) * aspect, cy = (centerY - 0.5f) * 1.0f;
    const float w = 0.006f / radius;
    const std::uint32_t fineSeed = seed ^ 193u;
    // The sines and cosines of the streamers' angles and their multiples follow from the point's
    // direction and these per-frame angles by the addition formulas, where each would otherwise
    // take a sine or a cosine a texel.
    const float cosSway = std::cos(sway), sinSway = std::sin(sway);
    const float cosW = std::cos(w), sinW = std::sin(w);
    const float cosPsi = std::cos(psi), sinPsi = std::sin(psi);
    const float polarPhase = 0.8f + 0.16f * f2.y, rollPhase = psi - f3.y;
    const float cosPolar = std::cos(polarPhase), sinPolar = std::sin(polarPhase);
    const float cosRoll = std::cos(rollPhase), sinRoll = std::sin(rollPhase);

    for (int j = target.y0; j < target.y1; ++j) {
        const FV Py = K(f.pointY(j, f.formsHeight));
        for (int i = target.x0; i < target.x1; i += lanes) {
            const FV Px = PointX(f, i, f.formsWidth);
            const FV qx = Px - K(cx), qy = Py - K(cy);
            const FV r = hn::Sqrt(qx * qx + qy * qy);
            const FV dist = r - K(radius);
            const FV visible = Smoothstep(-0.0025f, 0.0045f, dist);
            const auto hidden = hn::Eq(visible, hn::Zero(d));
            // Inside the disk nothing shows and the disk covers the painting.
            if (hn::AllTrue(d, hidden)) {
                StoreTexels(hn::Zero(d), hn::Zero(d), hn::Zero(d), K(1.0f), target.at(i, j), i, target.x1);
                continue;
            }
            const FV away = hn::Max(dist, hn::Zero(d));
            const FV angle = Atan2(qy, qx);

            VColor sky = ground;
            const FV cloud = Noise(K(2.2f) * Px + K(2.0f) + K(0.17f * f2.x), K(2.2f) * Py + K(9.0f) + K(0.17f * f2.y),
                                   seed ^ 691u);
            const FV detail = Noise(K(5.1f) * Px + K(0.8f) * cloud + K(0.12f * f2.z),
                                    K(5.1f) * Py + K(0.8f) * cloud + K(0.12f * f2.w), seed ^ 709u);
            const FV dustLevel = Smoothstep(0.27f, 0.77f, K(0.7f) * cloud + K(0.3f) * detail);
            const FV band = (Py + K(0.3f) * Px + K(0.06f)) / K(0.5f);
            const FV dust = dustLevel * dustLevel * Exp(hn::Neg(band) * band);
            sky = sky + outer * (dust * K(nebulosity * 0.048f));

            const FV gx = K(26.0f) * Px, gy = K(26.0f) * Py;
            const FUV ccx = Cell(gx), ccy = Cell(gy);
            const auto lit = hn::Ge(Random(ccx, ccy, seed ^ 313u), K(0.968f));
            if (!hn::AllFalse(d, lit)) {
                const FV dx = Fract(gx) - (K(0.2f) + K(0.6f) * Random(ccx, ccy, seed ^ 17u));
                const FV dy = Fract(gy) - (K(0.2f) + K(0.6f) * Random(ccx, ccy, seed ^ 91u));
                sky = sky + starColour * hn::IfThenElseZero(
                                             lit, Exp(hn::Neg(dx * dx + dy * dy) / K(0.0035f)) * K(stars * 0.05f));
            }

            const FV base = angle - K(sway);
            // The direction of the point, (1, 0) at the centre as atan2 gives 0 there.
            const auto offCentre = hn::Gt(r, hn::Zero(d));
            const FV inverseR = K(1.0f) / hn::Max(r, K(1e-30f));
            const FV cosAngle = hn::IfThenElse(offCentre, qx * inverseR, K(1.0f));
            const FV sinAngle = hn::IfThenElseZero(offCentre, qy * inverseR);
            const FV cosBase = cosAngle * K(cosSway) + sinAngle * K(sinSway);
            const FV sinBase = sinAngle * K(cosSway) - cosAngle * K(sinSway);
            const FV coarse = AngularNoise(sinBase, cosBase, 3.1f, f1.z, f1.w, 0.7f, seed ^ 53u);
            const FV sin3 = sinBase * (K(3.0f) - K(4.0f) * sinBase * sinBase);
            const FV cos3 = cosBase * (K(4.0f) * cosBase * cosBase - K(3.0f));
            const FV bend = (K(0.34f) * (sin3 * K(cosPsi) + cos3 * K(sinPsi)) + K(0.22f) * (coarse - K(0.5f))) * away /
                            (K(radius) + away);
            const FV curved = base + bend;
            const FV medium = AngularNoise(curved, 10.0f, f1.z, f1.w, 0.52f, seed ^ 97u);

            const FV fa = curved + K(0.022f) * Sin(K(5.0f) * base + K(2.0f) * away);
            FV sinFa, cosFa;
            SinCos(fa, sinFa, cosFa);
            // fa − w and fa + w: fa turned back and on by w.
            const FV sinBack = sinFa * K(cosW) - cosFa * K(sinW), cosBack = cosFa * K(cosW) + sinFa * K(sinW);
            const FV sinOn = sinFa * K(cosW) + cosFa * K(sinW), cosOn = cosFa * K(cosW) - sinFa * K(sinW);
            const FV fine = K(0.5f) * AngularNoise(sinFa, cosFa, 28.0f, f1.z, f1.w, 0.38f, fineSeed) +
                            K(0.25f) * AngularNoise(sinBack, cosBack, 28.0f, f1.z, f1.w, 0.38f, fineSeed) +
                            K(0.25f) * AngularNoise(sinOn, cosOn, 28.0f, f1.z, f1.w, 0.38f, fineSeed);

            const FV bundles = K(0.18f) + K(0.82f) * Smoothstep(0.18f, 0.84f, medium);
            const FV filaments = K(0.26f) + K(0.74f) * fine;
            const FV cos2Base = cosBase * cosBase - sinBase * sinBase, sin2Base = K(2.0f) * sinBase * cosBase;
            const FV polarBase = K(0.5f) + K(0.5f) * (cos2Base * K(cosPolar) - sin2Base * K(sinPolar));
            const FV polar2 = polarBase * polarBase;
            const FV polar = polar2 * polar2 * polar2;
            const FV lengthNoise = Smoothstep(0.25f, 0.83f, coarse);

            const FV localBreath = K(1.0f) + K(breath) * Sin(K(f3.x) + K(5.0f) * coarse + K(2.0f) * base);
            const FV reach =
                (K(0.045f) + K(halo) * (K(0.14f) + K(0.48f) * lengthNoise * lengthNoise + K(0.6f) * polar)) *
                localBreath;
            const FV taper = Exp(hn::Neg(away) / hn::Max(reach, K(0.01f)));
            const FV shortTaper = Exp(hn::Neg(away) / (K(0.028f) + K(0.075f) * medium));
            const FV structure = (K(0.25f) * shortTaper + K(0.75f) * taper) * bundles * filaments;

            const FV cos2Angle = cosAngle * cosAngle - sinAngle * sinAngle, sin2Angle = K(2.0f) * sinAngle * cosAngle;
            const FV roll = K(0.5f) + K(0.5f) * (cos2Angle * K(cosRoll) - sin2Angle * K(sinRoll));
            const FV envelope = Mix(K(1.0f), K(0.4f) + K(0.6f) * roll, K(arcContrast));

            const FV core = Exp(hn::Neg(away) / K(coronaWidth)) * (K(0.72f) + K(0.28f) * medium);
            const VColor coronaColour = Clamp(Palette(f, K(0.85f) * Smoothstep(0.035f, 0.85f * halo, away)), 0.0f, 1.0f);
            VColor light = coronaColour * ((K(0.34f) * core + K(streamers * 0.65f) * structure) * envelope *
                                           K(breathing)) +
                           outer * (taper * bundles * K(0.035f));

            const FV innerX = (away - K(0.008f)) / K(0.010f);
            const FV shoulderX = (away - K(0.030f)) / K(0.016f);
            light = light + (innerFringe * (K(0.35f) * Exp(hn::Neg(innerX) * innerX)) +
                             outerFringe * (K(0.16f) * Exp(hn::Neg(shoulderX) * shoulderX))) *
                                (K(fringe) * (K(0.4f) + K(0.6f) * medium));

            const FV bx = qx - K(f1.x), by = qy - K(f1.y);
            const FV e = bx * bx + by * by;
            light = light + pearl * (K(beadEnvelope) * (K(0.85f) * Exp(hn::Neg(e) / K(0.024f * 0.024f)) +
                                                        K(0.16f) * Exp(hn::Neg(e) / K(0.078f * 0.078f))));
            light = light * K(intensity);

            VColor lit2 = (sky + light) * visible;
            lit2 = Select(hidden, ColorZero(), lit2);
            const FV lx = Px / K(aspect);
            const FV v = K(1.0f) - K(0.24f) * Smoothstep(0.22f, 0.76f, hn::Sqrt(lx * lx + Py * Py));
            const FV coverage = opaque ? K(1.0f)
                                       : pixels::HWY_NAMESPACE::Clamp(MaxChannel(lit2) + (K(1.0f) - visible), 0.0f,
                                                                      1.0f);
            const VColor colour = Clamp(lit2 * v, hn::Zero(d), coverage);
            StoreTexels(colour.r, colour.g, colour.b, coverage, target.at(i, j), i, target.x1);
        }
    }
}

}  // namespace zorvik::eclipse_cpu::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zorvik {

namespace eclipse_cpu {
HWY_EXPORT(Forms);

void forms(const FieldCpuFrame& f, const FieldTexels& target) { HWY_DYNAMIC_DISPATCH(Forms)(f, target); }
}  // namespace eclipse_cpu

void eclipseFrameValues(const FieldUniforms& u, std::span<const FieldVector> p, std::span<FieldVector> out) {
    const std::uint32_t seed = std::bit_cast<std::uint32_t>(u.options.x);
    const float phi = u.phase.x;
    const float radius = p[0].z, breath = p[1].w, rotationCycles = p[2].w;
    const float breathCycles = p[3].x, streamerCycles = p[3].y;
    const float bead = p[4].y, beadCycles = p[4].w;
    const float psi = 0.3f * pixels::fieldRandom(7, 53, seed);
    const float sway = 0.075f * std::sin(phi * streamerCycles) + 0.035f * std::sin(phi + 1.2f);
    const float breathing = 1.0f + breath * std::sin(phi * breathCycles + 0.6f);
    const float rise = std::max(std::cos(phi * beadCycles + 0.25f), 0.0f);
    const float beadAngle = -2.35f + 2.0f * phi * rotationCycles + 0.14f * std::sin(2.0f * phi);
    const float orbit = radius + 0.012f;
    const float turn = phi * static_cast<float>(static_cast<std::uint32_t>(streamerCycles));
    const float twice = phi * 2.0f;
    out[0] = {psi, sway, breathing, rise * rise * bead};
    out[1] = {orbit * std::cos(beadAngle), orbit * std::sin(beadAngle), std::cos(turn), std::sin(turn)};
    out[2] = {std::cos(phi), std::sin(phi), std::cos(twice), std::sin(twice)};
    out[3] = {phi * breathCycles, 2.0f * phi * rotationCycles, 0, 0};
}

const V2FieldCpuForm eclipseCpuForm{&eclipse_cpu::forms};

}  // namespace zorvik
#endif  // HWY_ONCE
