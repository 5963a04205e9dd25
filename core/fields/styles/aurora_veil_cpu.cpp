// Aurora veil on the CPU: the forms shader of aurora_veil.h, texel for texel.

#include <bit>
#include <cmath>

#include "core/fields/styles/aurora_veil.h"
#include "core/fields/v2_field_cpu.h"

namespace zorvik {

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

namespace {

void auroraVeilForms(const FieldCpuFrame& f, const FieldTexels& target) {
    const FieldVector p0 = f.p(0), p1 = f.p(1);
    const int curtains = static_cast<int>(p0.x);
    const float intensity = p0.y, height = p0.z, altitude = p0.w;
    const float folds = p1.y, rays = p1.z, stars = p1.w;
    const std::uint32_t seed = f.seed;
    const float phi = f.phase;
    const FieldColor fringeColour = fieldClamp(f.palette(1.0f), 0.0f, 1.0f);
    const FieldColor start = f.opaque ? f.ground() : FieldColor{};
    const float startCoverage = f.opaque ? 1.0f : 0.0f;

    for (int j = target.y0; j < target.y1; ++j) {
        const float qy = f.pointY(j, f.formsHeight);
        float* out = target.at(target.x0, j);
        for (int i = target.x0; i < target.x1; ++i, out += 4) {
            const float qx = f.pointX(i, f.formsWidth);
            FieldColor colour = start;
            float coverage = startCoverage;

            const float gx = 22.0f * qx, gy = 22.0f * qy;
            const std::uint32_t cx = pixels::fieldCell(gx), cy = pixels::fieldCell(gy);
            if (pixels::fieldRandom(cx, cy, seed ^ 313u) >= 0.956f) {
                const float sx = fieldFract(gx) - (0.18f + 0.64f * pixels::fieldRandom(cx, cy, seed ^ 17u));
                const float sy = fieldFract(gy) - (0.18f + 0.64f * pixels::fieldRandom(cx, cy, seed ^ 91u));
                const float star = fieldExp(-(sx * sx + sy * sy) / 0.0025f) * stars * 0.045f;
                colour += FieldColor{0.66f, 0.78f, 1.0f} * star;
                coverage = std::max(coverage, star);
            }

            for (int c = 0; c < curtains; ++c) {
                const float L = static_cast<float>(c);
                const FieldVector f0 = f.frameValue(static_cast<std::size_t>(2 * c));
                const FieldVector f1 = f.frameValue(static_cast<std::size_t>(2 * c + 1));
                const float psi = f0.x, a = f0.y;
                const float x = qx + f0.z;
                const float bend = std::sin(3.1f * x + psi + 0.32f * f0.w);
                const float folded = x + 0.13f * std::sin(4.2f * x + psi - 0.7f * f0.w);
                float hem = -0.14f + 0.14f * L - altitude + 0.10f * bend +
                            0.07f * std::sin(5.6f * folded + psi + 0.55f * f1.x) +
                            folds * 0.035f * std::sin(11.0f * folded + psi - 0.5f * f1.y);
                hem += 0.035f * std::sin(a + 2.4f * x);
                const float d = hem - qy;
                // Below the soft base nothing of this curtain shows: base, body and fringe are 0.
                if (d <= -0.048f) continue;
                const float above = std::max(d, 0.0f);

                const float reach = height * (0.80f + 0.18f * std::sin(3.3f * x + psi - a));
                const float base = fieldSmoothstep(-0.048f, 0.035f, d);
                const float upper = fieldSmoothstep(0.0f, 0.85f * reach, above);

                const float rayX = folded + 0.075f * d * std::sin(2.7f * x + psi);
                const auto ci = static_cast<std::uint32_t>(c);
                const float coarse =
                    pixels::fieldNoise(19.0f * rayX + 0.65f * f1.z, 7.1f * L + 0.65f * f1.w, seed + 43u * ci);
                const float fine =
                    pixels::fieldNoise(59.0f * rayX + 0.4f * f1.z, 11.3f * L + 0.4f * f1.w, seed + 131u * ci);
                const float ray = fieldClamp(0.65f * coarse + 0.35f * fine, 0.0f, 1.0f);

                const float column = fieldExp(-above / (reach * (0.13f + 0.64f * ray * ray)));
                const float body = base * pixels::fieldMix(fieldExp(-above / (0.30f * reach)), column, rays);
                const float striation = 1.0f + rays * (0.90f * (coarse - 0.5f) + 0.50f * (fine - 0.5f));

                const float wave = 0.56f + 0.44f * std::cos(3.8f * x - 3.0f * phi + psi);
                const float light = 0.23f + 0.77f * wave * wave;
                const float sway = std::sin(1.65f * x + psi);
                const float envelope = 0.60f + 0.40f * sway * sway;

                const float density = body * striation * envelope * (0.42f + 0.29f * L) * intensity;
                const float alpha = 1.0f - fieldExp(-1.7f * density);
                const float hue =
                    fieldClamp(0.06f + 0.19f * wave + 0.70f * upper + 0.05f * std::sin(2.1f * x + psi), 0.0f, 1.0f);
                const FieldColor emission = fieldClamp(f.palette(hue), 0.0f, 1.0f) * (0.22f + 0.78f * light);

                const float fr = (d - 0.55f * reach) / (0.30f * reach);
                const float fringe = fieldExp(-fr * fr) * base * 0.055f * intensity * (0.55f + 0.45f * coarse);

                const float curtainAlpha = fieldClamp(alpha + fringe * (1.0f - alpha), 0.0f, 1.0f);
                const FieldColor curtain = emission * alpha + fringeColour * fringe * (1.0f - alpha) * 0.42f;
                colour = colour * (1.0f - curtainAlpha) + curtain;
                coverage = coverage * (1.0f - curtainAlpha) + curtainAlpha;
            }

            const float lx = qx / f.aspect;
            const float v = 1.0f - 0.30f * fieldSmoothstep(0.18f, 0.72f, std::sqrt(lx * lx + qy * qy));
            colour = fieldClamp(colour * v, 0.0f, coverage);
            out[0] = colour.r;
            out[1] = colour.g;
            out[2] = colour.b;
            out[3] = coverage;
        }
    }
}

}  // namespace

const V2FieldCpuForm auroraVeilCpuForm{&auroraVeilForms};

}  // namespace zorvik
