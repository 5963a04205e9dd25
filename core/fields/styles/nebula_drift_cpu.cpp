#include "core/fields/styles/nebula_drift_cpu.h"

#include <algorithm>
#include <cmath>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/fields/styles/nebula_drift_cpu.cpp"
#include "core/fields/styles/field_simd.h"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "core/fields/styles/field_lanes-inl.h"

HWY_BEFORE_NAMESPACE();
namespace zorvik::field_lanes::HWY_NAMESPACE {
namespace {

// nebulaFBM: five octaves, each turned against the last.
// `cells` remembers one lattice cell per octave along the row.
HWY_INLINE VF Fbm(VF qx, VF qy, std::uint32_t seed, NoiseCell* cells) {
    const DU du;
    VF value = hn::Zero(DF());
    float weight = 0.52f;
    for (std::uint32_t i = 0; i < 5; ++i) {
        // weight · 2^-24 is exact, so this is weight · fieldNoise to the last bit.
        value = Madd(K(weight / 16777216.0f), CellNoiseBits(qx, qy, hn::Set(du, seed + 193u * i), cells + i), value);
        const VF nx = hn::Sub(hn::Mul(K(0.8f), qx), hn::Mul(K(0.6f), qy));
        const VF ny = hn::Add(hn::Mul(K(0.6f), qx), hn::Mul(K(0.8f), qy));
        qx = Madd(nx, K(2.03f), K(7.1f));
        qy = Madd(ny, K(2.03f), K(3.7f));
        weight *= 0.48f;
    }
    return value;
}

constexpr float kHues[4] = {0.10f, 0.48f, 0.90f, 0.30f};

}  // namespace

void NebulaDriftFormsRow(const NebulaDriftFrame& f, int y, int x0, int x1, float* rgba) {
    const DF df;
    const DI di;
    const std::size_t lanes = hn::Lanes(df);
    const VF zero = hn::Zero(df), one = K(1.0f), half = K(0.5f);
    const Rgb highlight = Splat(f.highlight);
    const bool gas = f.density != 0.0f;
    // Five fBMs of five octaves a layer and the foreground's: one remembered cell each.
    NoiseCell cells[4][5][5];
    NoiseCell frontCells[5];
    for (int x = x0; x < x1; x += static_cast<int>(lanes)) {
        const RowPoints p = PointsAt(f.grid, x, y);
        const VF qx = hn::Sub(hn::Mul(K(f.cosTilt), p.x), hn::Mul(K(f.sinTilt), p.y));
        const VF qy = hn::Add(hn::Mul(K(f.sinTilt), p.x), hn::Mul(K(f.cosTilt), p.y));
        Rgb colour = f.opaque ? Splat(f.ground) : Rgb{zero, zero, zero};
        VF coverage = f.opaque ? one : zero;
        VF extinction = one;
        // Without gas no layer adds light or absorbs any: alpha 0 and transmission 1 exactly.
        for (std::size_t i = 0; gas && i < f.layers.size(); ++i) {
            const NebulaDriftFrame::Layer& l = f.layers[i];
            const float layer = static_cast<float>(i);
            const VF posX = hn::Sub(qx, K(l.orbitX)), posY = hn::Sub(qy, K(l.orbitY));
            const VF domainX = Madd(K(f.cloudScale), posX, K(7.3f * layer));
            const VF domainY = Madd(K(f.cloudScale), posY, K(3.9f * layer));
            const VF wx = Madd(K(0.72f), domainX, K(l.closedX)), wy = Madd(K(0.72f), domainY, K(l.closedY));
            const VF warpX = hn::Sub(Fbm(wx, wy, l.salt + 11u, cells[i][0]), half);
            const VF warpY = hn::Sub(Fbm(hn::Add(wx, K(9.4f)), hn::Add(wy, K(9.4f)), l.salt + 71u, cells[i][1]), half);
            const VF tx = Madd(K(2.1f), warpX, domainX), ty = Madd(K(2.1f), warpY, domainY);
            const VF cloud = Fbm(tx, ty, l.salt + 127u, cells[i][2]);
            const VF detail = Fbm(Madd(K(2.3f), tx, K(0.3f * l.closedX)), Madd(K(2.3f), ty, K(0.3f * l.closedY)),
                                  l.salt + 367u, cells[i][3]);

            const VF bank = Madd(K(0.12f), Sin(Madd(K(2.8f), posX, K(1.8f * layer))), K(-0.13f + 0.14f * layer));
            const VF across = Over(hn::Sub(posY, bank), 0.17f + 0.024f * layer);
            const VF along = Over(hn::Add(posX, K(0.2f - 0.3f * layer)), 0.8f);
            const VF envelope = hn::Mul(Exp(hn::Neg(hn::Mul(across, across))),
                                        Madd(K(0.32f), Exp(hn::Neg(hn::Mul(along, along))), K(0.68f)));
            const VF body = hn::Mul(hn::Mul(Smoothstep(0.27f, 0.76f, cloud), envelope), K(f.density));

            VF d = zero;
            if (f.dust != 0.0f) {
                const VF dustNoise = Fbm(Madd(K(1.5f), tx, K(2.8f)), Madd(K(1.5f), ty, K(-1.7f)), l.salt + 557u, cells[i][4]);
                const VF lane = hn::Div(
                    hn::Sub(hn::Sub(posY, hn::Mul(K(0.10f), Sin(Madd(K(3.1f), posX, K(0.7f))))), K(0.035f)),
                    Madd(K(0.07f), dustNoise, K(0.045f)));
                d = hn::Mul(hn::Mul(K(f.dust), Madd(K(0.70f), Exp(hn::Neg(hn::Mul(lane, lane))),
                                                    hn::Mul(K(0.55f), Smoothstep(0.48f, 0.69f, dustNoise)))),
                            envelope);
                const VF transmission = Exp(hn::Mul(hn::Mul(K(-3.1f), d), K(f.density)));
                colour = Scale(colour, transmission);
                extinction = hn::Mul(extinction, transmission);
            }

            const VF alpha = hn::Sub(one, Exp(hn::Mul(hn::Neg(body), K(i == 2 ? 0.85f : 1.55f))));
            const VF hue = hn::Add(Madd(K(0.12f), hn::Sub(cloud, half), K(kHues[i])),
                                   hn::Mul(K(0.08f), Sin(Madd(K(2.0f), posX, K(layer)))));
            const Rgb pigment = ClampRgb(Palette(f.palette, hue), zero, one);
            const VF light = Madd(K(2.1f), Pow(Clamp01(Madd(K(0.65f), cloud, hn::Mul(K(0.35f), detail))), 2.6f),
                                  K(0.016f));
            const VF hot = hn::Mul(Smoothstep(0.52f, 0.78f, cloud), Smoothstep(0.4f, 0.8f, detail));
            Rgb emission = Scale(Plus(Scale(pigment, light), Scale(MixRgb(pigment, highlight, K(0.18f)),
                                                                   hn::Mul(hot, K(0.23f)))),
                                 K(f.exposure));
            if (i == 1) {
                const VF cx = Over(hn::Add(posX, K(0.23f)), 0.32f);
                const VF cy = Over(hn::Add(posY, K(0.05f)), 0.20f);
                const VF glow = hn::Mul(hn::Mul(hn::Mul(Exp(hn::Neg(Dot(cx, cy, cx, cy))), cloud), K(0.9f)),
                                        K(f.exposure));
                emission = Plus(emission, Scale(pigment, glow));
            }
            emission = Scale(emission, hn::Sub(one, hn::Mul(K(0.82f), Clamp01(d))));
            const VF keep = hn::Sub(one, alpha);
            colour = Plus(Scale(colour, keep), Scale(emission, alpha));
            coverage = Madd(coverage, keep, alpha);
        }

        if (gas && f.dust != 0.0f) {
            const NebulaDriftFrame::Layer& front = f.layers.back();
            const VF nx = hn::Sub(qx, K(front.orbitX)), ny = hn::Sub(qy, K(front.orbitY));
            const VF cloud = Fbm(Madd(K(4.0f), nx, K(3.2f)), Madd(K(4.0f), ny, K(5.8f)), f.seed + 8123u, frontCells);
            const VF axis = hn::Div(hn::Sub(hn::Sub(ny, hn::Mul(K(0.10f), Sin(Madd(K(3.4f), nx, K(0.7f))))),
                                            hn::Mul(K(0.14f), hn::Sub(cloud, half))),
                                    Madd(K(0.045f), cloud, K(0.026f)));
            const VF absorb =
                Exp(hn::Mul(hn::Mul(hn::Mul(K(-2.0f), Exp(hn::Neg(hn::Mul(axis, axis)))), K(f.dust)), K(f.density)));
            colour = Scale(colour, absorb);
            extinction = hn::Mul(extinction, absorb);
        }

        if (f.stars) {
            const VF dim = Madd(K(0.6f), extinction, K(0.4f));
            for (const NebulaDriftFrame::StarTier& t : f.tiers) {
                const float rowG = f.grid.pointY(y) * t.grid;
                const VF gx = hn::Mul(p.x, K(t.grid));
                VF firstXF;
                float firstYF;
                if (t.span == 1) {
                    firstXF = hn::Floor(gx);
                    firstYF = std::floor(rowG);
                } else if (t.span == 2) {
                    firstXF = hn::Floor(hn::Sub(gx, half));
                    firstYF = std::floor(rowG - 0.5f);
                } else {
                    firstXF = hn::Sub(hn::Floor(gx), one);
                    firstYF = std::floor(rowG) - 1.0f;
                }
                const VI firstX = hn::Sub(hn::ConvertTo(di, firstXF), hn::Set(di, t.firstX));
                for (int oy = 0; oy < t.span; ++oy) {
                    const int row = static_cast<int>(firstYF) + oy - t.firstY;
                    if (row < 0 || row >= t.rows) continue;
                    const std::size_t base = static_cast<std::size_t>(row) * t.columns;
                    for (int ox = 0; ox < t.span; ++ox) {
                        const VI column =
                            hn::Min(hn::Max(hn::Add(firstX, hn::Set(di, ox)), hn::Zero(di)), hn::Set(di, t.columns - 1));
                        const VF amplitude = hn::GatherIndex(df, t.amplitude.data() + base, column);
                        if (hn::AllFalse(df, hn::Gt(amplitude, zero))) continue;
                        const VF dx = Over(hn::Sub(gx, hn::GatherIndex(df, t.x.data() + base, column)), t.grid);
                        const VF dy =
                            Over(hn::Sub(K(rowG), hn::GatherIndex(df, t.y.data() + base, column)), t.grid);
                        const VF distance2 = Dot(dx, dy, dx, dy);
                        VF star = hn::Mul(Exp(hn::Neg(hn::Mul(distance2, hn::GatherIndex(df, t.inverseRadius2.data() + base, column)))),
                                          amplitude);
                        star = Madd(Exp(hn::Mul(distance2, K(-1.0f / 0.000049f))),
                                    hn::GatherIndex(df, t.haloAmplitude.data() + base, column), star);
                        star = hn::Mul(star, dim);
                        const Rgb tint{hn::GatherIndex(df, t.r.data() + base, column),
                                       hn::GatherIndex(df, t.g.data() + base, column),
                                       hn::GatherIndex(df, t.b.data() + base, column)};
                        colour = Plus(colour, Scale(tint, star));
                        coverage = Madd(hn::Sub(one, coverage), Clamp01(star), coverage);
                    }
                }
            }
        }

        if (f.opaque) {
            const VF radius = Length(Over(p.x, f.aspect), p.y);
            colour = Scale(colour, hn::Sub(one, hn::Mul(K(0.30f), Smoothstep(0.2f, 0.72f, radius))));
        }
        colour = ClampRgb(colour, zero, coverage);
        const std::size_t count = std::min<std::size_t>(lanes, static_cast<std::size_t>(x1 - x));
        StoreRgba(colour.r, colour.g, colour.b, coverage, rgba + 4 * static_cast<std::size_t>(x - x0), count);
    }
}

}  // namespace zorvik::field_lanes::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zorvik {

