#include "core/fields/styles/soft_mesh_cpu.h"

#include <algorithm>
#include <cmath>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/fields/styles/soft_mesh_cpu.cpp"
#include "core/fields/styles/field_simd.h"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "core/fields/styles/field_lanes-inl.h"

HWY_BEFORE_NAMESPACE();
namespace zorvik::field_lanes::HWY_NAMESPACE {

void SoftMeshFormsRow(const SoftMeshFrame& f, int y, int x0, int x1, float* rgba) {
    const DF df;
    const std::size_t lanes = hn::Lanes(df);
    const VF zero = hn::Zero(df), one = K(1.0f);
    const VF inverseSoftness = K(1.0f / f.softness);
    for (int x = x0; x < x1; x += static_cast<int>(lanes)) {
        const RowPoints q = PointsAt(f.grid, x, y);
        Rgb colour = Splat(f.ground);
        for (const SoftMeshFrame::Glow& g : f.glows) {
            const VF dx = hn::Sub(q.x, K(g.centreX)), dy = hn::Sub(q.y, K(g.centreY));
            const VF rx = hn::Sub(hn::Mul(K(g.cosTurn), dx), hn::Mul(K(g.sinTurn), dy));
            const VF ry = hn::Add(hn::Mul(K(g.sinTurn), dx), hn::Mul(K(g.cosTurn), dy));
            const VF r = Length(Over(rx, g.radiusX), Over(ry, g.radiusY));
            const VF glow = Exp(hn::Neg(hn::Mul(hn::Mul(r, r), inverseSoftness)));
            VF weight = hn::Mul(K(0.26f), glow);
            if (f.rim != 0.0f) {
                const VF e = hn::Mul(hn::Sub(r, K(0.94f)), K(1.0f / 0.24f));
                const VF wave = Madd(K(0.5f), Cos(Madd(K(2.0f), rx, K(g.angle))), K(0.5f));
                const VF ring = hn::Mul(hn::Mul(Exp(hn::Neg(hn::Mul(e, e))), K(f.rim)), wave);
                weight = Madd(K(0.12f), ring, weight);
            }
            colour = Plus(colour, Scale(Splat(g.tint), weight));
        }
        const VF radius = Length(Over(q.x, f.aspect), q.y);
        const VF vignette = hn::Sub(one, hn::Mul(K(0.20f), Smoothstep(0.15f, 1.25f, radius)));
        colour = ClampRgb(Scale(colour, vignette), zero, one);
        const std::size_t count = std::min<std::size_t>(lanes, static_cast<std::size_t>(x1 - x));
        StoreRgba(colour.r, colour.g, colour.b, one, rgba + 4 * static_cast<std::size_t>(x - x0), count);
    }
}

}  // namespace zorvik::field_lanes::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zorvik {

namespace field_lanes {
HWY_EXPORT(SoftMeshFormsRow);
}  // namespace field_lanes

void softMeshFormsRow(const SoftMeshFrame& frame, int y, int x0, int x1, float* rgba) {
    HWY_DYNAMIC_DISPATCH(field_lanes::SoftMeshFormsRow)(frame, y, x0, x1, rgba);
}

void softMeshFrameValues(const FieldUniforms& u, std::span<const FieldVector> p, std::span<FieldVector> out) {
    const auto seed = field_frame::seedOf(u.options.x);
    const float phi = u.phase.x, aspect = u.phase.y;
    const int n = static_cast<int>(p[0].x);
    const float drift = p[0].z;
    const float s = std::max(1.0f, static_cast<float>(n - 1));
    const FieldPaletteTable palette = field_frame::paletteTable(u);
    for (int i = 0; i < n && i < 5; ++i) {
        const float h = field_frame::random(static_cast<std::uint32_t>(i), 17u, seed);
        const float psi = 6.28318530718f * h;
        const float a = phi * p[1 + i].x + psi;
        const float rho = 0.45f * std::sin(a + 0.7f);
        const FieldRgb tint =
            field_frame::palette(palette, std::clamp(static_cast<float>(i) / s + 0.065f * std::sin(a), 0.0f, 1.0f));
        out[3 * i] = {(static_cast<float>(i) / s - 0.5f) * aspect * 0.9f + drift * std::cos(a),
                      0.21f * std::sin(1.7f * psi) + drift * std::sin(a + psi), std::cos(rho), std::sin(rho)};
        out[3 * i + 1] = {0.36f + 0.14f * h, 0.27f + 0.10f * h, a, 0};
        out[3 * i + 2] = {tint.r, tint.g, tint.b, 0};
    }
}

SoftMeshFrame::SoftMeshFrame(const FieldCpuFrame& f) : grid(field_frame::grid(f)) {
    aspect = f.aspect;
    ground = field_frame::rgb(f.ground());
    softness = 0.8f + f.p(0).y;
    rim = f.p(0).w;
    const int n = static_cast<int>(f.p(0).x);
    for (int i = 0; i < n && i < 5; ++i) {
        const FieldVector a = f.frameValue(3 * i), b = f.frameValue(3 * i + 1);
        glows.push_back({a.x, a.y, a.z, a.w, b.x, b.y, b.z, field_frame::rgb(f.frameValue(3 * i + 2))});
    }
}

namespace {

void softMeshForms(const FieldCpuFrame& f, const FieldTexels& target) {
    const SoftMeshFrame frame(f);
    for (int y = target.y0; y < target.y1; ++y) softMeshFormsRow(frame, y, target.x0, target.x1, target.at(target.x0, y));
}

}  // namespace

const V2FieldCpuForm softMeshCpuForm{&softMeshForms};

}  // namespace zorvik
#endif
