#include "core/fields/styles/prism_beams_cpu.h"

#include <algorithm>
#include <cmath>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/fields/styles/prism_beams_cpu.cpp"
#include "core/fields/styles/field_simd.h"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "core/fields/styles/field_lanes-inl.h"

HWY_BEFORE_NAMESPACE();
namespace zorvik::field_lanes::HWY_NAMESPACE {
namespace {

struct Stack {
    Rgb colour;
    VF coverage, previous;
};

HWY_INLINE VF Largest(const Rgb& c) { return hn::Max(c.r, hn::Max(c.g, c.b)); }

HWY_INLINE void Lay(Stack& stack, const Rgb& radiance, VF density, const Rgb& glowTint, float haze) {
    const VF one = K(1.0f);
    const VF crossGlow = hn::Mul(hn::Mul(hn::Mul(stack.previous, density), K(haze)), K(0.20f));
    stack.colour = Plus(Plus(Scale(stack.colour, hn::Sub(one, hn::Mul(K(0.35f), density))), radiance),
                        Scale(glowTint, crossGlow));
    const VF alpha = Clamp01(hn::Add(hn::Max(density, Largest(radiance)), crossGlow));
    stack.coverage = Madd(hn::Sub(one, stack.coverage), alpha, stack.coverage);
    stack.previous = hn::Max(stack.previous, density);
}

HWY_INLINE VF Gauss(VF x, float inverseWidth) {
    const VF e = hn::Mul(x, K(inverseWidth));
    return Exp(hn::Neg(hn::Mul(e, e)));
}

}  // namespace

void PrismBeamsFormsRow(const PrismBeamsFrame& f, const FieldGrid& grid, int y, int x0, int x1, float* rgba) {
    const DF df;
    const DU du;
    const std::size_t lanes = hn::Lanes(df);
    const VF zero = hn::Zero(df), one = K(1.0f), half = K(0.5f);
    const Rgb white = Splat(f.white), amber = Splat(f.amber), haloTint = Splat(f.haloTint),
              glowTint = Splat(f.glowTint), grey = {K(0.94f), K(0.94f), K(0.94f)};
    NoiseCell fogCell, fineCell;
    for (int x = x0; x < x1; x += static_cast<int>(lanes)) {
        const RowPoints q = PointsAt(grid, x, y);
        const VF fog = CellNoise(Madd(K(3.1f), q.x, K(f.fogX)), Madd(K(3.1f), q.y, K(f.fogY)), hn::Set(du, f.fogSeed), &fogCell);
        const VF fine =
            CellNoise(Madd(K(68.0f), q.x, K(f.fineX)), Madd(K(68.0f), q.y, K(f.fineY)), hn::Set(du, f.fineSeed), &fineCell);
        const VF textured = hn::Add(hn::Add(one, hn::Mul(hn::Mul(K(f.haze), hn::Sub(fog, half)), K(0.6f))),
                                    hn::Mul(hn::Mul(K(f.dust), hn::Sub(fine, half)), K(0.055f)));
        Stack stack{f.opaque ? Splat(f.ground) : Rgb{zero, zero, zero}, f.opaque ? one : zero, zero};
        for (std::size_t i = 0; i < f.beams.size(); ++i) {
            const PrismBeamsFrame::Beam& b = f.beams[i];
            const VF along = Dot(q.x, q.y, K(b.alongX), K(b.alongY));
            const VF across = hn::Sub(Dot(q.x, q.y, K(-b.alongY), K(b.alongX)), K(b.offset));
            const VF bx = Over(across, b.width);
            const VF spread = hn::Mul(K(b.spread), Madd(K(0.18f), Tanh(along), K(0.9f)));
            const VF roll = Madd(K(0.33f), Cos(hn::Add(hn::Mul(K(2.1f), along), K(b.rollPhase))), K(0.67f));
            const VF longitudinal = Madd(K(0.58f), Gauss(hn::Sub(along, K(b.alongShift)), 1.0f / 1.05f), K(0.42f));
            const VF power =
                hn::Mul(hn::Mul(hn::Mul(K(b.power), longitudinal), Madd(half, roll, half)), textured);
            if (f.separated) {
                const VF ax = hn::Abs(bx);
                const VF r = hn::Div(ax, spread);
                const VF core = hn::Sub(one, Smoothstep(0.30f, 0.70f, ax));
                const VF fringe = hn::Mul(Smoothstep(0.42f, 0.74f, r), hn::Sub(one, Smoothstep(1.98f, 2.40f, r)));
                Rgb hue = ClampRgb(Palette(f.palette, Clamp01(hn::Mul(hn::Sub(r, K(0.76f)), K(1.0f / 1.42f)))), zero, one);
                hue = Scale(hue, hn::Div(one, hn::Max(Largest(hue), K(0.001f))));
                const VF halo = Gauss(bx, 1.0f / 2.5f);
                Rgb radiance = Scale(Plus(Scale(hue, hn::Mul(hn::Mul(fringe, K(0.90f)), hn::Sub(one, core))),
                                          Scale(grey, hn::Mul(hn::Mul(core, K(f.whiteCore)), K(1.45f)))),
                                     power);
                const VF glow = hn::Mul(hn::Mul(hn::Mul(K(0.0035f), halo), power), K(f.haze));
                radiance = Plus(radiance, Rgb{glow, glow, glow});
                const VF density =
                    Clamp(hn::Mul(Madd(K(0.50f), fringe, Madd(K(0.70f), core, hn::Mul(hn::Mul(K(0.015f), halo), K(f.haze)))),
                                  power),
                          0.0f, 0.88f);
                Lay(stack, radiance, density, grey, f.haze);
                continue;
            }
            Rgb spectrum{zero, zero, zero};
            VF energy = zero, core = zero;
            // Every lobe (and the core) of a lane more than 5.2 beyond the outermost lobe centre
            // is exactly 0 (Exp gives 0 below the normal range), so a vector of such lanes skips
            // them with the same result.
            if (!hn::AllTrue(df, hn::Gt(hn::Sub(hn::Abs(bx), spread), K(5.2f)))) {
                const VF twice = hn::Mul(K(2.0f), spread);
                for (int j = 0; j < 7; ++j) {
                    const VF centre = hn::Mul(K(static_cast<float>(j) / 6.0f - 0.5f), twice);
                    const VF lobe = Gauss(hn::Sub(bx, centre), 1.0f / 0.55f);
                    spectrum = Plus(spectrum, Scale(Splat(f.stops[j]), lobe));
                    energy = hn::Add(energy, lobe);
                }
                spectrum = Scale(spectrum, K(0.48f));
                core = Gauss(bx, 1.0f / 0.48f);
            }
            const VF halo = Gauss(bx, 1.0f / 1.85f);
            Rgb radiance = Scale(Plus(Scale(spectrum, K(1.0f - 0.35f * f.whiteCore)),
                                      Scale(white, hn::Mul(hn::Mul(core, K(f.whiteCore)), K(0.72f)))),
                                 power);
            radiance = Plus(radiance, Scale(haloTint, hn::Mul(hn::Mul(hn::Mul(halo, power), K(f.haze)), K(0.022f))));
            if (i == 0 && f.warmAccent != 0.0f) {
                const VF warm = Gauss(hn::Add(bx, K(1.6f)), 1.0f / 0.65f);
                radiance = Plus(radiance, Scale(amber, hn::Mul(hn::Mul(hn::Mul(warm, power), K(f.warmAccent)), K(1.3f))));
            }
            const VF density =
                Clamp(hn::Mul(Madd(K(0.23f), energy, Madd(K(0.22f), core, hn::Mul(hn::Mul(K(0.035f), halo), K(f.haze)))),
                              power),
                      0.0f, 0.88f);
            Lay(stack, radiance, density, glowTint, f.haze);
        }
        const VF factor = hn::Sub(one, hn::Mul(K(f.vignette),
                                               Smoothstep(0.20f, 0.74f, Length(Over(q.x, f.aspect), q.y))));
        const Rgb colour = ClampRgb(Scale(stack.colour, factor), zero, stack.coverage);
        const std::size_t count = std::min<std::size_t>(lanes, static_cast<std::size_t>(x1 - x));
        StoreRgba(colour.r, colour.g, colour.b, stack.coverage, rgba + 4 * static_cast<std::size_t>(x - x0), count);
    }
}

}  // namespace zorvik::field_lanes::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zorvik {

