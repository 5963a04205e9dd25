#include "core/fields/styles/lava_drift_cpu.h"

#include <algorithm>
#include <cmath>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/fields/styles/lava_drift_cpu.cpp"
#include "core/fields/styles/field_simd.h"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "core/fields/styles/field_lanes-inl.h"

HWY_BEFORE_NAMESPACE();
namespace zorvik::field_lanes::HWY_NAMESPACE {
namespace {

struct Density {
    VF value, gradientX, gradientY, strongest, second;
};

HWY_INLINE Density LavaDensity(const LavaDriftFrame& f, VF qx, VF qy) {
    const VF zero = hn::Zero(DF());
    Density d{zero, zero, zero, zero, zero};
    for (const LavaDriftFrame::Blob& b : f.blobs) {
        const VF c = K(b.cosTilt), s = K(b.sinTilt);
        const VF ax = K(1.0f / b.axisX), ay = K(1.0f / b.axisY);  // reciprocal axes
        const VF deltaX = hn::Sub(qx, K(b.centreX)), deltaY = hn::Sub(qy, K(b.centreY));
        const VF dx = hn::Mul(hn::Add(hn::Mul(c, deltaX), hn::Mul(s, deltaY)), ax);
        const VF dy = hn::Mul(hn::Sub(hn::Mul(c, deltaY), hn::Mul(s, deltaX)), ay);
        const VF blob = Exp(hn::Mul(K(-1.45f), Dot(dx, dy, dx, dy)));
        const VF k = hn::Mul(K(-2.9f), blob);
        const VF gx = hn::Mul(hn::Mul(k, dx), ax), gy = hn::Mul(hn::Mul(k, dy), ay);
        d.value = hn::Add(d.value, blob);
        d.gradientX = hn::Add(d.gradientX, hn::Sub(hn::Mul(c, gx), hn::Mul(s, gy)));
        d.gradientY = hn::Add(d.gradientY, hn::Add(hn::Mul(s, gx), hn::Mul(c, gy)));
        d.second = hn::Max(d.second, hn::Min(d.strongest, blob));
        d.strongest = hn::Max(d.strongest, blob);
    }
    return d;
}

struct Surface {
    Density density;
    VF gradientX, gradientY, distance;
};

// The warp's sine and cosine: of 5y + φ, the same along a row, and of 4x − 2φ, the same down a
// column, so each is taken once per row or column of a call.
struct Warp {
    VF sinY, cosY;
};

HWY_INLINE Warp RowWarp(const LavaDriftFrame& f, const FieldGrid& grid, int y) {
    Warp w;
    SinCos(Madd(K(5.0f), K(grid.pointY(y)), K(f.phase)), w.sinY, w.cosY);
    return w;
}

// The columns' sines and cosines of 4x − 2φ for columns x0 … x0 + count (whole vectors).
struct ColumnWarp {
    std::vector<float> sines, cosines;
    int x0 = 0;

