// Airglow on the CPU: the forms shader of airglow.h on SIMD vectors, a run of texels at a time.

// Compiled once per SIMD target of simd_compile.h, which every kernel of a program must share.
#include "base/pixels/simd_compile.h"

#include <bit>
#include <cmath>
#include <vector>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/fields/styles/airglow_cpu.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "core/fields/styles/airglow.h"
#include "core/fields/v2_field_cpu.h"
#include "core/fields/v2_field_simd-inl.h"

HWY_BEFORE_NAMESPACE();
namespace zorvik::airglow_cpu::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
using namespace zorvik::field_simd::HWY_NAMESPACE;  // NOLINT

void Forms(const FieldCpuFrame& f, const FieldTexels& target) {
    const FD d;
    const int lanes = static_cast<int>(hn::Lanes(d));
    const FieldVector p0 = f.p(0), p1 = f.p(1), p2 = f.p(2), c = f.p(3);
    const float c4 = f.p(4).x;
    const float intensity = p0.x, width = p0.y, halo = p0.z;
    const float waves = p1.x, waveCycles = p1.y;
    const float flareU = p2.x, flareWidth = p2.y, flare = p2.z;
    const FieldVector frame = f.frameValue(0);
    const float psi = frame.x, breathing = frame.y;
    const float aspect = f.aspect, t = f.phase;
    const FieldColor warm = f.working(fieldDecode(FieldColor{1.0f, 0.65f, 0.25f}));
    const VColor flareColour = ColorOf(warm * (flare * intensity * frame.z));
    const VColor ground = ColorOf(f.ground());

    // Everything but the distance to the limb depends on the column alone: computed once per
    // column of the block, then read by every row.
    const int columns = target.x1 - target.x0;
    const auto padded = static_cast<std::size_t>((columns + lanes - 1) / lanes * lanes);
    thread_local std::vector<float> storage;
    if (storage.size() < 5 * padded) storage.resize(5 * padded);
    float* const limbs = storage.data();
    float* const norms = limbs + padded;
    float* const travellings = norms + padded;
    float* const secondaries = travellings + padded;
    float* const flareXs = secondaries + padded;
    for (int i = target.x0; i < target.x1; i += lanes) {
        const auto at = static_cast<std::size_t>(i - target.x0);
        const FV qx = PointX(f, i, f.formsWidth);
        const FV x = qx / K(aspect);
        const FV across = x + K(0.5f);
        const FV limb = (((K(c4) * x + K(c.w)) * x + K(c.z)) * x + K(c.y)) * x + K(c.x) - K(0.5f);
        const FV slope = (K(c.y) + K(2.0f * c.z) * x + K(3.0f * c.w) * x * x + K(4.0f * c4) * x * x * x) / K(aspect);
        const FV wave = K(0.5f) + K(0.5f) * Cos(K(11.0f) * across - K(t * waveCycles) + K(psi));
        const FV secondary = K(0.5f) + K(0.5f) * Sin(K(19.0f) * across + K(t * (waveCycles + 1.0f)) + K(0.7f * psi));
        const FV travelling =
            Mix(K(1.0f), K(0.16f) + K(0.84f) * (K(0.78f) * wave * wave + K(0.22f) * secondary), K(waves));
        const FV sx = (across - K(flareU)) * K(aspect);
        hn::StoreU(limb, d, limbs + at);
        hn::StoreU(hn::Sqrt(K(1.0f) + slope * slope), d, norms + at);
        hn::StoreU(travelling, d, travellings + at);
        hn::StoreU(secondary, d, secondaries + at);
        hn::StoreU(sx * sx, d, flareXs + at);
    }

    for (int j = target.y0; j < target.y1; ++j) {
        const FV qy = K(f.pointY(j, f.formsHeight));
        for (int i = target.x0; i < target.x1; i += lanes) {
            const auto at = static_cast<std::size_t>(i - target.x0);
            const FV dist = (qy - hn::LoadU(d, limbs + at)) / hn::LoadU(d, norms + at);
            const FV travelling = hn::LoadU(d, travellings + at);
            const FV secondary = hn::LoadU(d, secondaries + at);

            const FV shellX = dist / K(width);
            const FV shell = Exp(hn::Neg(shellX) * shellX);
            const FV haloX = (dist + K(0.8f * width)) / K(3.2f * width);
            const FV density =
                (shell + Exp(hn::Neg(haloX) * haloX) * K(halo)) * K(intensity) * travelling * K(breathing);
            const FV hue = pixels::HWY_NAMESPACE::Clamp(
                K(0.22f) + K(0.38f) * (hn::Neg(dist) / K(3.0f * width)) + K(0.08f) * secondary, 0.0f, 1.0f);
            VColor colour = Clamp(Palette(f, hue), 0.0f, 1.0f) * density;

            const FV sy = dist + K(0.3f * width);
            const FV flareTerm = Exp(hn::Neg(hn::LoadU(d, flareXs + at) + sy * sy) / K(flareWidth * flareWidth));
            colour = colour + flareColour * flareTerm;

            colour = Clamp(colour, 0.0f, 1.0f);
            FV alpha = MaxChannel(colour);
            if (f.opaque) {
                colour = colour + ground * (K(1.0f) - alpha);
                alpha = K(1.0f);
            }
            colour = Clamp(colour, hn::Zero(d), alpha);
            StoreTexels(colour.r, colour.g, colour.b, alpha, target.at(i, j), i, target.x1);
        }
    }
}

}  // namespace zorvik::airglow_cpu::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zorvik {

namespace airglow_cpu {
HWY_EXPORT(Forms);

void forms(const FieldCpuFrame& f, const FieldTexels& target) { HWY_DYNAMIC_DISPATCH(Forms)(f, target); }
}  // namespace airglow_cpu

void airglowFrameValues(const FieldUniforms& u, std::span<const FieldVector> p, std::span<FieldVector> out) {
    const float t = u.phase.x;
    const std::uint32_t seed = std::bit_cast<std::uint32_t>(u.options.x);
    const float psi = 6.28318530718f * pixels::fieldRandom(17, 41, seed);
    const float breathing = 1.0f - p[0].w * (0.5f + 0.5f * std::sin(t * p[1].z + psi));
    const float pulse = 0.5f + 0.5f * std::sin(t * p[1].w + psi + 1.2f);
    out[0] = {psi, breathing, 0.35f + 0.65f * pulse * pulse, 0};
}

const V2FieldCpuForm airglowCpuForm{&airglow_cpu::forms};

}  // namespace zorvik
#endif  // HWY_ONCE
