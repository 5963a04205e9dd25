#include "core/fields/styles/pastel_mesh_cpu.h"

#include <algorithm>
#include <cmath>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/fields/styles/pastel_mesh_cpu.cpp"
#include "core/fields/styles/field_simd.h"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "core/fields/styles/field_lanes-inl.h"

HWY_BEFORE_NAMESPACE();
namespace zorvik::field_lanes::HWY_NAMESPACE {

void PastelMeshFormsRow(const PastelMeshFrame& f, const FieldGrid& grid, int y, int x0, int x1, float* rgba) {
    const DF df;
    const std::size_t lanes = hn::Lanes(df);
    const VF zero = hn::Zero(df), one = K(1.0f);
    const Rgb ground = Splat(f.ground);
    for (int x = x0; x < x1; x += static_cast<int>(lanes)) {
        const RowPoints q = PointsAt(grid, x, y);
        Rgb colour = ground;
        for (const PastelMeshFrame::Body& b : f.bodies) {
            const VF a = K(b.angle);
            const VF ux = Over(hn::Sub(q.x, K(b.centreX)), b.radius);
            const VF uy = Over(hn::Sub(q.y, K(b.centreY)), b.radius);
            VF dx = hn::Mul(hn::Sub(hn::Mul(K(b.cosTurn), ux), hn::Mul(K(b.sinTurn), uy)), K(b.stretchX));
            VF dy = hn::Mul(hn::Add(hn::Mul(K(b.sinTurn), ux), hn::Mul(K(b.cosTurn), uy)), K(b.stretchY));
            if (f.morph != 0.0f) {
                const VF bendX = hn::Mul(K(f.morph), Sin(Madd(K(1.8f), dy, a)));
                const VF bendY = hn::Mul(K(f.morph), Sin(hn::Add(hn::Sub(hn::Mul(K(1.6f), dx), a), K(b.own))));
                dx = hn::Add(dx, bendX);
                dy = hn::Add(dy, bendY);
            }
            const VF w = Exp(hn::Mul(K(-2.2f), Dot(dx, dy, dx, dy)));
            VF h = K(b.hue);
            if (f.colorSlide != 0.0f)
                h = Madd(K(f.colorSlide), Sin(hn::Add(hn::Add(a, hn::Mul(K(0.65f), dx)), hn::Mul(K(0.4f), dy))), h);
            Rgb pigment = Palette(f.palette, h);
            if (f.depth != 0.0f) {
                const VF shade =
                    Madd(K(0.5f), Sin(hn::Add(hn::Add(hn::Sub(hn::Mul(K(1.3f), dx), hn::Mul(K(0.8f), dy)), a), K(0.5f))),
                         K(0.5f));
                pigment = MixRgb(pigment, ground, hn::Mul(K(f.depth), shade));
            }
            colour = MixRgb(colour, pigment, hn::Mul(w, K(f.opacity)));
        }
        const VF lx = hn::Add(Over(q.x, f.aspect), K(0.12f)), ly = hn::Sub(q.y, K(0.16f));
        const VF factor =
            hn::Sub(one, hn::Mul(K(f.vignette), hn::Sub(one, Exp(hn::Mul(K(-3.0f), Dot(lx, ly, lx, ly))))));
        colour = ClampRgb(Scale(colour, factor), zero, one);
        const std::size_t count = std::min<std::size_t>(lanes, static_cast<std::size_t>(x1 - x));
        StoreRgba(colour.r, colour.g, colour.b, one, rgba + 4 * static_cast<std::size_t>(x - x0), count);
    }
}

}  // namespace zorvik::field_lanes::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zorvik {

namespace field_lanes {
HWY_EXPORT(PastelMeshFormsRow);
}  // namespace field_lanes

void pastelMeshFormsRow(const PastelMeshFrame& frame, const FieldGrid& grid, int y, int x0, int x1, float* rgba) {
    HWY_DYNAMIC_DISPATCH(field_lanes::PastelMeshFormsRow)(frame, grid, y, x0, x1, rgba);
}

namespace {

constexpr float kAnchors[6][2] = {{0.06f, 0.74f}, {0.35f, 0.04f}, {0.88f, 0.24f},
                                  {0.70f, 1.05f}, {1.07f, 0.67f}, {-0.12f, 0.12f}};
constexpr float kPlaces[6] = {0.0f, 0.5f, 1.0f, 0.0f, 0.5f, 1.0f};
constexpr float kFactors[6] = {1.12f, 1.0f, 1.18f, 0.9f, 0.82f, 0.82f};

}  // namespace

void pastelMeshFrameValues(const FieldUniforms& u, std::span<const FieldVector> p, std::span<FieldVector> out) {
    const auto seed = field_frame::seedOf(u.options.x);
    const float phi = u.phase.x, aspect = u.phase.y;
    const int count = static_cast<int>(p[0].x);
    const float radius = p[0].y, drift = p[0].w, morph = p[1].x;
    for (int i = 0; i < count && i < 6; ++i) {
        const float psi = 2.17f * static_cast<float>(i) +
                          0.65f * field_frame::random(static_cast<std::uint32_t>(i), 61u, seed);
        const float a = phi * p[2 + i].x + psi;
        const float theta = 0.35f * std::sin(a + 0.7f) + 0.72f * static_cast<float>(i);
        out[i] = {(kAnchors[i][0] - 0.5f) * aspect + drift * aspect * std::sin(a),
                  (kAnchors[i][1] - 0.5f) + drift * aspect * (0.55f * std::cos(a)),
                  radius * kFactors[i] * (1.0f + morph * 0.5f * std::sin(a + 1.1f)), a};
        out[6 + i] = {std::cos(theta), std::sin(theta), 0.82f + 0.10f * std::cos(a), 1.05f + 0.12f * std::sin(a)};
        field_frame::lane(out[12 + i / 4], i % 4) = psi;
    }
}

PastelMeshFrame::PastelMeshFrame(const FieldCpuFrame& f) {
    aspect = f.aspect;
    const int count = static_cast<int>(f.p(0).x);
    opacity = f.p(0).z;
    morph = f.p(1).x;
    colorSlide = f.p(1).y;
    depth = f.p(1).z;
    vignette = f.p(1).w;
    ground = field_frame::rgb(f.ground());
    palette = field_frame::paletteTable(f);
    for (int i = 0; i < count && i < 6; ++i) {
        const FieldVector placed = f.frameValue(i), turn = f.frameValue(6 + i);
        Body b;
        b.centreX = placed.x;
        b.centreY = placed.y;
        b.radius = placed.z;
        b.angle = placed.w;
        b.cosTurn = turn.x;
        b.sinTurn = turn.y;
        b.stretchX = turn.z;
        b.stretchY = turn.w;
        b.own = field_frame::lane(f.frameValue(12 + i / 4), i % 4);
        b.hue = colorSlide * (1.0f - kPlaces[i]) + (1.0f - colorSlide) * kPlaces[i];
        bodies.push_back(b);
    }
}

namespace {

void pastelMeshForms(const FieldCpuFrame& f, const FieldTexels& target) {
    const PastelMeshFrame frame(f);
    const FieldGrid grid = field_frame::grid(f);
    for (int y = target.y0; y < target.y1; ++y)
        pastelMeshFormsRow(frame, grid, y, target.x0, target.x1, target.at(target.x0, y));
}

}  // namespace

const V2FieldCpuForm pastelMeshCpuForm{&pastelMeshForms};

}  // namespace zorvik
#endif