namespace field_lanes {
HWY_EXPORT(PrismBeamsFormsRow);
}  // namespace field_lanes

void prismBeamsFormsRow(const PrismBeamsFrame& frame, const FieldGrid& grid, int y, int x0, int x1, float* rgba) {
    HWY_DYNAMIC_DISPATCH(field_lanes::PrismBeamsFormsRow)(frame, grid, y, x0, x1, rgba);
}

void prismBeamsFrameValues(const FieldUniforms& u, std::span<const FieldVector> p, std::span<FieldVector> out) {
    const auto seed = field_frame::seedOf(u.options.x);
    const float phi = u.phase.x;
    const int count = static_cast<int>(p[0].x);
    for (int i = 0; i < count && i < 4; ++i) {
        const float fi = static_cast<float>(i);
        const bool first = i == 0;
        const float psi = 2.0f + 2.17f * fi + 0.35f * field_frame::random(static_cast<std::uint32_t>(i), 59u, seed);
        const float a = phi * p[3 + i].x + psi;
        const float tilt = (first ? 0.62f : p[1].w + 0.07f * (fi - 1.0f)) + 0.07f * std::sin(a + 0.6f);
        out[2 * i] = {std::cos(tilt), std::sin(tilt), (first ? 0.02f : 0.42f * (fi - 1.5f)) + p[1].y * std::sin(a),
                      p[0].y * (first ? 0.85f : 1.0f) * (1.0f + p[1].z * std::cos(a + 0.9f))};
        out[2 * i + 1] = {p[0].z * (0.85f + 0.20f * std::sin(3.0f * phi + psi)), -3.0f * phi + psi,
                          0.18f * std::sin(a), p[1].x * (first ? 0.58f : 1.0f)};
    }
    // fieldClosedNoise(3.1q, φ, 2, 0.65, …) and fieldClosedNoise(68q, φ, 1, 0.28, …).
    out[8] = {0.65f * std::cos(phi * 2.0f), 0.65f * std::sin(phi * 2.0f), 0.28f * std::cos(phi), 0.28f * std::sin(phi)};
    const FieldPaletteTable palette = field_frame::paletteTable(u);
    const FieldRgb white = field_frame::working(field_frame::decode({0.96f, 0.97f, 1.0f}), u);
    const FieldRgb halo = field_frame::palette(palette, 0.45f), glow = field_frame::palette(palette, 0.55f);
    const float tints[7] = {halo.r,
                            halo.g,
                            halo.b,
                            white.r * 0.55f + glow.r * 0.45f,
                            white.g * 0.55f + glow.g * 0.45f,
                            white.b * 0.55f + glow.b * 0.45f,
                            0.0f};
    for (int j = 0; j < 7; ++j) {
        const FieldRgb c = field_frame::palette(palette, static_cast<float>(j) / 6.0f);
        out[9 + j] = {std::clamp(c.r, 0.0f, 1.0f), std::clamp(c.g, 0.0f, 1.0f), std::clamp(c.b, 0.0f, 1.0f), tints[j]};
    }
}