namespace field_lanes {
HWY_EXPORT(NebulaDriftFormsRow);
}  // namespace field_lanes

void nebulaDriftFormsRow(const NebulaDriftFrame& frame, int y, int x0, int x1, float* rgba) {
    HWY_DYNAMIC_DISPATCH(field_lanes::NebulaDriftFormsRow)(frame, y, x0, x1, rgba);
}

namespace {

constexpr float kGrids[3] = {46.0f, 21.0f, 7.0f};
constexpr float kRadii[3] = {0.0005f, 0.00095f, 0.0016f};
constexpr float kPeaks[3] = {0.12f, 0.40f, 0.90f};
constexpr float kChances[3] = {0.15f, 0.16f, 0.16f};

}  // namespace

void nebulaDriftFrameValues(const FieldUniforms& u, std::span<const FieldVector> p, std::span<FieldVector> out) {
    const float phi = u.phase.x;
    const int count = static_cast<int>(p[0].x);
    const float drift = p[0].w, morph = p[1].x, tilt = p[2].y;
    for (int i = 0; i < count && i < 4; ++i) {
        // Odd layers turn the other way; nearer layers drift farther.
        const float turn = (i & 1) == 0 ? 1.0f : -1.0f;
        const float a = phi * p[3 + i].x * turn + 2.17f * static_cast<float>(i);
        const float depth = static_cast<float>(i + 1) / p[0].x;
        const float radius = drift * (0.25f + 0.75f * depth);
        out[i] = {radius * std::cos(a), radius * std::sin(a), morph * std::cos(a + 1.1f), morph * std::sin(a + 1.1f)};
    }
    out[4] = {std::cos(tilt), std::sin(tilt), 0, 0};
    const FieldRgb highlight = field_frame::working(field_frame::decode({0.84f, 0.9f, 1.0f}), u);
    out[5] = {highlight.r, highlight.g, highlight.b, 0};
}

