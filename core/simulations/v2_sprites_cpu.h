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

// Texels 0xAARRGGBB (BGRA bytes in memory), premultiplied; rows `stride` texels apart. A padded
// sprite may be read one row above and below and from one texel before to `slack` texels after
// each row, where its memory is zero: a sprite drawn without turning then skips the per-pixel
// gathers.
struct Sprite {
    static constexpr int slack = 17;
    const std::uint32_t* texels = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;
    bool padded = false;
};

// Storage for a padded sprite: zero around the texels copied in. Moves keep `sprite` pointing
// into `memory`; copies would not, so there are none.
struct PaddedSprite {
    std::vector<std::uint32_t> memory;
    Sprite sprite;

    PaddedSprite() = default;
    PaddedSprite(PaddedSprite&&) = default;
    PaddedSprite& operator=(PaddedSprite&&) = default;
    PaddedSprite(const PaddedSprite&) = delete;
    PaddedSprite& operator=(const PaddedSprite&) = delete;
};
PaddedSprite padded(const std::uint32_t* texels, int width, int height, std::ptrdiff_t stride);

// Where the pixels of the target land in the sprite: the pixel whose centre is (x, y) (a column
// or row + 0.5) samples the sprite at (x · du + y · duy + u0, x · dv + y · dvy + v0) in texel
// units. Points outside the window [uMin, uMax] × [vMin, vMax] are transparent (a fragment that
// discards).
struct Map {
    float u0 = 0, du = 0, duy = 0;
    float v0 = 0, dv = 0, dvy = 0;
    float uMin = -1e9f, uMax = 1e9f;
    float vMin = -1e9f, vMax = 1e9f;
};

// The full-strength weight of stamp.
constexpr int opaque = 256;

// Blends the sprite's samples, scaled by weight / 256 (0 … 256), over the target's pixels of
// columns x0 ..< x1 and rows y0 ..< y1; `pixels` is the target's pixel (0, 0), rows `stride`
// pixels apart.
void stamp(const Sprite& sprite, const Map& map, std::uint32_t* pixels, std::ptrdiff_t stride, int x0, int y0, int x1,
           int y1, int weight);

// RGBA bytes (a GL texture read back) as texels.
std::vector<std::uint32_t> texelsFromRGBA(const std::vector<std::uint8_t>& bytes);

// Sets the pixels of rows y0 ..< y1, columns x0 ..< x1 of a target `stride` pixels wide to 0.
void clear(std::uint32_t* pixels, std::ptrdiff_t stride, int x0, int y0, int x1, int y1);

}  // namespace zorvik::V2CpuSprites
