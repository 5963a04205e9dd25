#pragma once

// Premultiplied BGRA8 sprites sampled and stamped on the CPU the way the GL passes' fragments
// sample and blend them: bilinear filtering with texel centres at +0.5 and transparent black
// outside the sprite (GL's clamp-to-border of zero), 8-bit filter weights, and premultiplied
// "over" into 8-bit pixels rounded after each sprite, as the GL blender does. The rain, firefly
// and swimmer CPU passes draw through these.
//
// The kernels are compiled per SIMD target with Highway and give the same bytes on every target
// (integer filtering; float coordinates without fused multiply-adds).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorvik::V2CpuSprites {

// Texels 0xAARRGGBB (BGRA bytes in memory), premultiplied; rows `stride` texels apart.
struct Sprite {
    const std::uint32_t* texels = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;
};

// Where the pixels of one row of the target land in the sprite: the pixel whose centre is at x
// (x = column + 0.5) samples the sprite at (x · du + u0, x · dv + v0) in texel units. Points
// outside the window [uMin, uMax] × [vMin, vMax] are transparent (a fragment that discards).
struct Line {
    float u0 = 0, du = 0;
    float v0 = 0, dv = 0;
    float uMin = -1e9f, uMax = 1e9f;
    float vMin = -1e9f, vMax = 1e9f;
};

// The full-strength weight of stampLine.
constexpr int opaque = 256;

// Blends the sprite's samples along the line, scaled by weight / 256 (0 … 256), over the
// `count` pixels of `row` from column `first` on: row[first + i] is the pixel of column first + i.
void stampLine(const Sprite& sprite, const Line& line, std::uint32_t* row, int first, int count, int weight);

// The sprite sampled at `count` points (u[i], v[i]) in texel units, into out[i].
void samplePoints(const Sprite& sprite, const float* u, const float* v, int count, std::uint32_t* out);

// RGBA bytes (a GL texture read back) as texels.
std::vector<std::uint32_t> texelsFromRGBA(const std::vector<std::uint8_t>& bytes);

// Sets the pixels of rows y0 ..< y1, columns x0 ..< x1 of a target `stride` pixels wide to 0.
void clear(std::uint32_t* pixels, std::ptrdiff_t stride, int x0, int y0, int x1, int y1);

}  // namespace zorvik::V2CpuSprites