PrismBeamsFrame::PrismBeamsFrame(const FieldCpuFrame& f) {
    aspect = f.aspect;
    opaque = f.opaque;
    separated = f.p(3).y > 0.5f;
    const int count = static_cast<int>(f.p(0).x);
    whiteCore = f.p(0).w;
    haze = f.p(2).x;
    dust = f.p(2).y;
    warmAccent = f.p(2).z;
    vignette = f.p(2).w;
    const FieldVector drift = f.frameValue(8);
    fogX = drift.x;
    fogY = drift.y;
    fineX = drift.z;
    fineY = drift.w;
    fogSeed = f.seed ^ 71u;
    fineSeed = f.seed ^ 917u;
    ground = field_frame::rgb(f.ground());
    white = field_frame::rgb(f.working(fieldDecode(FieldColor{0.96f, 0.97f, 1.0f})));
    amber = field_frame::rgb(f.working(fieldDecode(FieldColor{1.0f, 0.57f, 0.23f})));
    palette = field_frame::paletteTable(f);
    for (int j = 0; j < 7; ++j) stops[j] = field_frame::rgb(f.frameValue(9 + j));
    haloTint = {f.frameValue(9).w, f.frameValue(10).w, f.frameValue(11).w};
    glowTint = {f.frameValue(12).w, f.frameValue(13).w, f.frameValue(14).w};
    for (int i = 0; i < count && i < 4; ++i) {
        const FieldVector line = f.frameValue(2 * i), light = f.frameValue(2 * i + 1);
        beams.push_back({line.x, line.y, line.z, line.w, light.x, light.y, light.z, light.w});
    }
}

namespace {

void prismBeamsForms(const FieldCpuFrame& f, const FieldTexels& target) {
    const PrismBeamsFrame frame(f);
    const FieldGrid grid = field_frame::grid(f);
    for (int y = target.y0; y < target.y1; ++y)
        prismBeamsFormsRow(frame, grid, y, target.x0, target.x1, target.at(target.x0, y));
}

}  // namespace

const V2FieldCpuForm prismBeamsCpuForm{&prismBeamsForms};

}  // namespace zorvik
#endif
