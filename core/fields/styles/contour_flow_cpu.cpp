// Contour flow on the CPU: the forms shader of contour_flow.h, texel for texel.

#include <bit>
#include <cmath>

#include "core/fields/styles/contour_flow.h"
#include "core/fields/v2_field_cpu.h"

namespace zorvik {

void contourFlowFrameValues(const FieldUniforms& u, std::span<const FieldVector> p, std::span<FieldVector> out) {
    const std::uint32_t seed = std::bit_cast<std::uint32_t>(u.options.x);
    const float drift = p[1].x, tilt = p[2].x;
    const float a = u.phase.x * p[2].z + 0.35f * pixels::fieldRandom(0, 19, seed);
    out[0] = {a, drift * std::sin(a), drift * std::cos(a + 0.7f), 0};
    const float aspect = u.phase.y;
    for (int k = 0; k < 5; ++k) {
        const float f = static_cast<float>(k);
        const float theta = 0.45f * std::sin(1.7f * f) + tilt;
        out[static_cast<std::size_t>(1 + 2 * k)] = {(-0.72f + 0.36f * f) * aspect / 1.7777778f,
                                                    0.22f * std::sin(2.4f * f + 0.2f), std::cos(theta),
                                                    std::sin(theta)};
        out[static_cast<std::size_t>(2 + 2 * k)] = {
            0.30f + 0.05f * std::cos(2.0f * f), 0.23f + 0.045f * std::sin(1.3f * f),
            0.68f + 0.10f * std::cos(2.1f * f) + 0.025f * pixels::fieldRandom(static_cast<std::uint32_t>(k), 73, seed),
            0};
    }
}

namespace {

struct ContourHeight {
    float h, gx, gy;
};

ContourHeight contourTerrain(const FieldCpuFrame& f, float qx, float qy) {
    const float morph = f.p(1).y;
    const FieldVector frame = f.frameValue(0);
    const float a = frame.x;
    const float jxy = morph * 0.77f * std::cos(2.2f * qy + a + 0.4f);
    const float jyx = -morph * 0.63f * std::sin(1.8f * qx - a);
    const float wx = qx + frame.y + morph * 0.35f * std::sin(2.2f * qy + a + 0.4f);
    const float wy = qy + frame.z + morph * 0.35f * std::cos(1.8f * qx - a);

    float h = 0.0f, gx = 0.0f, gy = 0.0f;
    for (std::size_t k = 0; k < 5; ++k) {
        const FieldVector placed = f.frameValue(1 + 2 * k), shape = f.frameValue(2 + 2 * k);
        const float dx = wx - placed.x, dy = wy - placed.y;
        const float ct = placed.z, st = placed.w;
        const float rx = ct * dx - st * dy, ry = st * dx + ct * dy;
        const float vx = rx / shape.x, vy = ry / shape.y;
        const float hill = shape.z * fieldExp(-0.85f * (vx * vx + vy * vy));
        h += hill;
        const float ex = -1.7f * hill * rx / (shape.x * shape.x), ey = -1.7f * hill * ry / (shape.y * shape.y);
        gx += ct * ex + st * ey;
        gy += -st * ex + ct * ey;
    }
    const float valley = 3.8f * wx + 2.3f * wy;
    h += 0.13f * std::sin(valley);
    const float slope = 0.13f * std::cos(valley);
    gx += slope * 3.8f;
    gy += slope * 2.3f;
    return {h, gx + jyx * gy, jxy * gx + gy};
}

void contourFlowForms(const FieldCpuFrame& f, const FieldTexels& target) {
    const FieldVector p0 = f.p(0), p1 = f.p(1), p2 = f.p(2);
    const float levels = p0.x, lineHalfWidth = p0.y, lineStrength = p0.z, exposure = p0.w;
    const float glow = p1.z, lightContrast = p1.w;
    const float vignette = p2.y, lightCycles = p2.w;
    const float phi = f.phase, aspect = f.aspect;
    const FieldColor ground = f.ground();
    // The screen-space derivative of q.y along the target's rows.
    const float pixelStep = std::abs(f.pointStepY(f.formsHeight));
    const float halfWidth = std::max(0.5f, lineHalfWidth * f.u.domain.w / 1440.0f);

    for (int j = target.y0; j < target.y1; ++j) {
        const float qy = f.pointY(j, f.formsHeight);
        float* out = target.at(target.x0, j);
        for (int i = target.x0; i < target.x1; ++i, out += 4) {
            const float qx = f.pointX(i, f.formsWidth);
            const ContourHeight t = contourTerrain(f, qx, qy);
            const float level = t.h * levels;

            const float Gx = t.gx * levels * pixelStep, Gy = t.gy * levels * pixelStep;
            const float footprint = std::max(std::sqrt(Gx * Gx + Gy * Gy), 0.00001f);
            const float toLine = std::abs(fieldFract(level + 0.5f) - 0.5f) / footprint;

            const float steep = std::sqrt(t.gx * t.gx + t.gy * t.gy);
            float line = 1.0f - fieldSmoothstep(std::max(0.0f, halfWidth - 0.6f), halfWidth + 0.6f, toLine);
            line *= fieldSmoothstep(0.12f, 0.38f, steep);
            const float duty = fieldClamp(2.0f * halfWidth * footprint, 0.0f, 1.0f);
            line = pixels::fieldMix(line, duty, fieldSmoothstep(0.35f, 0.8f, duty));

            const float wave = 0.5f + 0.5f * std::sin(3.6f * qx - 2.5f * qy - phi * lightCycles);
            const float light = pixels::fieldMix(0.45f, 0.14f + 0.86f * wave * wave, lightContrast / 1.2f);
            const float shading = 0.045f + 0.955f * light;
            const float terrain = fieldSmoothstep(0.05f, 0.95f, t.h);

            const float hue = fieldClamp(0.5f + 0.42f * qx + 0.12f * std::sin(phi + 2.0f * qy), 0.0f, 1.0f);
            const FieldColor tint = f.palette(hue);
            const FieldColor body = tint * ((0.004f + 0.19f * terrain * shading) * exposure) +
                                    tint * (glow * 0.055f * fieldSmoothstep(0.5f, 2.2f, steep) * light);
            const FieldColor silver = f.palette(fieldClamp(hue + 0.10f, 0.0f, 1.0f)) * 0.36f;
            FieldColor colour = ground + body + silver * (line * lineStrength * (0.48f + 0.52f * light));

            const float lx = qx / aspect;
            colour *= 1.0f - vignette * fieldSmoothstep(0.18f, 0.72f, std::sqrt(lx * lx + qy * qy));
            colour = fieldClamp(colour, 0.0f, 1.0f);
            out[0] = colour.r;
            out[1] = colour.g;
            out[2] = colour.b;
            out[3] = 1.0f;
        }
    }
}

}  // namespace

const V2FieldCpuForm contourFlowCpuForm{&contourFlowForms};

}  // namespace zorvik