    void fill(const LavaDriftFrame& f, const FieldGrid& grid, int first, int count) {
        const std::size_t lanes = hn::Lanes(DF());
        const std::size_t padded = (static_cast<std::size_t>(count) + lanes - 1) / lanes * lanes;
        sines.resize(padded);
        cosines.resize(padded);
        x0 = first;
        for (std::size_t i = 0; i < padded; i += lanes) {
            VF sx, cx;
            SinCos(hn::Sub(hn::Mul(K(4.0f), PointsAt(grid, first + static_cast<int>(i), 0).x), K(2.0f * f.phase)), sx, cx);
            hn::StoreU(sx, DF(), sines.data() + i);
            hn::StoreU(cx, DF(), cosines.data() + i);
        }
    }
};

// The skin through the gentle warp, as lavaSurface, at lanes from column x of a row.
HWY_INLINE Surface LavaSurface(const LavaDriftFrame& f, VF px, VF py, const Warp& row, const ColumnWarp& columns,
                               int x) {
    const VF sy = row.sinY, cy = row.cosY;
    const VF sx = hn::LoadU(DF(), columns.sines.data() + (x - columns.x0));
    const VF cx = hn::LoadU(DF(), columns.cosines.data() + (x - columns.x0));
    Surface s;
    s.density = LavaDensity(f, Madd(K(0.012f), sy, px), Madd(K(0.009f), sx, py));
    s.gradientX = Madd(hn::Mul(K(0.036f), cx), s.density.gradientY, s.density.gradientX);
    s.gradientY = Madd(hn::Mul(K(0.060f), cy), s.density.gradientX, s.density.gradientY);
    s.distance = hn::Div(hn::Sub(K(0.48f), s.density.value),
                         hn::Max(Length(s.gradientX, s.gradientY), K(2.0f)));
    return s;
}

}  // namespace

HWY_INLINE void LavaDriftFormsRow(const LavaDriftFrame& f, const FieldGrid& grid, int y, int x0, int x1, float* rgba,
                                  const ColumnWarp& columns) {
    const DF df;
    const std::size_t lanes = hn::Lanes(df);
    const VF zero = hn::Zero(df), one = K(1.0f);
    const float edge = f.softness / 1.2167996f;
    // normalize((-0.28, -0.66, 0.69)) and the half vector of normalize((-0.55, -0.60, 0.58)) and +z.
    const float keyLength = std::sqrt(0.28f * 0.28f + 0.66f * 0.66f + 0.69f * 0.69f);
    const float keyX = -0.28f / keyLength, keyY = -0.66f / keyLength, keyZ = 0.69f / keyLength;
    const float lightLength = std::sqrt(0.55f * 0.55f + 0.60f * 0.60f + 0.58f * 0.58f);
    const float hx = -0.55f / lightLength, hy = -0.60f / lightLength, hz = 0.58f / lightLength + 1.0f;
    const float halfLength = std::sqrt(hx * hx + hy * hy + hz * hz);
    const float halfX = hx / halfLength, halfY = hy / halfLength, halfZ = hz / halfLength;
    const Rgb highlight = Splat(f.highlight), hot = Splat(f.hot);
    const Warp row = RowWarp(f, grid, y);
    for (int x = x0; x < x1; x += static_cast<int>(lanes)) {
        const RowPoints p = PointsAt(grid, x, y);
        const Surface surface = LavaSurface(f, p.x, p.y, row, columns, x);
        const Density& density = surface.density;
        const VF distance = surface.distance;
        const VF coverage = hn::Sub(one, Smoothstep(-edge, edge, distance));

        const VF level = hn::Max(density.value, K(0.48f));
        const VF z = hn::Sqrt(hn::Max(Over(Log(Over(level, 0.48f)), 1.45f), K(0.0004f)));
        const VF scale = hn::Div(K(-f.radius), hn::Mul(K(2.9f), level));
        const VF nx0 = hn::Mul(surface.gradientX, scale), ny0 = hn::Mul(surface.gradientY, scale);
        const VF norm = hn::Sqrt(Madd(nx0, nx0, Madd(ny0, ny0, hn::Mul(z, z))));
        const VF inverseNorm = hn::Div(K(1.0f), norm);
        const VF nx = hn::Mul(nx0, inverseNorm), ny = hn::Mul(ny0, inverseNorm), nz = hn::Mul(z, inverseNorm);
        const VF diffuse = Clamp01(Madd(nx, K(keyX), Madd(ny, K(keyY), hn::Mul(nz, K(keyZ)))));
        const VF core = Smoothstep(0.48f, 1.32f, density.value);
        const VF inside = hn::Neg(distance);
        const VF interior = Smoothstep(0.0f, 0.025f, inside);
        const Rgb hue = Palette(f.palette, Madd(K(0.40f), core, Madd(K(0.22f), interior, K(0.30f))));
        const VF lit = hn::Mul(Madd(K(0.56f), core, Madd(K(0.40f), diffuse, K(0.38f))), K(f.heat));
        Rgb radiance = Plus(Scale(hue, lit), Scale(hot, hn::Mul(hn::Mul(hn::Mul(K(0.30f), core), core), K(f.heat))));

        VF s = hn::Max(Madd(nx, K(halfX), Madd(ny, K(halfY), hn::Mul(nz, K(halfZ)))), zero);
        s = hn::Mul(s, s);
        s = hn::Mul(s, s);
        const VF specular = hn::Mul(s, s);
        const VF fr = Clamp01(hn::Sub(one, nz));
        const VF fresnel = hn::Mul(hn::Mul(fr, fr), fr);
        const VF shine = hn::Mul(hn::Mul(K(f.sheen), Madd(K(0.75f), specular, hn::Mul(hn::Mul(K(0.065f), fresnel), diffuse))),
                                 interior);
        radiance = Plus(radiance, Scale(MixRgb(highlight, hue, K(0.16f)), shine));

        const VF e = Over(hn::Add(distance, K(0.025f)), 0.022f);
        const VF rim = hn::Mul(hn::Mul(Exp(hn::Neg(hn::Mul(e, e))), Smoothstep(0.0f, 0.012f, inside)),
                               Madd(K(0.85f), hn::Max(hn::Neg(ny), zero), K(0.15f)));
        radiance = Plus(radiance, Scale(MixRgb(hue, highlight, K(0.35f)), hn::Mul(rim, K(0.28f))));

        const VF neck = hn::Mul(Smoothstep(0.08f, 0.27f, density.second),
                                hn::Sub(one, Smoothstep(0.8f, 1.4f, density.value)));
        radiance = Scale(radiance, hn::Sub(one, hn::Mul(hn::Mul(K(f.depth), neck), K(0.36f))));
        const Rgb material{hn::Sub(one, Exp(hn::Neg(radiance.r))), hn::Sub(one, Exp(hn::Neg(radiance.g))),
                           hn::Sub(one, Exp(hn::Neg(radiance.b)))};

        Rgb colour = f.opaque ? Splat(f.ground) : Rgb{zero, zero, zero};
        VF alpha = f.opaque ? one : zero;
        const VF cx = Over(p.x, f.aspect);
        const VF radius2 = Dot(cx, p.y, cx, p.y);
        const VF contactGlow = hn::Mul(Smoothstep(0.035f, 0.22f, density.second),
                                       hn::Sub(one, Smoothstep(0.36f, 0.65f, density.value)));
        const VF haze = hn::Mul(K(0.025f), Exp(hn::Mul(K(-2.2f), radius2)));
        const VF halo = hn::Mul(Madd(K(0.075f), Smoothstep(0.015f, 0.48f, density.value), hn::Mul(K(0.20f), contactGlow)),
                                hn::Sub(one, coverage));
        const VF atmosphere = Clamp01(hn::Add(haze, halo));
        colour = MixRgb(colour, Splat(f.atmosphere), atmosphere);
        alpha = Madd(atmosphere, hn::Sub(one, alpha), alpha);
        colour = MixRgb(colour, material, coverage);
        alpha = Madd(coverage, hn::Sub(one, alpha), alpha);
        colour = Scale(colour, hn::Sub(one, hn::Mul(K(0.36f), Smoothstep(0.18f, 0.73f, hn::Sqrt(radius2)))));
        colour = ClampRgb(colour, zero, alpha);
        const std::size_t count = std::min<std::size_t>(lanes, static_cast<std::size_t>(x1 - x));
        StoreRgba(colour.r, colour.g, colour.b, alpha, rgba + 4 * static_cast<std::size_t>(x - x0), count);
    }
}

void LavaDriftFormsRows(const LavaDriftFrame& f, const FieldGrid& grid, const FieldTexels& target) {
    ColumnWarp columns;
    columns.fill(f, grid, target.x0, target.x1 - target.x0);
    for (int y = target.y0; y < target.y1; ++y)
        LavaDriftFormsRow(f, grid, y, target.x0, target.x1, target.at(target.x0, y), columns);
}

// The common finish, except that away from the skin (beyond its soft edge and two forms texels)
// the grain turns into independent grain per channel.
void LavaDriftFinishRow(const LavaDriftFrame& f, const FieldCpuFrame& frame, const FieldFinishRow& row) {
    const DF df;
    const DU du;
    const DI di;
    const std::size_t lanes = hn::Lanes(df);
    const FieldUniforms& u = frame.u;
    const VF zero = hn::Zero(df), one = K(1.0f);
    // Without grain both grains are zero and the skin plays no part.
    const bool grained = u.grain.x != 0.0f && u.grain.z != 0.0f;
    const FieldGrid grid = field_frame::grid(u, std::max(1, static_cast<int>(u.box.z)), std::max(1, static_cast<int>(u.box.w)));
    const float safeEdge = f.softness / 1.2167996f + 2.0f / static_cast<float>(frame.formsHeight);
    const std::uint32_t s = field_frame::seedOf(u.grain.y);
    const auto pixelY = static_cast<std::uint32_t>(row.pixelY);
    const std::uint32_t rowA = field_frame::hash(pixelY + (s ^ 0x2b7e1516u));
    const std::uint32_t rowB = field_frame::hash(pixelY + (s ^ 0x9e3779b9u));
    const std::uint32_t rowC = field_frame::hash(pixelY + (s ^ 0x85ebca6bu));
    const auto channelRandom = [&](VU x, std::uint32_t rowHash) {
        return UnitOf(Hash(hn::Xor(x, hn::Set(du, rowHash))));
    };
    const auto byte = [&](VF v) {
        return hn::BitCast(du, hn::ConvertTo(di, Madd(Clamp01(v), K(255.0f), K(0.5f))));
    };
    HWY_ALIGN std::uint32_t pixels[hn::MaxLanes(DF())];
    // The finish comes row by row: the columns' warp is kept per thread for the frame's rows.
    thread_local ColumnWarp columns;
    thread_local FieldGrid columnsGrid;
    thread_local float columnsPhase = 0;
    thread_local int columnsCount = -1;
    Warp warp{};
    if (grained) {
        if (columnsCount != row.count || columns.x0 != row.x0 || columnsPhase != f.phase ||
            columnsGrid.stepX != grid.stepX || columnsGrid.originX != grid.originX) {
            columns.fill(f, grid, row.x0, row.count);
            columnsGrid = grid;
            columnsPhase = f.phase;
            columnsCount = row.count;
        }
        warp = RowWarp(f, grid, row.y);
    }
    for (int i = 0; i < row.count; i += static_cast<int>(lanes)) {
        const std::size_t count = std::min<std::size_t>(lanes, static_cast<std::size_t>(row.count - i));
        const VF coverage = hn::LoadU(df, row.coverage + i);
        const VF dither = hn::LoadU(df, row.dither + i);
        const VF common = hn::LoadU(df, row.grain + i);
        VF gr = common, gg = common, gb = common;
        if (grained) {
            const RowPoints p = PointsAt(grid, row.x0 + i, row.y);
            const VF distance = LavaSurface(f, p.x, p.y, warp, columns, row.x0 + i).distance;
            const VF background = Smoothstep(safeEdge, safeEdge + 0.015f, distance);
            if (!hn::AllFalse(df, hn::Gt(background, zero))) {
                const VU px = hn::BitCast(du, hn::LoadU(di, row.pixelX + i));
                const VF k = hn::Mul(K(u.grain.z), coverage);
                const auto own = [&](std::uint32_t rowHash) {
                    return hn::Mul(hn::Mul(hn::Sub(hn::Mul(channelRandom(px, rowHash), K(2.0f)), one), K(u.grain.x)), k);
                };
                const auto positive = hn::Gt(background, zero);
                gr = hn::IfThenElse(positive, Mix(common, own(rowA), background), common);
                gg = hn::IfThenElse(positive, Mix(common, own(rowB), background), common);
                gb = hn::IfThenElse(positive, Mix(common, own(rowC), background), common);
            }
        }
        const VF r = hn::Add(hn::Add(hn::LoadU(df, row.encoded[0] + i), gr), dither);
        const VF g = hn::Add(hn::Add(hn::LoadU(df, row.encoded[1] + i), gg), dither);
        const VF b = hn::Add(hn::Add(hn::LoadU(df, row.encoded[2] + i), gb), dither);
        const VU pixel = hn::Or(hn::Or(byte(b), hn::ShiftLeft<8>(byte(g))),
                                hn::Or(hn::ShiftLeft<16>(byte(r)), hn::Set(du, 0xFF000000u)));
        hn::Store(hn::IfThenElseZero(hn::RebindMask(du, hn::Gt(coverage, zero)), pixel), du, pixels);
        std::copy(pixels, pixels + count, row.out + i);
    }
}

}  // namespace zorvik::field_lanes::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zorvik {

