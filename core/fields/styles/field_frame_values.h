#pragma once

// What the CPU forms of the field styles compute once per frame, on the host: the prelude's
// scalar helpers (hash, random, colour decoding and conversion, the OKLab palette) and the grid
// that turns forms pixels into field points. The same values feed the GL passes' per-frame
// blocks, so both backends start every frame from identical numbers.

#include <cstdint>

#include "core/fields/v2_field_common.h"
#include "core/fields/v2_field_cpu.h"

namespace zorvik {

struct FieldRgb {
    float r = 0, g = 0, b = 0;
};

// The palette as the lanes read it: the OKLab stops (V2FieldCommon::paletteLab) by channel.
struct FieldPaletteTable {
    float l[8] = {};
    float a[8] = {};
    float b[8] = {};
    float last = 0;   // palette count − 1
    bool p3 = false;  // output in P3
};

// Forms pixel (x, y) lies at field point ((x + 0.5)·stepX − originX, (y + 0.5)·stepY − originY):
// fieldPoint of the pixel's centre.
struct FieldGrid {
    float stepX = 0;
    float stepY = 0;
    float originX = 0;
    float originY = 0;

    float pointX(int x) const { return (static_cast<float>(x) + 0.5f) * stepX - originX; }
    float pointY(int y) const { return (static_cast<float>(y) + 0.5f) * stepY - originY; }
};

namespace field_frame {

std::uint32_t hash(std::uint32_t x);
float random(std::uint32_t x, std::uint32_t y, std::uint32_t seed);
std::uint32_t seedOf(float bits);  // floatBitsToUint
FieldRgb decode(FieldRgb encoded);
// fieldWorking: the authored colour space converted to the output's.
FieldRgb working(FieldRgb linear, const FieldUniforms& u);
FieldRgb palette(const FieldPaletteTable& table, float t);
FieldPaletteTable paletteTable(const FieldUniforms& u);
// The grid of a forms target of width × height texels over the uniforms' box and domain.
FieldGrid grid(const FieldUniforms& u, int width, int height);
// The same two from a CPU frame: its palette stops and its forms target.
FieldPaletteTable paletteTable(const FieldCpuFrame& frame);
FieldGrid grid(const FieldCpuFrame& frame);
FieldRgb rgb(const FieldVector& v);
// Lane i (0 … 3) of a vector, as GLSL's v[i].
float& lane(FieldVector& v, int i);
float lane(const FieldVector& v, int i);
FieldRgb rgb(const FieldColor& c);

}  // namespace field_frame

}  // namespace zorvik
