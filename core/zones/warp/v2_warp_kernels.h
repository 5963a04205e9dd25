#pragma once

// The SIMD row kernels of the sway, drift and breath CPU passes. Each pixel of a row segment is
// the zone's background sampled at the pixel's own centre displaced by a warp, bilinearly with
// GL's conventions (texel centres at +0.5, 8-bit sub-texel weights, clamped to the edge), and
// written opaque. Results are the same bytes on every SIMD target: integer sampling, and float
// arithmetic without fused multiply-adds.

#include <cstddef>
#include <cstdint>

namespace zorvik::V2WarpKernels {

// One row segment of a frame.
struct Row {
    const std::uint32_t* background = nullptr;  // BGRA8 premultiplied texels
    int backgroundWidth = 0;
    int backgroundHeight = 0;
    std::ptrdiff_t backgroundStride = 0;  // texels from one row's start to the next's
    int sampleX = 0;  // background texel whose centre lies under the first pixel's centre
    int sampleY = 0;
    const std::uint16_t* mask = nullptr;  // the zone mask at each pixel of the segment, 0…1 as 0…65535
    std::uint32_t* out = nullptr;
    int count = 0;
    float qx = 0;  // the centre of pixel `start` pixels before the first, minus the pivot, backing pixels
    float qy = 0;
    // Where the segment starts in the run of pixels qx is given for: a segment cut from a longer
    // row keeps that row's qx, so its pixels get the very same displacement.
    int start = 0;
};

// Displacement ((u + ux·qx)·mask, (v + vx·qx)·mask): drift and breath (ux = vx = 0) and a sway
// turned rigidly about its pivot (the row's qy already folded into u and v).
struct Linear {
    float u = 0, ux = 0, v = 0, vx = 0;
};

// Displacement of a sway whose turn per pixel comes from a table: turn = scale·Σ weights·nodes
// (Q15 nodes), the displacement q rotated by the turn minus q.
struct Turned {
    const std::int16_t* nodes[4] = {};
    float weights[4] = {};
    float scale = 0;
};

void linearRow(const Row& row, const Linear& warp);

// `count` texels as they are, opaque: the background where nothing moves.
void opaqueRow(const std::uint32_t* texels, std::uint32_t* out, int count);

// `count` mask values as Row::mask takes them: lround(min(value, 1) · 65535) above 0, else 0
// (NaN too). Made a row at a time from the zone's mask, which then is the only plane of it.
void fixedMaskRow(const float* mask, std::uint16_t* out, int count);
void turnedRow(const Row& row, const Turned& warp);

}  // namespace zorvik::V2WarpKernels