namespace field_lanes {
HWY_EXPORT(LavaDriftFormsRows);
HWY_EXPORT(LavaDriftFinishRow);
}  // namespace field_lanes

void lavaDriftFinishRow(const LavaDriftFrame& frame, const FieldCpuFrame& f, const FieldFinishRow& row) {
    HWY_DYNAMIC_DISPATCH(field_lanes::LavaDriftFinishRow)(frame, f, row);
}

void lavaDriftFormsRows(const LavaDriftFrame& frame, const FieldGrid& grid, const FieldTexels& target) {
    HWY_DYNAMIC_DISPATCH(field_lanes::LavaDriftFormsRows)(frame, grid, target);
}

namespace {

constexpr float kAnchors[6][2] = {{0.16f, 0.30f}, {0.39f, 0.73f}, {0.49f, 0.22f},
                                  {0.77f, 0.57f}, {0.96f, 0.96f}, {0.87f, -0.08f}};
constexpr float kSizes[6] = {1.05f, 0.92f, 0.95f, 1.12f, 0.85f, 0.8f};

}  // namespace

void lavaDriftFrameValues(const FieldUniforms& u, std::span<const FieldVector> p, std::span<FieldVector> out) {
    const auto seed = field_frame::seedOf(u.options.x);
    const float phase = u.phase.x, aspect = u.phase.y;
    const int count = static_cast<int>(p[0].x);
    const float radius = p[0].y, rise = p[0].z, drift = p[0].w, stretch = p[1].x;
    for (int i = 0; i < count && i < 6; ++i) {
        const float r = field_frame::random(static_cast<std::uint32_t>(i), 90u, seed);
        const float psi = 0.55f + 2.09f * static_cast<float>(i) + 0.42f * r;
        const float a = phase * p[3 + i].x + psi;
        // At phase 0, a equals psi and the blob sits exactly on its anchor.
        const float size = radius * kSizes[i] * (0.97f + 0.06f * r);
        const float st = 1.0f + stretch * std::sin(a + 0.9f);
        const float theta = 0.18f * std::sin(a + 1.5f);
        out[2 * i] = {(kAnchors[i][0] - 0.5f) * aspect + drift * (std::cos(a) - std::cos(psi)),
                      (kAnchors[i][1] - 0.5f) + rise * (std::sin(a) - std::sin(psi)), size * (0.94f / std::sqrt(st)),
                      size * st};
        out[2 * i + 1] = {std::cos(theta), std::sin(theta), 0, 0};
    }
    const FieldPaletteTable palette = field_frame::paletteTable(u);
    const FieldRgb hot = field_frame::palette(palette, 1.0f), haze = field_frame::palette(palette, 0.48f);
    const FieldRgb highlight = field_frame::working(field_frame::decode({p[2].x, p[2].y, p[2].z}), u);
    out[12] = {hot.r, hot.g, hot.b, 0};
    out[13] = {haze.r, haze.g, haze.b, 0};
    out[14] = {highlight.r, highlight.g, highlight.b, 0};
}

