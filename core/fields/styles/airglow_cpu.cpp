// Airglow on the CPU: the forms shader of airglow.h, texel for texel.

#include <bit>
#include <cmath>

#include "core/fields/styles/airglow.h"
#include "core/fields/v2_field_cpu.h"

namespace zorvik {

void airglowFrameValues(const FieldUniforms& u, std::span<const FieldVector> p, std::span<FieldVector> out) {
    const float t = u.phase.x;
    const std::uint32_t seed = std::bit_cast<std::uint32_t>(u.options.x);
    const float psi = 6.28318530718f * pixels::fieldRandom(17, 41, seed);
    const float breathing = 1.0f - p[0].w * (0.5f + 0.5f * std::sin(t * p[1].z + psi));
    const float pulse = 0.5f + 0.5f * std::sin(t * p[1].w + psi + 1.2f);
    out[0] = {psi, breathing, 0.35f + 0.65f * pulse * pulse, 0};
}

namespace {

void airglowForms(const FieldCpuFrame& f, const FieldTexels& target) {
    const FieldVector p0 = f.p(0), p1 = f.p(1), p2 = f.p(2), c = f.p(3);
    const float c4 = f.p(4).x;
    const float intensity = p0.x, width = p0.y, halo = p0.z;
    const float waves = p1.x, waveCycles = p1.y;
    const float flareU = p2.x, flareWidth = p2.y, flare = p2.z;
    const FieldVector frame = f.frameValue(0);
    const float psi = frame.x, breathing = frame.y;
    const float aspect = f.aspect, t = f.phase;
    const FieldColor warm = f.working(fieldDecode(FieldColor{1.0f, 0.65f, 0.25f}));
    const FieldColor flareColour = warm * (flare * intensity * frame.z);
    const FieldColor ground = f.ground();

    for (int j = target.y0; j < target.y1; ++j) {
        const float qy = f.pointY(j, f.formsHeight);
        float* out = target.at(target.x0, j);
        for (int i = target.x0; i < target.x1; ++i, out += 4) {
            const float qx = f.pointX(i, f.formsWidth);
            const float x = qx / aspect;
            const float across = x + 0.5f;
            const float limb = (((c4 * x + c.w) * x + c.z) * x + c.y) * x + c.x - 0.5f;
            const float slope = (c.y + 2.0f * c.z * x + 3.0f * c.w * x * x + 4.0f * c4 * x * x * x) / aspect;
            const float d = (qy - limb) / std::sqrt(1.0f + slope * slope);

            const float wave = 0.5f + 0.5f * std::cos(11.0f * across - t * waveCycles + psi);
            const float secondary = 0.5f + 0.5f * std::sin(19.0f * across + t * (waveCycles + 1.0f) + 0.7f * psi);
            const float travelling =
                pixels::fieldMix(1.0f, 0.16f + 0.84f * (0.78f * wave * wave + 0.22f * secondary), waves);

            const float shellX = d / width;
            const float shell = std::exp(-shellX * shellX);
            const float haloX = (d + 0.8f * width) / (3.2f * width);
            const float density = (shell + std::exp(-haloX * haloX) * halo) * intensity * travelling * breathing;
            const float hue = fieldClamp(0.22f + 0.38f * (-d / (3.0f * width)) + 0.08f * secondary, 0.0f, 1.0f);
            FieldColor colour = fieldClamp(f.palette(hue), 0.0f, 1.0f) * density;

            const float sx = (across - flareU) * aspect, sy = d + 0.3f * width;
            const float flareTerm = std::exp(-(sx * sx + sy * sy) / (flareWidth * flareWidth));
            colour += flareColour * flareTerm;

            colour = fieldClamp(colour, 0.0f, 1.0f);
            float alpha = colour.maxChannel();
            if (f.opaque) {
                colour += ground * (1.0f - alpha);
                alpha = 1.0f;
            }
            colour = fieldClamp(colour, 0.0f, alpha);
            out[0] = colour.r;
            out[1] = colour.g;
            out[2] = colour.b;
            out[3] = alpha;
        }
    }
}

}  // namespace

const V2FieldCpuForm airglowCpuForm{&airglowForms};

}  // namespace zorvik
