#pragma once

// The field prelude for the CPU backend: what a style's CPU form reads per frame (the uniform
// record, its block with its per-frame values, the palette in OKLab) and the prelude's colour
// functions, computed with the same 32-bit float operations as the shaders. The hashing and
// noise are in base/pixels/field_noise.h.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/geometry.h"
#include "core/fields/v2_field_common.h"
#include "core/fields/v2_field_spec.h"
#include "core/fields/v2_field_style.h"
#include "base/pixels/field_noise.h"

namespace zorvik {

// A linear colour of three 32-bit floats.
struct FieldColor {
    float r = 0, g = 0, b = 0;

    friend FieldColor operator+(FieldColor a, FieldColor b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
    friend FieldColor operator-(FieldColor a, FieldColor b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }
    friend FieldColor operator*(FieldColor a, FieldColor b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
    friend FieldColor operator*(FieldColor a, float s) { return {a.r * s, a.g * s, a.b * s}; }
    friend FieldColor operator*(float s, FieldColor a) { return {s * a.r, s * a.g, s * a.b}; }
    FieldColor& operator+=(FieldColor o) { return *this = *this + o; }
    FieldColor& operator*=(float s) { return *this = *this * s; }
    float maxChannel() const { return std::max(r, std::max(g, b)); }
};

inline float fieldClamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }
inline FieldColor fieldClamp(FieldColor c, float lo, float hi) {
    return {fieldClamp(c.r, lo, hi), fieldClamp(c.g, lo, hi), fieldClamp(c.b, lo, hi)};
}
inline FieldColor fieldMix(FieldColor a, FieldColor b, float t) {
    return {pixels::fieldMix(a.r, b.r, t), pixels::fieldMix(a.g, b.g, t), pixels::fieldMix(a.b, b.b, t)};
}
inline float fieldSmoothstep(float e0, float e1, float x) {
    const float t = fieldClamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}
inline float fieldFract(float v) { return v - std::floor(v); }
// exp(x), 0 where the result would leave the normal range (as the GPU flushes it): the library's
// slow underflow path never runs.
inline float fieldExp(float x) { return x < -87.0f ? 0.0f : std::exp(x); }

// sRGB transfer curve, per channel: encoded to linear and back.
inline float fieldDecode(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }
inline float fieldEncode(float v) {
    v = std::max(v, 0.0f);
    return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}
inline FieldColor fieldDecode(FieldColor c) { return {fieldDecode(c.r), fieldDecode(c.g), fieldDecode(c.b)}; }
inline FieldColor fieldEncode(FieldColor c) { return {fieldEncode(c.r), fieldEncode(c.g), fieldEncode(c.b)}; }
FieldColor fieldP3ToSRGB(FieldColor c);
FieldColor fieldSRGBToP3(FieldColor c);

// The uniform record of a field at a loop phase: what the GPU pass binds and a CPU pass reads.
FieldUniforms fieldUniformsAtPhase(const V2FieldSpec& spec, const Rect& box, const Rect& domain, V2FieldColor color,
                                   V2FieldFinish finish, bool hasMask, float phase);

// One frame of one field as a style's CPU form reads it: made once per frame (or per render
// call: it is cheap), then read by any number of threads.
struct FieldCpuFrame {
    FieldUniforms u;
    // The style's parameters, then from fieldFrameValuesOffset its per-frame values.
    std::array<FieldVector, fieldStyleBlockVectors> block{};
    std::array<FieldColor, 8> paletteLab{};
    // The same stops one channel at a time, for vector code that looks them up by lane.
    std::array<float, 8> paletteL{}, paletteA{}, paletteB{};
    std::uint32_t seed = 0;      // the field's seed (options.x)
    float phase = 0;             // loop phase, radians
    float aspect = 1;            // domain width / domain height
    bool opaque = true;          // composite opaque
    int formsWidth = 1, formsHeight = 1;  // the forms target
    int extraWidth = 0, extraHeight = 0;  // the extra target, 0 without one

