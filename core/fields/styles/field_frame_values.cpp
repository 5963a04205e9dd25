#include "core/fields/styles/field_frame_values.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace zorvik::field_frame {

std::uint32_t hash(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    return x ^ (x >> 16);
}

float random(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    return static_cast<float>(hash(x ^ hash(y + seed)) >> 8) / 16777216.0f;
}

std::uint32_t seedOf(float bits) { return std::bit_cast<std::uint32_t>(bits); }

namespace {

float decodeChannel(float v) {
    return v <= 0.04045f ? v / 12.92f : static_cast<float>(std::pow((v + 0.055) / 1.055, 2.4));
}

}  // namespace

FieldRgb decode(FieldRgb c) { return {decodeChannel(c.r), decodeChannel(c.g), decodeChannel(c.b)}; }

FieldRgb working(FieldRgb c, const FieldUniforms& u) {
    if (u.options.y == u.options.z) return c;
    if (u.options.z > 0.5f)
        return {0.822592f * c.r + 0.177534f * c.g, 0.033200f * c.r + 0.966784f * c.g,
                0.017085f * c.r + 0.072396f * c.g + 0.910302f * c.b};
    return {1.224745f * c.r - 0.224904f * c.g, -0.042058f * c.r + 1.042081f * c.g,
            -0.019642f * c.r - 0.078655f * c.g + 1.098537f * c.b};
}

FieldPaletteTable paletteTable(const FieldUniforms& u) {
    const auto lab = V2FieldCommon::paletteLab(u);
    FieldPaletteTable table;
    for (std::size_t i = 0; i < lab.size(); ++i) {
        table.l[i] = lab[i].x;
        table.a[i] = lab[i].y;
        table.b[i] = lab[i].z;
    }
    table.last = u.ground.w - 1.0f;
    table.p3 = u.options.z > 0.5f;
    return table;
}

FieldPaletteTable paletteTable(const FieldCpuFrame& frame) {
    FieldPaletteTable table;
    for (std::size_t i = 0; i < frame.paletteLab.size(); ++i) {
        table.l[i] = frame.paletteLab[i].r;
        table.a[i] = frame.paletteLab[i].g;
        table.b[i] = frame.paletteLab[i].b;
    }
    table.last = frame.u.ground.w - 1.0f;
    table.p3 = frame.u.options.z > 0.5f;
    return table;
}

FieldGrid grid(const FieldCpuFrame& frame) { return grid(frame.u, frame.formsWidth, frame.formsHeight); }

FieldRgb rgb(const FieldVector& v) { return {v.x, v.y, v.z}; }
FieldRgb rgb(const FieldColor& c) { return {c.r, c.g, c.b}; }

float& lane(FieldVector& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : i == 2 ? v.z : v.w; }
float lane(const FieldVector& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : i == 2 ? v.z : v.w; }

FieldRgb palette(const FieldPaletteTable& p, float t) {
    const float x = std::clamp(t, 0.0f, 1.0f) * p.last;
    const float a = std::floor(x);
    const float b = std::min(a + 1.0f, p.last);
    const float f = x - a;
    const auto ia = static_cast<int>(a), ib = static_cast<int>(b);
    const auto mix = [f](float u, float v) { return u * (1.0f - f) + v * f; };
    const float l = mix(p.l[ia], p.l[ib]), m = mix(p.a[ia], p.a[ib]), s = mix(p.b[ia], p.b[ib]);
    const float r0 = l + 0.3963377774f * m + 0.2158037573f * s;
    const float r1 = l - 0.1055613458f * m - 0.0638541728f * s;
    const float r2 = l - 0.0894841775f * m - 1.2914855480f * s;
    const float x0 = r0 * r0 * r0, x1 = r1 * r1 * r1, x2 = r2 * r2 * r2;
    FieldRgb c{4.0767416621f * x0 - 3.3077115913f * x1 + 0.2309699292f * x2,
               -1.2684380046f * x0 + 2.6097574011f * x1 - 0.3413193965f * x2,
               -0.0041960863f * x0 - 0.7034186147f * x1 + 1.7076147010f * x2};
    if (p.p3)
        c = {0.822592f * c.r + 0.177534f * c.g, 0.033200f * c.r + 0.966784f * c.g,
             0.017085f * c.r + 0.072396f * c.g + 0.910302f * c.b};
    return {std::max(c.r, 0.0f), std::max(c.g, 0.0f), std::max(c.b, 0.0f)};
}

FieldGrid grid(const FieldUniforms& u, int width, int height) {
    // fieldPoint((x + 0.5) / width) = (box.x + (x + 0.5)·box.w / width − domain.x − domain.w / 2) / domain.h
    const double domainHeight = u.domain.w;
    const double stepX = static_cast<double>(u.box.z) / width / domainHeight;
    const double stepY = static_cast<double>(u.box.w) / height / domainHeight;
    FieldGrid g;
    g.stepX = static_cast<float>(stepX);
    g.stepY = static_cast<float>(stepY);
    g.originX = static_cast<float>(-(static_cast<double>(u.box.x) - u.domain.x - 0.5 * u.domain.z) / domainHeight);
    g.originY = static_cast<float>(-(static_cast<double>(u.box.y) - u.domain.y - 0.5 * u.domain.w) / domainHeight);
    return g;
}

}  // namespace zorvik::field_frame
