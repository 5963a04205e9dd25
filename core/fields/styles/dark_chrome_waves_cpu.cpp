// Dark chrome waves on the CPU: the forms shader of dark_chrome_waves.h on SIMD vectors, a run of
// texels at a time.

// Compiled once per SIMD target of simd_compile.h, which every kernel of a program must share.
#include "base/pixels/simd_compile.h"

#include <bit>
#include <cmath>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/fields/styles/dark_chrome_waves_cpu.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "core/fields/styles/dark_chrome_waves.h"
#include "core/fields/v2_field_cpu.h"
#include "core/fields/v2_field_simd-inl.h"

HWY_BEFORE_NAMESPACE();
namespace zorvik::dark_chrome_waves_cpu::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
using namespace zorvik::field_simd::HWY_NAMESPACE;  // NOLINT

void Forms(const FieldCpuFrame& f, const FieldTexels& target) {
    const FD d;
    const int lanes = static_cast<int>(hn::Lanes(d));
    const FieldVector p0 = f.p(0), p1 = f.p(1), p2 = f.p(2);
    const int sheets = static_cast<int>(p0.x);
    const float foldWidth = p0.y, wave = p0.z, drift = p0.w;
    const float tilt = p1.x, roughness = p1.y, reflectionTravel = p1.z, exposure = p1.w;
    const float coolLight = p2.x, warmLight = p2.y;
    const float aspect = f.aspect;
    const float ct = std::cos(tilt), st = std::sin(tilt);
    const VColor graphite = ColorOf(f.palette(0.0f)), tint = ColorOf(f.palette(0.5f)),
                 silver = ColorOf(f.palette(1.0f));
    const VColor warm = ColorOf(f.working(fieldDecode(FieldColor{0.82f, 0.53f, 0.32f})));
    const VColor ground = ColorOf(f.ground());
    const float spacing = 1.24f / static_cast<float>(sheets - 1);
    const float amplitude = std::min(1.0f, 0.85f * spacing / (1.4f * wave + 2.0f * drift));
    const float softness = 0.08f + 0.4f * roughness;
    // Every sine a sheet takes is of a multiple of qx plus a per-frame phase: the sines and
    // cosines of the five multiples are taken once a texel, and each sheet turns them by its
    // phases' cosines and sines, computed here once a frame.
    struct Phases {
        float cosBend, sinBend, cosSecondary, sinSecondary, cosA, sinA;
    };
    Phases phases[8] = {};
    for (int k = 0; k < sheets && k < 8; ++k) {
        const float L = static_cast<float>(k);
        const FieldVector f0 = f.frameValue(static_cast<std::size_t>(2 * k));
        const float bend = 0.55f * L + 0.28f * f0.z, secondary = -0.67f * L + 0.22f * f0.w;
        phases[k] = {std::cos(bend), std::sin(bend), std::cos(secondary), std::sin(secondary), std::cos(f0.y),
                     std::sin(f0.y)};
    }
    const float cos08 = std::cos(0.8f), sin08 = std::sin(0.8f);

    for (int j = target.y0; j < target.y1; ++j) {
        const FV Py = K(f.pointY(j, f.formsHeight));
        for (int i = target.x0; i < target.x1; i += lanes) {
            const FV Px = PointX(f, i, f.formsWidth);
            const FV qx = K(ct) * Px - K(st) * Py, qy = K(st) * Px + K(ct) * Py;
            VColor colour = ground;
            FV s165, c165, s3, c3, s055, c055, s1, c1, s075, c075;
            SinCos(K(1.65f) * qx, s165, c165);
            SinCos(K(3.0f) * qx, s3, c3);
            SinCos(K(0.55f) * qx, s055, c055);
            SinCos(qx, s1, c1);
            SinCos(K(0.75f) * qx, s075, c075);
            // Sheet k's ridge slope and the texels' distance below its ridge.
            const auto below = [&](int k, FV& slope) {
                const float L = static_cast<float>(k);
                const Phases& ph = phases[k];
                const FV sinBend = s165 * K(ph.cosBend) + c165 * K(ph.sinBend);
                const FV cosBend = c165 * K(ph.cosBend) - s165 * K(ph.sinBend);
                const FV sinSecondary = s3 * K(ph.cosSecondary) + c3 * K(ph.sinSecondary);
                const FV cosSecondary = c3 * K(ph.cosSecondary) - s3 * K(ph.sinSecondary);
                const FV sinSway = s055 * K(ph.cosA) + c055 * K(ph.sinA);
                const FV cosSway = c055 * K(ph.cosA) - s055 * K(ph.sinA);
                const FV ridge = K(-0.67f + L * spacing) +
                                 K(amplitude) * (K(wave) * (sinBend + K(0.28f) * cosSecondary) + K(drift) * sinSway);
                slope = K(amplitude) * (K(wave) * (K(1.65f) * cosBend - K(0.84f) * sinSecondary) +
                                        K(drift * 0.55f) * cosSway);
                return (qy - ridge) / hn::Sqrt(K(1.0f) + slope * slope);
            };
            // A sheet that covers every lane entirely leaves nothing of the sheets before it
            // (mix(c, sheet, 1) is the sheet, to the bit): drawing starts at the last such sheet.
            int first = 0;
            for (int k = sheets - 1; k > 0; --k) {
                FV slope;
                if (hn::AllTrue(d, hn::Eq(Smoothstep(-0.008f, 0.012f, below(k, slope)), K(1.0f)))) {
                    first = k;
                    break;
                }
            }
            for (int k = first; k < sheets; ++k) {
                const FieldVector f0 = f.frameValue(static_cast<std::size_t>(2 * k));
                const Phases& ph = phases[k];
                const float r = f0.x;
                FV slope;
                const FV dist = below(k, slope);
                const FV shade = (dist + K(0.005f)) / K(0.07f);
                const FV cover = Smoothstep(-0.008f, 0.012f, dist);
                // Far above its ridge a sheet neither shades nor covers what lies behind it.
                if (hn::AllTrue(d, hn::And(hn::Eq(cover, hn::Zero(d)), hn::Gt(shade * shade, K(100.0f))))) continue;

                const FV width = K(foldWidth) * (K(0.91f + 0.14f * r) + K(0.08f) * (c1 * K(ph.cosA) - s1 * K(ph.sinA)));
                const FV across = dist / width;
                const FV angle = K(-1.08f) + K(2.65f) * pixels::HWY_NAMESPACE::Clamp(across, 0.0f, 1.0f) +
                                 K(reflectionTravel) * (s075 * K(ph.cosA) + c075 * K(ph.sinA));
                FV sa, ca;
                SinCos(angle, sa, ca);
                const FV nx = hn::Neg(slope) * sa;
                const FV inverse = K(1.0f) / hn::Sqrt(nx * nx + sa * sa + ca * ca);
                const FV ny = sa * inverse, nz = ca * inverse;
                // reflect((0, 0, -1), n).y
                const FV Ry = K(2.0f) * nz * ny;

                const float lightY = f.frameValue(static_cast<std::size_t>(2 * k + 1)).x;
                FV softbox = K(1.0f) - Smoothstep(0.22f, 0.22f + softness, hn::Abs(Ry - K(lightY)));
                const FV strip = (Ry - K(0.65f)) / K(0.18f + 0.4f * roughness);
                softbox = softbox + K(0.24f) * Exp(hn::Neg(strip) * strip);
                const FV fall = (qx + K(0.25f)) / K(1.25f);
                softbox = softbox * (K(0.55f) + K(0.45f) * Exp(hn::Neg(fall) * fall));

                const FV face =
                    Smoothstep(0.025f, 0.17f, across) * (K(1.0f) - Smoothstep(0.67f, 1.12f, across));
                const FV band = (across - K(0.58f)) / K(0.27f);
                const FV cool = Exp(hn::Neg(band) * band) * (K(0.6f) + K(0.4f) * (s1 * K(cos08) + c1 * K(sin08)));
                const FV lip = (across - K(0.78f)) / K(0.24f);
                const FV side = (qx + K(0.55f)) / K(0.9f);
                const FV counter = Exp(hn::Neg(lip) * lip) * Exp(hn::Neg(side) * side);
                const VColor sheet = graphite * (K(0.075f) + K(0.15f) * face) + silver * softbox * face * K(0.92f) +
                                     tint * cool * K(coolLight) + warm * counter * K(warmLight);

                colour = colour * (K(1.0f) - K(0.55f) * Exp(hn::Neg(shade) * shade));
                colour = Mix(colour, sheet * K(exposure), cover);
            }
            const FV lx = Px / K(aspect);
            colour = colour * (K(1.0f) - K(0.24f) * Smoothstep(0.2f, 0.74f, hn::Sqrt(lx * lx + Py * Py)));
            colour = Clamp(colour, 0.0f, 1.0f);
            StoreTexels(colour.r, colour.g, colour.b, K(1.0f), target.at(i, j), i, target.x1);
        }
    }
}

}  // namespace zorvik::dark_chrome_waves_cpu::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zorvik {

