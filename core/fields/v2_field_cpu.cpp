#include "core/fields/v2_field_cpu.h"

#include <bit>

#include "base/pixels/pixel_image.h"

namespace zorvik {

FieldColor fieldP3ToSRGB(FieldColor c) {
    return {1.224745f * c.r - 0.224904f * c.g, -0.042058f * c.r + 1.042081f * c.g,
            -0.019642f * c.r - 0.078655f * c.g + 1.098537f * c.b};
}

FieldColor fieldSRGBToP3(FieldColor c) {
    return {0.822592f * c.r + 0.177534f * c.g, 0.033200f * c.r + 0.966784f * c.g,
            0.017085f * c.r + 0.072396f * c.g + 0.910302f * c.b};
}

FieldUniforms fieldUniformsAtPhase(const V2FieldSpec& spec, const Rect& box, const Rect& domain, V2FieldColor color,
                                   V2FieldFinish finish, bool hasMask, float phase) {
    FieldUniforms u;
    u.box = FieldVector::of(box.x, box.y, box.width, box.height);
    u.domain = FieldVector::of(domain.x, domain.y, domain.width, domain.height);
    u.phase = {phase, static_cast<float>(domain.width / domain.height), compositeNumber(spec.composite),
               hasMask ? 1.0f : 0.0f};
    const double gain = spec.style && spec.style->extraPass ? spec.style->extraPass->gain : 0;
    u.grain = {static_cast<float>(spec.grain), FieldUniforms::seedBits(spec.grainSeed),
               finish == V2FieldFinish::native ? 1.0f : 0.0f, static_cast<float>(gain)};
    u.ground = spec.ground;
    u.ground.w = static_cast<float>(spec.palette.size());
    u.options = {FieldUniforms::seedBits(spec.seed), spec.color == V2FieldColor::p3 ? 1.0f : 0.0f,
                 color == V2FieldColor::p3 ? 1.0f : 0.0f, 0};
    for (std::size_t i = 0; i < spec.palette.size() && i < u.palette.size(); ++i) {
        u.palette[i] = spec.palette[i];
        u.palette[i].w = 0;
    }
    return u;
}

FieldCpuFrame::FieldCpuFrame(const FieldUniforms& uniforms, std::span<const FieldVector> parameters,
                             const V2FieldStyle& style, int formsWidth, int formsHeight, int extraWidth,
                             int extraHeight)
    : u(uniforms),
      seed(std::bit_cast<std::uint32_t>(uniforms.options.x)),
      phase(uniforms.phase.x),
      aspect(uniforms.phase.y),
      opaque(uniforms.phase.z < 0.5f),
      formsWidth(formsWidth),
      formsHeight(formsHeight),
      extraWidth(extraWidth),
      extraHeight(extraHeight) {
    std::copy_n(parameters.begin(), std::min(parameters.size(), fieldFrameValuesOffset), block.begin());
    if (style.frameValues)
        style.frameValues(u, parameters,
                          std::span(block).subspan(fieldFrameValuesOffset, fieldFrameValuesCount));
    // The shaders read the same OKLab stops, narrowed to 32-bit floats by the pass.
    const auto lab = V2FieldCommon::paletteLab(u);
    for (std::size_t i = 0; i < lab.size(); ++i) paletteLab[i] = {lab[i].x, lab[i].y, lab[i].z};
    for (std::size_t i = 0; i < paletteLab.size(); ++i) {
        paletteL[i] = paletteLab[i].r;
        paletteA[i] = paletteLab[i].g;
        paletteB[i] = paletteLab[i].b;
    }
}

FieldColor FieldCpuFrame::working(FieldColor c) const {
    if (u.options.y == u.options.z) return c;
    return u.options.z > 0.5f ? fieldSRGBToP3(c) : fieldP3ToSRGB(c);
}

FieldColor FieldCpuFrame::ground() const { return working(fieldDecode(FieldColor{u.ground.x, u.ground.y, u.ground.z})); }

FieldColor FieldCpuFrame::palette(float t) const {
    const float n = u.ground.w;
    const float x = fieldClamp(t, 0.0f, 1.0f) * (n - 1.0f);
    const float a = std::floor(x);
    const float b = std::min(a + 1.0f, n - 1.0f);
    const FieldColor lab = fieldMix(paletteLab[static_cast<std::size_t>(a)], paletteLab[static_cast<std::size_t>(b)],
                                    x - a);
    const float l = lab.r + 0.3963377774f * lab.g + 0.2158037573f * lab.b;
    const float m = lab.r - 0.1055613458f * lab.g - 0.0638541728f * lab.b;
    const float s = lab.r - 0.0894841775f * lab.g - 1.2914855480f * lab.b;
    const float l3 = l * l * l, m3 = m * m * m, s3 = s * s * s;
    FieldColor result{4.0767416621f * l3 - 3.3077115913f * m3 + 0.2309699292f * s3,
                      -1.2684380046f * l3 + 2.6097574011f * m3 - 0.3413193965f * s3,
                      -0.0041960863f * l3 - 0.7034186147f * m3 + 1.7076147010f * s3};
    if (u.options.z > 0.5f) result = fieldSRGBToP3(result);
    return {std::max(result.r, 0.0f), std::max(result.g, 0.0f), std::max(result.b, 0.0f)};
}

std::array<float, 4> FieldTexels::sample(float u, float v) const {
    const float tx = u * static_cast<float>(width) - 0.5f, ty = v * static_cast<float>(height) - 0.5f;
    const float fx = std::floor(tx), fy = std::floor(ty);
    const float wx = tx - fx, wy = ty - fy;
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    const int xa = std::clamp(ix, 0, width - 1), xb = std::clamp(ix + 1, 0, width - 1);
    const int ya = std::clamp(iy, 0, height - 1), yb = std::clamp(iy + 1, 0, height - 1);
    std::array<float, 4> result{};
    for (int c = 0; c < 4; ++c) {
        const float top = at(xa, ya)[c] + wx * (at(xb, ya)[c] - at(xa, ya)[c]);
        const float bottom = at(xa, yb)[c] + wx * (at(xb, yb)[c] - at(xa, yb)[c]);
        result[static_cast<std::size_t>(c)] = top + wy * (bottom - top);
    }
    return result;
}

std::uint32_t fieldFinishPixel(float r, float g, float b, float coverage) {
    if (!(coverage > 0.0f)) return 0;
    return pixels::packBgra8({r, g, b, 1.0f});
}

}  // namespace zorvik