    FieldCpuFrame(const FieldUniforms& uniforms, std::span<const FieldVector> parameters, const V2FieldStyle& style,
                  int formsWidth, int formsHeight, int extraWidth = 0, int extraHeight = 0);

    const FieldVector& p(std::size_t i) const { return block[i]; }
    const FieldVector& frameValue(std::size_t i) const { return block[fieldFrameValuesOffset + i]; }

    // `fieldWorking`: an authored linear colour in the output gamut.
    FieldColor working(FieldColor c) const;
    // `fieldWorking(fieldDecode(ground.rgb))`.
    FieldColor ground() const;
    // `fieldPalette(t)`: the palette at t in [0, 1], linear, output gamut, never negative.
    FieldColor palette(float t) const;

    // `fieldPoint` at the centre of texel (i, j) of a target of width × height.
    float pointX(int i, int width) const {
        const float uv = (static_cast<float>(i) + 0.5f) / static_cast<float>(width);
        return (u.box.x + uv * u.box.z - u.domain.x - 0.5f * u.domain.z) / u.domain.w;
    }
    float pointY(int j, int height) const {
        const float uv = (static_cast<float>(j) + 0.5f) / static_cast<float>(height);
        return (u.box.y + uv * u.box.w - u.domain.y - 0.5f * u.domain.w) / u.domain.w;
    }
    // The change of the field point from one texel to the next, along x and along y.
    float pointStepX(int width) const { return u.box.z / static_cast<float>(width) / u.domain.w; }
    float pointStepY(int height) const { return u.box.w / static_cast<float>(height) / u.domain.w; }
};

// A block of RGBA float texels of a target: texel (x0, y0) at `texels`, rows `rowFloats` apart,
// covering [x0, x1) × [y0, y1) of a target of `width` × `height`.
struct FieldTexels {
    float* texels = nullptr;
    std::size_t rowFloats = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int width = 0, height = 0;

    float* at(int x, int y) const {
        return texels + static_cast<std::size_t>(y - y0) * rowFloats + static_cast<std::size_t>(x - x0) * 4;
    }
    // GL's linear filter at normalised (u, v): texel centres at +0.5, clamped to the target's
    // edge; the texels read must lie inside the block.
    std::array<float, 4> sample(float u, float v) const;
};

// The finish's per-pixel terms of one output row, for a style's own finish: `count` pixels from
// output column x0 of row y.
struct FieldFinishRow {
    int y = 0, x0 = 0, count = 0;
    const float* encoded[3] = {};  // fieldEncode(clamp(radiance)) per channel (r, g, b)
    const float* coverage = nullptr;
    const float* grain = nullptr;   // already weighted by the coverage and grain.z
    const float* dither = nullptr;  // already weighted by the coverage
    const std::int32_t* pixelX = nullptr;  // absolute backing pixel of each column
    std::int32_t pixelY = 0;
    std::uint32_t* out = nullptr;   // BGRA8 premultiplied, `count` pixels
};

// The common finish's last step: (clamp(encoded + grain + dither), 1) as BGRA8, or transparent
// where the coverage is 0.
std::uint32_t fieldFinishPixel(float r, float g, float b, float coverage);

// How a style draws on the CPU backend.
struct V2FieldCpuForm {
    // Fills the texels of `forms` (a block of the forms target) as the forms function would.
    void (*forms)(const FieldCpuFrame& frame, const FieldTexels& forms) = nullptr;
    // Fills a block of the extra target from the forms, which cover the block widened by
    // `extraReach` forms texels; null without an extra pass.
    void (*extra)(const FieldCpuFrame& frame, const FieldTexels& forms, const FieldTexels& extra) = nullptr;
    int extraReach = 0;
    // The style's own finish of one row, from the common terms; null: the common finish.
    void (*finish)(const FieldCpuFrame& frame, const FieldFinishRow& row) = nullptr;
};

}  // namespace zorvik
