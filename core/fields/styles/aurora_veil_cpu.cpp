// Aurora veil on the CPU: the forms shader of aurora_veil.h on SIMD vectors, a run of texels at a
// time.

// Compiled once per SIMD target of simd_compile.h, which every kernel of a program must share.
#include "base/pixels/simd_compile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/fields/styles/aurora_veil_cpu.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "core/fields/styles/aurora_veil.h"
#include "core/fields/v2_field_cpu.h"
#include "core/fields/v2_field_simd-inl.h"

HWY_BEFORE_NAMESPACE();
namespace zorvik::aurora_veil_cpu::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
using namespace zorvik::field_simd::HWY_NAMESPACE;  // NOLINT

void Forms(const FieldCpuFrame& f, const FieldTexels& target) {
    const FD d;
    const int lanes = static_cast<int>(hn::Lanes(d));
    const FieldVector p0 = f.p(0), p1 = f.p(1);
    const int curtains = static_cast<int>(p0.x);
    const float intensity = p0.y, height = p0.z, altitude = p0.w;
    const float folds = p1.y, rays = p1.z, stars = p1.w;
    const std::uint32_t seed = f.seed;
    const float phi = f.phase;
    const VColor fringeColour = ColorOf(fieldClamp(f.palette(1.0f), 0.0f, 1.0f));
    const VColor start = ColorOf(f.opaque ? f.ground() : FieldColor{});
    const float startCoverage = f.opaque ? 1.0f : 0.0f;

    // What a curtain draws depends on the column alone but for its distance from the hem: those
    // terms are computed once per column of the block and curtain, then read by every row.
    enum Term { kHem, kReach, kFolded, kRaySine, kLight, kEnvelope, kHue, kHueSine, kTerms };
    const int columns = target.x1 - target.x0;
    const auto padded = static_cast<std::size_t>((columns + lanes - 1) / lanes * lanes);
    const int drawn = std::clamp(curtains, 0, 3);
    thread_local std::vector<float> storage;
    const std::size_t floats = static_cast<std::size_t>(kTerms) * 3 * padded;
    if (storage.size() < floats) storage.resize(floats);
    const auto term = [&](int c, Term t) {
        return storage.data() + (static_cast<std::size_t>(c) * kTerms + static_cast<std::size_t>(t)) * padded;
    };
    for (int c = 0; c < drawn; ++c) {
        const float L = static_cast<float>(c);
        const FieldVector f0 = f.frameValue(static_cast<std::size_t>(2 * c));
        const FieldVector f1 = f.frameValue(static_cast<std::size_t>(2 * c + 1));
        const float psi = f0.x, a = f0.y;
        for (int i = target.x0; i < target.x1; i += lanes) {
            const auto at = static_cast<std::size_t>(i - target.x0);
            const FV qx = PointX(f, i, f.formsWidth);
            const FV x = qx + K(f0.z);
            const FV bend = Sin(K(3.1f) * x + K(psi) + K(0.32f * f0.w));
            const FV folded = x + K(0.13f) * Sin(K(4.2f) * x + K(psi) - K(0.7f * f0.w));
            FV hem = K(-0.14f + 0.14f * L) - K(altitude) + K(0.10f) * bend +
                     K(0.07f) * Sin(K(5.6f) * folded + K(psi) + K(0.55f * f1.x)) +
                     K(folds * 0.035f) * Sin(K(11.0f) * folded + K(psi) - K(0.5f * f1.y));
            hem = hem + K(0.035f) * Sin(K(a) + K(2.4f) * x);
            const FV reach = K(height) * (K(0.80f) + K(0.18f) * Sin(K(3.3f) * x + K(psi) - K(a)));
            const FV wave = K(0.56f) + K(0.44f) * Cos(K(3.8f) * x - K(3.0f * phi) + K(psi));
            const FV light = K(0.23f) + K(0.77f) * wave * wave;
            const FV sway = Sin(K(1.65f) * x + K(psi));
            hn::StoreU(hem, d, term(c, kHem) + at);
            hn::StoreU(reach, d, term(c, kReach) + at);
            hn::StoreU(folded, d, term(c, kFolded) + at);
            hn::StoreU(Sin(K(2.7f) * x + K(psi)), d, term(c, kRaySine) + at);
            hn::StoreU(K(0.22f) + K(0.78f) * light, d, term(c, kLight) + at);
            hn::StoreU(K(0.60f) + K(0.40f) * sway * sway, d, term(c, kEnvelope) + at);
            hn::StoreU(K(0.06f) + K(0.19f) * wave, d, term(c, kHue) + at);
            hn::StoreU(Sin(K(2.1f) * x + K(psi)), d, term(c, kHueSine) + at);
        }
    }

    for (int j = target.y0; j < target.y1; ++j) {
        const FV qy = K(f.pointY(j, f.formsHeight));
        for (int i = target.x0; i < target.x1; i += lanes) {
            const auto at = static_cast<std::size_t>(i - target.x0);
            const FV qx = PointX(f, i, f.formsWidth);
            VColor colour = start;
            FV coverage = K(startCoverage);

            const FV gx = K(22.0f) * qx, gy = K(22.0f) * qy;
            const FUV cx = Cell(gx), cy = Cell(gy);
            const auto lit = hn::Ge(Random(cx, cy, seed ^ 313u), K(0.956f));
            if (!hn::AllFalse(d, lit)) {
                const FV sx = Fract(gx) - (K(0.18f) + K(0.64f) * Random(cx, cy, seed ^ 17u));
                const FV sy = Fract(gy) - (K(0.18f) + K(0.64f) * Random(cx, cy, seed ^ 91u));
                const FV star =
                    hn::IfThenElseZero(lit, Exp(hn::Neg(sx * sx + sy * sy) / K(0.0025f)) * K(stars * 0.045f));
                colour = colour + VColor{K(0.66f), K(0.78f), K(1.0f)} * star;
                coverage = hn::Max(coverage, star);
            }

            for (int c = 0; c < drawn; ++c) {
                const float L = static_cast<float>(c);
                const FieldVector f1 = f.frameValue(static_cast<std::size_t>(2 * c + 1));
                const FV dist = hn::LoadU(d, term(c, kHem) + at) - qy;
                // Below the soft base nothing of this curtain shows: base, body and fringe are 0.
                if (hn::AllTrue(d, hn::Le(dist, K(-0.048f)))) continue;
                const FV above = hn::Max(dist, hn::Zero(d));

                const FV reach = hn::LoadU(d, term(c, kReach) + at);
                const FV base = Smoothstep(-0.048f, 0.035f, dist);
                const FV upper = Smoothstep(hn::Zero(d), K(0.85f) * reach, above);

                const FV rayX =
                    hn::LoadU(d, term(c, kFolded) + at) + K(0.075f) * dist * hn::LoadU(d, term(c, kRaySine) + at);
                const auto ci = static_cast<std::uint32_t>(c);
                const FV coarse = Noise(K(19.0f) * rayX + K(0.65f * f1.z), K(7.1f * L + 0.65f * f1.w), seed + 43u * ci);
                const FV fine = Noise(K(59.0f) * rayX + K(0.4f * f1.z), K(11.3f * L + 0.4f * f1.w), seed + 131u * ci);
                const FV ray = pixels::HWY_NAMESPACE::Clamp(K(0.65f) * coarse + K(0.35f) * fine, 0.0f, 1.0f);

                const FV column = Exp(hn::Neg(above) / (reach * (K(0.13f) + K(0.64f) * ray * ray)));
                const FV body = base * Mix(Exp(hn::Neg(above) / (K(0.30f) * reach)), column, K(rays));
                const FV striation = K(1.0f) + K(rays) * (K(0.90f) * (coarse - K(0.5f)) + K(0.50f) * (fine - K(0.5f)));

                const FV density = body * striation * hn::LoadU(d, term(c, kEnvelope) + at) *
                                   K((0.42f + 0.29f * L) * intensity);
                const FV alpha = K(1.0f) - Exp(K(-1.7f) * density);
                const FV hueSine = hn::LoadU(d, term(c, kHueSine) + at);
                const FV hue = pixels::HWY_NAMESPACE::Clamp(
                    hn::LoadU(d, term(c, kHue) + at) + K(0.70f) * upper + K(0.05f) * hueSine, 0.0f, 1.0f);
                const VColor emission = Clamp(Palette(f, hue), 0.0f, 1.0f) * hn::LoadU(d, term(c, kLight) + at);

                const FV fr = (dist - K(0.55f) * reach) / (K(0.30f) * reach);
                const FV fringe =
                    Exp(hn::Neg(fr) * fr) * base * K(0.055f * intensity) * (K(0.55f) + K(0.45f) * coarse);

                const FV curtainAlpha =
                    pixels::HWY_NAMESPACE::Clamp(alpha + fringe * (K(1.0f) - alpha), 0.0f, 1.0f);
                const VColor curtain = emission * alpha + fringeColour * (fringe * (K(1.0f) - alpha) * K(0.42f));
                colour = colour * (K(1.0f) - curtainAlpha) + curtain;
                coverage = coverage * (K(1.0f) - curtainAlpha) + curtainAlpha;
            }

            const FV lx = qx / K(f.aspect);
            const FV v = K(1.0f) - K(0.30f) * Smoothstep(0.18f, 0.72f, hn::Sqrt(lx * lx + qy * qy));
            colour = Clamp(colour * v, hn::Zero(d), coverage);
            StoreTexels(colour.r, colour.g, colour.b, coverage, target.at(i, j), i, target.x1);
        }
    }
}

}  // namespace zorvik::aurora_veil_cpu::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zorvik {

