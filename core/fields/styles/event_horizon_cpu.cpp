// Event horizon on the CPU: the forms shader of event_horizon.h, texel for texel.

#include <array>
#include <bit>
#include <cmath>

#include "core/fields/styles/event_horizon.h"
#include "core/fields/v2_field_cpu.h"

namespace zorvik {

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

namespace {

float horizonStream(float radial, float angle, float turn, std::uint32_t seed, float turbulence) {
    const float a = angle + turn;
    const float ox = std::cos(a), oy = std::sin(a);
    const float broad = pixels::fieldNoise(2.4f * ox + 9.0f * radial, 2.4f * oy + 3.1f * radial, seed);
    const float warped = radial + (broad - 0.5f) * 0.045f * turbulence;
    const float coarse = pixels::fieldNoise(4.0f * ox + 27.0f * warped, 4.0f * oy + 8.7f * warped, seed ^ 71u);
    const float fine = pixels::fieldNoise(8.3f * ox + 69.0f * warped, 8.3f * oy + 17.1f * warped, seed ^ 139u);
    const float wisps = pixels::fieldNoise(15.7f * ox + 141.0f * warped, 15.7f * oy + 29.0f * warped, seed ^ 283u);
    const float density = 0.47f * broad + 0.30f * coarse + 0.16f * fine + 0.07f * wisps;
    const float lanes = fieldSmoothstep(0.20f, 0.74f, density);
    return 0.055f + 1.6f * lanes * lanes;
}

float horizonPlasma(const FieldCpuFrame& f, float rho, float angle, float inner, float extent) {
    const float streamContrast = f.p(2).z, turbulence = f.p(4).w;
    const FieldVector turns = f.frameValue(0), knots = f.frameValue(1);
    const float radial = std::max(rho - inner, 0.0f) / std::max(extent - inner, 0.1f);
    const float fast = horizonStream(radial, angle, turns.z, f.seed, turbulence);
    const float slow = horizonStream(radial, angle, turns.w, f.seed ^ 827u, turbulence);
    float density = pixels::fieldMix(fast, slow, fieldSmoothstep(0.06f, 0.62f, radial));
    const float shifts[3] = {knots.x, knots.y, knots.z};
    for (int i = 0; i < 3; ++i) {
        const float k = static_cast<float>(i);
        const float orbit = inner + (0.055f + 0.19f * k) * (extent - inner);
        const float a = angle + shifts[i];
        const float dr = (rho - orbit) / (0.045f + 0.033f * k);
        density += (0.85f - 0.16f * k) * fieldExp(-dr * dr - 6.0f * (1.0f - std::cos(a)));
    }
    return pixels::fieldMix(0.55f, density, streamContrast);
}

FieldColor horizonEmission(const FieldCpuFrame& f, float strength, float radialHeat, float approaching) {
    if (strength == 0.0f) return {};
    const float heat = fieldClamp(0.045f + 0.53f * radialHeat + 0.36f * approaching, 0.0f, 1.0f);
    return fieldClamp(f.palette(heat), 0.0f, 1.0f) * strength;
}

void eventHorizonForms(const FieldCpuFrame& f, const FieldTexels& target) {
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
    const FieldColor ground = f.ground();
    const FieldColor low = fieldClamp(f.palette(0.0f), 0.0f, 1.0f);
    const FieldColor warm = fieldClamp(f.palette(0.35f), 0.0f, 1.0f);
    const FieldColor hot = fieldClamp(f.palette(1.0f), 0.0f, 1.0f);
    const FieldColor hazeColour = fieldMix(low, warm, 0.30f) * (glow * breathing);
    const float stepX = f.pointStepX(f.formsWidth), stepY = f.pointStepY(f.formsHeight);
    const float ox0 = (centerU - 0.5f) * aspect, oy0 = centerV - 0.5f;

    for (int j = target.y0; j < target.y1; ++j) {
        const float Vy = f.pointY(j, f.formsHeight);
        float* out = target.at(target.x0, j);
        for (int i = target.x0; i < target.x1; ++i, out += 4) {
            const float Vx = f.pointX(i, f.formsWidth);
            const float offX = Vx - ox0, offY = Vy - oy0;
            const float qx = c * offX + s * offY, qy = -s * offX + c * offY;
            const float r = std::sqrt(qx * qx + qy * qy);

            // The width of a texel across the shadow's edge, as the GPU's fwidth(r) measures it.
            const float fw = r > 0.0f ? (std::abs(offX) * stepX + std::abs(offY) * stepY) / r : 0.0f;
            const float aa = std::max(fw, 0.00015f);
            const float outside = fieldSmoothstep(radius, radius + aa, r);
            if (outside <= 0.0f) {
                out[0] = out[1] = out[2] = 0.0f;
                out[3] = 1.0f;
                continue;
            }

            const float approaching = 0.5f - 0.5f * std::tanh(qx / (1.2f * radius));
            const float boost = 1.0f + doppler * (2.0f * approaching - 1.0f);

            const float lens = 1.0f - 0.085f * fieldExp(-std::max(r - radius, 0.0f) / (0.75f * radius));
            const float gx = 29.0f * (offX * lens), gy = 29.0f * (offY * lens);
            const std::uint32_t cx = pixels::fieldCell(gx), cy = pixels::fieldCell(gy);
            FieldColor base = ground;
            if (pixels::fieldRandom(cx, cy, seed ^ 311u) >= 0.963f) {
                const float dx = fieldFract(gx) - (0.2f + 0.6f * pixels::fieldRandom(cx, cy, seed ^ 19u));
                const float dy = fieldFract(gy) - (0.2f + 0.6f * pixels::fieldRandom(cx, cy, seed ^ 71u));
                base += FieldColor{0.72f, 0.82f, 1.0f} * (fieldExp(-(dx * dx + dy * dy) / 0.0018f) * stars * 0.065f);
            }

            const float planeY = qy / inclination;
            const float rho = std::sqrt(qx * qx + planeY * planeY);
            const float direct = fieldSmoothstep(0.84f * inner, 1.15f * inner, rho) *
                                 (1.0f - fieldSmoothstep(0.79f * extent, extent, rho));
            const float heat = std::pow(fieldClamp(inner / std::max(rho, inner), 0.0f, 1.0f), 0.90f);
            FieldColor radiance;
            if (direct > 0.0f) {
                const float theta = std::atan2(planeY, qx);
                const float disk = direct * horizonPlasma(f, rho, theta, inner, extent) *
                                   std::pow(std::max(heat, 0.001f), 0.68f) * boost * exposure;
                radiance = horizonEmission(f, disk, heat, approaching);
            }

            const float upper = 1.0f - fieldSmoothstep(-0.012f, 0.012f, qy);
            const float arcRadius = pixels::fieldMix(1.24f * radius, 1.43f * radius + wob, upper);
            const float ly = qy / pixels::fieldMix(0.98f, 1.05f, upper);
            const float lr = std::sqrt(qx * qx + ly * ly);
            const float width = lensWidth * pixels::fieldMix(0.38f, 1.0f, upper);
            const float d = (lr - arcRadius) / width;
            const float glowX = (lr - arcRadius) / (3.2f * lensWidth);
            const float arcShape = fieldExp(-d * d), arcGlow = fieldExp(-glowX * glowX);
            // Far from the arc neither the arc nor its glow shows: the plasma is not needed.
            const float arcMaterial =
                arcShape > 0.0f || arcGlow > 0.0f
                    ? horizonPlasma(f, inner + 0.65f * std::max(lr - radius, 0.0f), std::atan2(qy, qx), inner, extent)
                    : 0.0f;
            const float arc = arcShape * arcMaterial * pixels::fieldMix(0.92f, 1.8f, upper) * boost * exposure;
            radiance += horizonEmission(f, arc, 0.91f, approaching);

            const float hy = qy / 0.245f, hx = qx / (0.73f * extent);
            const float haze = fieldExp(-0.5f * (hy * hy) - 0.5f * (hx * hx));
            const float cloud = pixels::fieldNoise(3.4f * qx + 0.45f * f2.x, 3.4f * qy + 0.45f * f2.y, seed ^ 593u);
            radiance += hazeColour * (haze * (0.15f + 0.22f * cloud) + arcGlow * arcMaterial * 0.21f * boost);

            FieldColor colour{base.r + 1.0f - fieldExp(-std::max(radiance.r, 0.0f)),
                              base.g + 1.0f - fieldExp(-std::max(radiance.g, 0.0f)),
                              base.b + 1.0f - fieldExp(-std::max(radiance.b, 0.0f))};
            const float rd = (r - radius - 0.0016f) / std::max(ringWidth, 0.7f * aa);
            colour += hot * (fieldExp(-rd * rd) * (0.62f + 0.24f * approaching));
            const float lx = Vx / aspect;
            colour *= 1.0f - 0.16f * fieldSmoothstep(0.28f, 0.85f, std::sqrt(lx * lx + Vy * Vy));

            const float rank = fieldFract(static_cast<float>(i) * 0.754877666f + static_cast<float>(j) * 0.569840296f +
                                          grainOffset);
            const float lift = (2.0f * rank - 1.0f) * skyGrain;
            const FieldColor e = fieldEncode(fieldClamp(colour, 0.0f, 1.0f));
            out[0] = fieldDecode(fieldClamp(std::max(e.r, skyGrain) + lift, 0.0f, 1.0f)) * outside;
            out[1] = fieldDecode(fieldClamp(std::max(e.g, skyGrain) + lift, 0.0f, 1.0f)) * outside;
            out[2] = fieldDecode(fieldClamp(std::max(e.b, skyGrain) + lift, 0.0f, 1.0f)) * outside;
            out[3] = 1.0f;
        }
    }
}

}  // namespace

const V2FieldCpuForm eventHorizonCpuForm{&eventHorizonForms};

}  // namespace zorvik