NebulaDriftFrame::NebulaDriftFrame(const FieldCpuFrame& f, int x0, int y0, int x1, int y1) : grid(field_frame::grid(f)) {
    seed = f.seed;
    const float phi = f.phase;
    aspect = f.aspect;
    opaque = f.opaque;
    const int count = static_cast<int>(f.p(0).x);
    cloudScale = f.p(0).y;
    density = f.p(0).z;
    dust = f.p(1).y;
    exposure = f.p(1).z;
    const float starCount = f.p(1).w, twinkle = f.p(2).x;
    cosTilt = f.frameValue(4).x;
    sinTilt = f.frameValue(4).y;
    ground = field_frame::rgb(f.ground());
    highlight = field_frame::rgb(f.frameValue(5));
    palette = field_frame::paletteTable(f);
    for (int i = 0; i < count && i < 4; ++i) {
        const FieldVector moved = f.frameValue(i);
        layers.push_back({moved.x, moved.y, moved.z, moved.w, seed + 1493u * static_cast<std::uint32_t>(i)});
    }
    const FieldUniforms& u = f.u;

    // The pixel footprint, as the derivatives of the field point give it.
    const float aa = 0.60f * std::max(grid.stepX, grid.stepY);
    const float left = grid.pointX(x0), right = grid.pointX(std::max(x0, x1 - 1));
    const float top = grid.pointY(y0), bottom = grid.pointY(std::max(y0, y1 - 1));
    for (int tier = 0; tier < 3; ++tier) {
        StarTier& t = tiers[tier];
        const std::uint32_t starSeed = seed + 7919u * static_cast<std::uint32_t>(tier);
        t.grid = kGrids[tier];
        const float reach = 4.5f * std::max(std::max(kRadii[tier] * 1.2f, aa), tier == 2 ? 0.007f : 0.0f) * t.grid;
        t.span = reach <= 0.2f ? 1 : (reach <= 0.7f ? 2 : 3);
        t.firstX = static_cast<int>(std::floor(left * t.grid)) - 2;
        t.firstY = static_cast<int>(std::floor(top * t.grid)) - 2;
        t.columns = static_cast<int>(std::floor(right * t.grid)) + 3 - t.firstX;
        t.rows = static_cast<int>(std::floor(bottom * t.grid)) + 3 - t.firstY;
        const std::size_t cells = static_cast<std::size_t>(t.columns) * t.rows;
        for (auto* v : {&t.x, &t.y, &t.inverseRadius2, &t.amplitude, &t.haloAmplitude, &t.r, &t.g, &t.b})
            v->assign(cells, 0.0f);
        for (int row = 0; row < t.rows; ++row)
            for (int column = 0; column < t.columns; ++column) {
                const auto idX = static_cast<std::uint32_t>(t.firstX + column);
                const auto idY = static_cast<std::uint32_t>(t.firstY + row);
                if (!(field_frame::random(idX, idY, starSeed ^ 2879u) < starCount * kChances[tier])) continue;
                const std::size_t i = static_cast<std::size_t>(row) * t.columns + column;
                t.x[i] = static_cast<float>(t.firstX + column) + (0.2f + 0.6f * field_frame::random(idX, idY, starSeed ^ 971u));
                t.y[i] = static_cast<float>(t.firstY + row) + (0.2f + 0.6f * field_frame::random(idX, idY, starSeed ^ 1831u));
                const float m = field_frame::random(idX, idY, starSeed ^ 3571u);
                const float nominal = kRadii[tier] * (0.8f + 0.4f * m);
                const float r = std::max(nominal, aa);
                const float energy = nominal * nominal / (r * r);
                const float offset = field_frame::random(idX, idY, starSeed ^ 6311u) * 6.28318530718f;
                const float harmonic = 20.0f + std::floor(17.0f * field_frame::random(idX, idY, starSeed ^ 6521u));
                const float twinkling = 1.0f - twinkle * (0.5f + 0.5f * std::sin(phi * harmonic + offset));
                t.inverseRadius2[i] = 1.0f / (r * r);
                t.amplitude[i] = kPeaks[tier] * energy * twinkling;
                t.haloAmplitude[i] = tier == 2 ? 0.065f * twinkling : 0.0f;
                const float warmth = field_frame::random(idX, idY, starSeed ^ 7411u);
                const FieldRgb tint = field_frame::working(
                    field_frame::decode({0.70f + (1.0f - 0.70f) * warmth, 0.82f + (0.88f - 0.82f) * warmth,
                                         1.0f + (0.74f - 1.0f) * warmth}),
                    u);
                t.r[i] = tint.r;
                t.g[i] = tint.g;
                t.b[i] = tint.b;
                stars = true;
            }
    }
}

namespace {

void nebulaDriftForms(const FieldCpuFrame& f, const FieldTexels& target) {
    const NebulaDriftFrame frame(f, target.x0, target.y0, target.x1, target.y1);
    for (int y = target.y0; y < target.y1; ++y) nebulaDriftFormsRow(frame, y, target.x0, target.x1, target.at(target.x0, y));
}

}  // namespace

const V2FieldCpuForm nebulaDriftCpuForm{&nebulaDriftForms};

}  // namespace zorvik
#endif
