// Eclipse on the CPU: the forms shader of eclipse.h, texel for texel.

#include <bit>
#include <cmath>

#include "core/fields/styles/eclipse.h"
#include "core/fields/v2_field_cpu.h"

namespace zorvik {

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

namespace {

float eclipseAngularNoise(float theta, float k, float turnX, float turnY, float orbit, std::uint32_t seed) {
    return pixels::fieldNoise(k * std::cos(theta) + 13.7f + orbit * turnX, k * std::sin(theta) + 5.3f + orbit * turnY,
                              seed);
}

void eclipseForms(const FieldCpuFrame& f, const FieldTexels& target) {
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

    const FieldColor outer = fieldClamp(f.palette(1.0f), 0.0f, 1.0f);
    const FieldColor ground = opaque ? f.ground() : FieldColor{};
    const FieldColor starColour = f.working(fieldDecode(FieldColor{0.66f, 0.76f, 0.92f}));
    const FieldColor warm = f.working(fieldDecode(FieldColor{1.0f, 0.68f, 0.43f}));
    const FieldColor cool = f.working(fieldDecode(FieldColor{0.48f, 0.68f, 1.0f}));
    const FieldColor innerFringe = fieldMix(cool, warm, 0.5f + 0.5f * fringeBias);
    const FieldColor outerFringe = fieldMix(warm, cool, 0.5f + 0.5f * fringeBias);
    const FieldColor pearl = fieldMix(fieldClamp(f.palette(0.0f), 0.0f, 1.0f), FieldColor{1.0f, 1.0f, 1.0f}, 0.66f);
    const float cx = (centerX - 0.5f) * aspect, cy = (centerY - 0.5f) * 1.0f;
    const float w = 0.006f / radius;
    const std::uint32_t fineSeed = seed ^ 193u;

    for (int j = target.y0; j < target.y1; ++j) {
        const float Py = f.pointY(j, f.formsHeight);
        float* out = target.at(target.x0, j);
        for (int i = target.x0; i < target.x1; ++i, out += 4) {
            const float Px = f.pointX(i, f.formsWidth);
            const float qx = Px - cx, qy = Py - cy;
            const float r = std::sqrt(qx * qx + qy * qy);
            const float d = r - radius;
            const float visible = fieldSmoothstep(-0.0025f, 0.0045f, d);
            // Inside the disk nothing shows and the disk covers the painting.
            if (visible == 0.0f) {
                out[0] = out[1] = out[2] = 0.0f;
                out[3] = 1.0f;
                continue;
            }
            const float away = std::max(d, 0.0f);
            const float angle = std::atan2(qy, qx);

            FieldColor sky = ground;
            const float cloud = pixels::fieldNoise(2.2f * Px + 2.0f + 0.17f * f2.x, 2.2f * Py + 9.0f + 0.17f * f2.y,
                                                   seed ^ 691u);
            const float detail = pixels::fieldNoise(5.1f * Px + 0.8f * cloud + 0.12f * f2.z,
                                                    5.1f * Py + 0.8f * cloud + 0.12f * f2.w, seed ^ 709u);
            const float dustLevel = fieldSmoothstep(0.27f, 0.77f, 0.7f * cloud + 0.3f * detail);
            const float band = (Py + 0.3f * Px + 0.06f) / 0.5f;
            const float dust = dustLevel * dustLevel * fieldExp(-band * band);
            sky += outer * (dust * nebulosity * 0.048f);

            const float gx = 26.0f * Px, gy = 26.0f * Py;
            const std::uint32_t ccx = pixels::fieldCell(gx), ccy = pixels::fieldCell(gy);
            if (pixels::fieldRandom(ccx, ccy, seed ^ 313u) >= 0.968f) {
                const float dx = fieldFract(gx) - (0.2f + 0.6f * pixels::fieldRandom(ccx, ccy, seed ^ 17u));
                const float dy = fieldFract(gy) - (0.2f + 0.6f * pixels::fieldRandom(ccx, ccy, seed ^ 91u));
                sky += starColour * (fieldExp(-(dx * dx + dy * dy) / 0.0035f) * stars * 0.05f);
            }

            const float base = angle - sway;
            const float coarse = eclipseAngularNoise(base, 3.1f, f1.z, f1.w, 0.7f, seed ^ 53u);
            const float bend = (0.34f * std::sin(3.0f * base + psi) + 0.22f * (coarse - 0.5f)) * away / (radius + away);
            const float curved = base + bend;
            const float medium = eclipseAngularNoise(curved, 10.0f, f1.z, f1.w, 0.52f, seed ^ 97u);

            const float fa = curved + 0.022f * std::sin(5.0f * base + 2.0f * away);
            const float fine = 0.5f * eclipseAngularNoise(fa, 28.0f, f1.z, f1.w, 0.38f, fineSeed) +
                               0.25f * eclipseAngularNoise(fa - w, 28.0f, f1.z, f1.w, 0.38f, fineSeed) +
                               0.25f * eclipseAngularNoise(fa + w, 28.0f, f1.z, f1.w, 0.38f, fineSeed);

            const float bundles = 0.18f + 0.82f * fieldSmoothstep(0.18f, 0.84f, medium);
            const float filaments = 0.26f + 0.74f * fine;
            const float polarBase = 0.5f + 0.5f * std::cos(2.0f * base + 0.8f + 0.16f * f2.y);
            const float polar2 = polarBase * polarBase;
            const float polar = polar2 * polar2 * polar2;
            const float lengthNoise = fieldSmoothstep(0.25f, 0.83f, coarse);

            const float localBreath = 1.0f + breath * std::sin(f3.x + 5.0f * coarse + 2.0f * base);
            const float reach =
                (0.045f + halo * (0.14f + 0.48f * lengthNoise * lengthNoise + 0.6f * polar)) * localBreath;
            const float taper = fieldExp(-away / std::max(reach, 0.01f));
            const float shortTaper = fieldExp(-away / (0.028f + 0.075f * medium));
            const float structure = (0.25f * shortTaper + 0.75f * taper) * bundles * filaments;

            const float roll = 0.5f + 0.5f * std::cos(2.0f * angle - f3.y + psi);
            const float envelope = pixels::fieldMix(1.0f, 0.4f + 0.6f * roll, arcContrast);

            const float core = fieldExp(-away / coronaWidth) * (0.72f + 0.28f * medium);
            const FieldColor coronaColour =
                fieldClamp(f.palette(0.85f * fieldSmoothstep(0.035f, 0.85f * halo, away)), 0.0f, 1.0f);
            FieldColor light = coronaColour * ((0.34f * core + 0.65f * streamers * structure) * envelope * breathing) +
                               outer * (taper * bundles * 0.035f);

            const float innerX = (away - 0.008f) / 0.010f;
            const float shoulderX = (away - 0.030f) / 0.016f;
            light += (innerFringe * (0.35f * fieldExp(-innerX * innerX)) +
                      outerFringe * (0.16f * fieldExp(-shoulderX * shoulderX))) *
                     (fringe * (0.4f + 0.6f * medium));

            const float bx = qx - f1.x, by = qy - f1.y;
            const float e = bx * bx + by * by;
            light += pearl * (beadEnvelope * (0.85f * fieldExp(-e / (0.024f * 0.024f)) +
                                              0.16f * fieldExp(-e / (0.078f * 0.078f))));
            light *= intensity;

            const FieldColor lit = (sky + light) * visible;
            const float lx = Px / aspect;
            const float v = 1.0f - 0.24f * fieldSmoothstep(0.22f, 0.76f, std::sqrt(lx * lx + Py * Py));
            const float coverage = opaque ? 1.0f : fieldClamp(lit.maxChannel() + (1.0f - visible), 0.0f, 1.0f);
            const FieldColor colour = fieldClamp(lit * v, 0.0f, coverage);
            out[0] = colour.r;
            out[1] = colour.g;
            out[2] = colour.b;
            out[3] = coverage;
        }
    }
}

}  // namespace

const V2FieldCpuForm eclipseCpuForm{&eclipseForms};

}  // namespace zorvik
