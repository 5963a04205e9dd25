// Dark chrome waves on the CPU: the forms shader of dark_chrome_waves.h, texel for texel.

#include <bit>
#include <cmath>

#include "core/fields/styles/dark_chrome_waves.h"
#include "core/fields/v2_field_cpu.h"

namespace zorvik {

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

namespace {

void darkChromeWavesForms(const FieldCpuFrame& f, const FieldTexels& target) {
    const FieldVector p0 = f.p(0), p1 = f.p(1), p2 = f.p(2);
    const int sheets = static_cast<int>(p0.x);
    const float foldWidth = p0.y, wave = p0.z, drift = p0.w;
    const float tilt = p1.x, roughness = p1.y, reflectionTravel = p1.z, exposure = p1.w;
    const float coolLight = p2.x, warmLight = p2.y;
    const float aspect = f.aspect;
    const float ct = std::cos(tilt), st = std::sin(tilt);
    const FieldColor graphite = f.palette(0.0f), tint = f.palette(0.5f), silver = f.palette(1.0f);
    const FieldColor warm = f.working(fieldDecode(FieldColor{0.82f, 0.53f, 0.32f}));
    const FieldColor ground = f.ground();
    const float spacing = 1.24f / static_cast<float>(sheets - 1);
    const float amplitude = std::min(1.0f, 0.85f * spacing / (1.4f * wave + 2.0f * drift));
    const float softness = 0.08f + 0.4f * roughness;

    for (int j = target.y0; j < target.y1; ++j) {
        const float Py = f.pointY(j, f.formsHeight);
        float* out = target.at(target.x0, j);
        for (int i = target.x0; i < target.x1; ++i, out += 4) {
            const float Px = f.pointX(i, f.formsWidth);
            const float qx = ct * Px - st * Py, qy = st * Px + ct * Py;
            FieldColor colour = ground;
            for (int k = 0; k < sheets; ++k) {
                const float L = static_cast<float>(k);
                const FieldVector f0 = f.frameValue(static_cast<std::size_t>(2 * k));
                const float r = f0.x, a = f0.y;
                const float bend = 1.65f * qx + 0.55f * L + 0.28f * f0.z;
                const float secondary = 3.0f * qx - 0.67f * L + 0.22f * f0.w;
                const float sway = a + 0.55f * qx;
                const float ridge = -0.67f + L * spacing +
                                    amplitude * (wave * (std::sin(bend) + 0.28f * std::cos(secondary)) +
                                                 drift * std::sin(sway));
                const float slope = amplitude * (wave * (1.65f * std::cos(bend) - 0.84f * std::sin(secondary)) +
                                                 drift * 0.55f * std::cos(sway));

                const float d = (qy - ridge) / std::sqrt(1.0f + slope * slope);
                const float shade = (d + 0.005f) / 0.07f;
                const float cover = fieldSmoothstep(-0.008f, 0.012f, d);
                // Far above its ridge a sheet neither shades nor covers what lies behind it.
                if (cover == 0.0f && shade * shade > 100.0f) continue;

                const float width = foldWidth * (0.91f + 0.14f * r + 0.08f * std::cos(a + qx));
                const float across = d / width;
                const float angle =
                    -1.08f + 2.65f * fieldClamp(across, 0.0f, 1.0f) + reflectionTravel * std::sin(a + 0.75f * qx);
                const float sa = std::sin(angle), ca = std::cos(angle);
                const float nx = -slope * sa;
                const float inverse = 1.0f / std::sqrt(nx * nx + sa * sa + ca * ca);
                const float ny = sa * inverse, nz = ca * inverse;
                // reflect((0, 0, -1), n).y
                const float Ry = 2.0f * nz * ny;

                const float lightY = f.frameValue(static_cast<std::size_t>(2 * k + 1)).x;
                float softbox = 1.0f - fieldSmoothstep(0.22f, 0.22f + softness, std::abs(Ry - lightY));
                const float strip = (Ry - 0.65f) / (0.18f + 0.4f * roughness);
                softbox += 0.24f * fieldExp(-strip * strip);
                const float fall = (qx + 0.25f) / 1.25f;
                softbox *= 0.55f + 0.45f * fieldExp(-fall * fall);

                const float face = fieldSmoothstep(0.025f, 0.17f, across) * (1.0f - fieldSmoothstep(0.67f, 1.12f, across));
                const float band = (across - 0.58f) / 0.27f;
                const float cool = fieldExp(-band * band) * (0.6f + 0.4f * std::sin(qx + 0.8f));
                const float lip = (across - 0.78f) / 0.24f;
                const float side = (qx + 0.55f) / 0.9f;
                const float counter = fieldExp(-lip * lip) * fieldExp(-side * side);
                const FieldColor sheet = graphite * (0.075f + 0.15f * face) + silver * softbox * face * 0.92f +
                                         tint * cool * coolLight + warm * counter * warmLight;

                colour *= 1.0f - 0.55f * fieldExp(-shade * shade);
                colour = fieldMix(colour, sheet * exposure, cover);
            }
            const float lx = Px / aspect;
            colour *= 1.0f - 0.24f * fieldSmoothstep(0.2f, 0.74f, std::sqrt(lx * lx + Py * Py));
            colour = fieldClamp(colour, 0.0f, 1.0f);
            out[0] = colour.r;
            out[1] = colour.g;
            out[2] = colour.b;
            out[3] = 1.0f;
        }
    }
}

}  // namespace

const V2FieldCpuForm darkChromeWavesCpuForm{&darkChromeWavesForms};

}  // namespace zorvik
