// Contour flow on the CPU: the forms shader of contour_flow.h on SIMD vectors, a run of texels at
// a time.

// Compiled once per SIMD target of simd_compile.h, which every kernel of a program must share.
#include "base/pixels/simd_compile.h"

#include <bit>
#include <cmath>
#include <vector>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/fields/styles/contour_flow_cpu.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "core/fields/styles/contour_flow.h"
#include "core/fields/v2_field_cpu.h"
#include "core/fields/v2_field_simd-inl.h"

HWY_BEFORE_NAMESPACE();
namespace zorvik::contour_flow_cpu::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
using namespace zorvik::field_simd::HWY_NAMESPACE;  // NOLINT

struct Height {
    FV h, gx, gy;
};

// The sine and cosine of the terrain's warp along a row, 2.2 qy + a + 0.4, and across a column,
// 1.8 qx − a: each depends on the row or the column alone.
struct Warp {
    FV rowSin, rowCos, columnSin, columnCos;
};

HWY_INLINE Height Terrain(const FieldCpuFrame& f, FV qx, FV qy, const Warp& warp) {
    const float morph = f.p(1).y;
    const FieldVector frame = f.frameValue(0);
    const FV jxy = K(morph * 0.77f) * warp.rowCos;
    const FV jyx = K(-morph * 0.63f) * warp.columnSin;
    const FV wx = qx + K(frame.y) + K(morph * 0.35f) * warp.rowSin;
    const FV wy = qy + K(frame.z) + K(morph * 0.35f) * warp.columnCos;

    FV h = K(0.0f), gx = K(0.0f), gy = K(0.0f);
    for (std::size_t k = 0; k < 5; ++k) {
        const FieldVector placed = f.frameValue(1 + 2 * k), shape = f.frameValue(2 + 2 * k);
        const FV dx = wx - K(placed.x), dy = wy - K(placed.y);
        const FV ct = K(placed.z), st = K(placed.w);
        const FV rx = ct * dx - st * dy, ry = st * dx + ct * dy;
        const FV vx = rx / K(shape.x), vy = ry / K(shape.y);
        const FV hill = K(shape.z) * Exp(K(-0.85f) * (vx * vx + vy * vy));
        h = h + hill;
        const FV ex = K(-1.7f) * hill * rx / K(shape.x * shape.x), ey = K(-1.7f) * hill * ry / K(shape.y * shape.y);
        gx = gx + (ct * ex + st * ey);
        gy = gy + (hn::Neg(st) * ex + ct * ey);
    }
    const FV valley = K(3.8f) * wx + K(2.3f) * wy;
    FV sv, cv;
    SinCos(valley, sv, cv);
    h = h + K(0.13f) * sv;
    const FV slope = K(0.13f) * cv;
    gx = gx + slope * K(3.8f);
    gy = gy + slope * K(2.3f);
    return {h, gx + jyx * gy, jxy * gx + gy};
}