namespace aurora_veil_cpu {
HWY_EXPORT(Forms);

void forms(const FieldCpuFrame& f, const FieldTexels& target) { HWY_DYNAMIC_DISPATCH(Forms)(f, target); }
}  // namespace aurora_veil_cpu

void auroraVeilFrameValues(const FieldUniforms& u, std::span<const FieldVector> p, std::span<FieldVector> out) {
    const std::uint32_t seed = std::bit_cast<std::uint32_t>(u.options.x);
    const float phi = u.phase.x;
    const int curtains = static_cast<int>(p[0].x);
    const float drift = p[1].x;
    for (int i = 0; i < curtains && i < 3; ++i) {
        const float L = static_cast<float>(i);
        const float h = p[static_cast<std::size_t>(2 + i)].x;
        const float psi = 0.8f + 2.17f * L + 0.3f * pixels::fieldRandom(static_cast<std::uint32_t>(i), 73, seed);
        const float a = phi * h + psi;
        const float sinA = std::sin(a);
        const float sway = drift * (sinA + 0.24f * std::sin(2.0f * a + 1.0f));
        const float angle = phi * h;
        out[static_cast<std::size_t>(2 * i)] = {psi, a, sway, sinA};
        out[static_cast<std::size_t>(2 * i + 1)] = {std::cos(a), std::sin(2.0f * a), std::cos(angle), std::sin(angle)};
    }
}

const V2FieldCpuForm auroraVeilCpuForm{&aurora_veil_cpu::forms};

}  // namespace zorvik
#endif  // HWY_ONCE