LavaDriftFrame::LavaDriftFrame(const FieldCpuFrame& f) {
    phase = f.phase;
    aspect = f.aspect;
    opaque = f.opaque;
    const int count = static_cast<int>(f.p(0).x);
    radius = f.p(0).y;
    softness = f.p(1).y;
    heat = f.p(1).z;
    depth = f.p(1).w;
    sheen = f.p(2).w;
    ground = field_frame::rgb(f.ground());
    hot = field_frame::rgb(f.frameValue(12));
    const FieldRgb haze = field_frame::rgb(f.frameValue(13));
    atmosphere = {haze.r * 0.18f, haze.g * 0.18f, haze.b * 0.18f};
    highlight = field_frame::rgb(f.frameValue(14));
    palette = field_frame::paletteTable(f);
    for (int i = 0; i < count && i < 6; ++i) {
        const FieldVector placed = f.frameValue(2 * i), turn = f.frameValue(2 * i + 1);
        blobs.push_back({placed.x, placed.y, placed.z, placed.w, turn.x, turn.y});
    }
}

namespace {

void lavaDriftForms(const FieldCpuFrame& f, const FieldTexels& target) {
    lavaDriftFormsRows(LavaDriftFrame(f), field_frame::grid(f), target);
}

void lavaDriftFinish(const FieldCpuFrame& f, const FieldFinishRow& row) {
    const LavaDriftFrame frame(f);
    lavaDriftFinishRow(frame, f, row);
}

}  // namespace

const V2FieldCpuForm lavaDriftCpuForm{&lavaDriftForms, nullptr, 0, &lavaDriftFinish};

}  // namespace zorvik
#endif