namespace dark_chrome_waves_cpu {
HWY_EXPORT(Forms);

void forms(const FieldCpuFrame& f, const FieldTexels& target) { HWY_DYNAMIC_DISPATCH(Forms)(f, target); }
}  // namespace dark_chrome_waves_cpu

void darkChromeWavesFrameValues(const FieldUniforms& u, std::span<const FieldVector> p, std::span<FieldVector> out) {
    const std::uint32_t seed = std::bit_cast<std::uint32_t>(u.options.x);
    const float phi = u.phase.x;
    const int sheets = static_cast<int>(p[0].x);
    for (int i = 0; i < sheets && i < 5; ++i) {
        const float L = static_cast<float>(i);
        const float h = p[static_cast<std::size_t>(3 + i)].x;
        const float r = pixels::fieldRandom(static_cast<std::uint32_t>(i), 41, seed);
        const float psi = 1.91f * L + 0.4f * r;
        const float a = phi * h + psi;
        out[static_cast<std::size_t>(2 * i)] = {r, a, std::sin(a), std::cos(a)};
        out[static_cast<std::size_t>(2 * i + 1)] = {-0.35f + 0.15f * std::cos(phi + L), 0, 0, 0};
    }
}

const V2FieldCpuForm darkChromeWavesCpuForm{&dark_chrome_waves_cpu::forms};

}  // namespace zorvik
#endif  // HWY_ONCE