void Forms(const FieldCpuFrame& f, const FieldTexels& target) {
    const FD d;
    const int lanes = static_cast<int>(hn::Lanes(d));
    const FieldVector p0 = f.p(0), p1 = f.p(1), p2 = f.p(2);
    const float levels = p0.x, lineHalfWidth = p0.y, lineStrength = p0.z, exposure = p0.w;
    const float glow = p1.z, lightContrast = p1.w;
    const float vignette = p2.y, lightCycles = p2.w;
    const float phi = f.phase, aspect = f.aspect;
    const VColor ground = ColorOf(f.ground());
    // The screen-space derivative of q.y along the target's rows.
    const float pixelStep = std::abs(f.pointStepY(f.formsHeight));
    const float halfWidth = std::max(0.5f, lineHalfWidth * f.u.domain.w / 1440.0f);

    // The warp's column terms once per column of the block, its row terms and the hue's once a row.
    const FV a = K(f.frameValue(0).x);
    const int columns = target.x1 - target.x0;
    const auto padded = static_cast<std::size_t>((columns + lanes - 1) / lanes * lanes);
    thread_local std::vector<float> storage;
    if (storage.size() < 2 * padded) storage.resize(2 * padded);
    float* const columnSines = storage.data();
    float* const columnCosines = columnSines + padded;
    for (int i = target.x0; i < target.x1; i += lanes) {
        const auto at = static_cast<std::size_t>(i - target.x0);
        FV sine, cosine;
        SinCos(K(1.8f) * PointX(f, i, f.formsWidth) - a, sine, cosine);
        hn::StoreU(sine, d, columnSines + at);
        hn::StoreU(cosine, d, columnCosines + at);
    }

    for (int j = target.y0; j < target.y1; ++j) {
        const FV qy = K(f.pointY(j, f.formsHeight));
        Warp warp;
        SinCos(K(2.2f) * qy + a + K(0.4f), warp.rowSin, warp.rowCos);
        const FV hueSine = Sin(K(phi) + K(2.0f) * qy);
        for (int i = target.x0; i < target.x1; i += lanes) {
            const auto at = static_cast<std::size_t>(i - target.x0);
            const FV qx = PointX(f, i, f.formsWidth);
            warp.columnSin = hn::LoadU(d, columnSines + at);
            warp.columnCos = hn::LoadU(d, columnCosines + at);
            const Height t = Terrain(f, qx, qy, warp);
            const FV level = t.h * K(levels);

            const FV Gx = t.gx * K(levels) * K(pixelStep), Gy = t.gy * K(levels) * K(pixelStep);
            const FV footprint = hn::Max(hn::Sqrt(Gx * Gx + Gy * Gy), K(0.00001f));
            const FV toLine = hn::Abs(Fract(level + K(0.5f)) - K(0.5f)) / footprint;

            const FV steep = hn::Sqrt(t.gx * t.gx + t.gy * t.gy);
            FV line = K(1.0f) - Smoothstep(std::max(0.0f, halfWidth - 0.6f), halfWidth + 0.6f, toLine);
            line = line * Smoothstep(0.12f, 0.38f, steep);
            const FV duty = pixels::HWY_NAMESPACE::Clamp(K(2.0f * halfWidth) * footprint, 0.0f, 1.0f);
            line = Mix(line, duty, Smoothstep(0.35f, 0.8f, duty));

            const FV wave = K(0.5f) + K(0.5f) * Sin(K(3.6f) * qx - K(2.5f) * qy - K(phi * lightCycles));
            const FV light = Mix(K(0.45f), K(0.14f) + K(0.86f) * wave * wave, K(lightContrast / 1.2f));
            const FV shading = K(0.045f) + K(0.955f) * light;
            const FV terrain = Smoothstep(0.05f, 0.95f, t.h);

            const FV hue = pixels::HWY_NAMESPACE::Clamp(
                K(0.5f) + K(0.42f) * qx + K(0.12f) * hueSine, 0.0f, 1.0f);
            const VColor tint = Palette(f, hue);
            const VColor body = tint * ((K(0.004f) + K(0.19f) * terrain * shading) * K(exposure)) +
                                tint * (K(glow * 0.055f) * Smoothstep(0.5f, 2.2f, steep) * light);
            const VColor silver = Palette(f, pixels::HWY_NAMESPACE::Clamp(hue + K(0.10f), 0.0f, 1.0f)) * K(0.36f);
            VColor colour = ground + body + silver * (line * K(lineStrength) * (K(0.48f) + K(0.52f) * light));

            const FV lx = qx / K(aspect);
            colour = colour * (K(1.0f) - K(vignette) * Smoothstep(0.18f, 0.72f, hn::Sqrt(lx * lx + qy * qy)));
            colour = Clamp(colour, 0.0f, 1.0f);
            StoreTexels(colour.r, colour.g, colour.b, K(1.0f), target.at(i, j), i, target.x1);
        }
    }
}

}  // namespace zorvik::contour_flow_cpu::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zorvik {

namespace contour_flow_cpu {
HWY_EXPORT(Forms);

void forms(const FieldCpuFrame& f, const FieldTexels& target) { HWY_DYNAMIC_DISPATCH(Forms)(f, target); }
}  // namespace contour_flow_cpu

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

const V2FieldCpuForm contourFlowCpuForm{&contour_flow_cpu::forms};

}  // namespace zorvik
#endif  // HWY_ONCE
