#pragma once

// The rows of an image drawn turned or scaled with bilinear filtering over a premultiplied BGRA8
// target: each pixel reads the image at its own centre (texel centres at +0.5, 8-bit sub-texel
// weights, the edge texel repeated beyond the edge, as GL's clamped sampler), takes its
// coverage, and goes OVER what is there. Integer throughout: every SIMD target writes the same
// bytes. pixman reaches such transforms only through its general path, a pixel at a time.

#include <cstddef>
#include <cstdint>

namespace zorvik::CpuImageRows {

struct Image {
    const std::uint32_t* texels = nullptr;  // BGRA8 premultiplied, `stride` texels a row
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;
    bool opaque = false;  // the alpha bytes are not stored: read as 255
};

// One row of target pixels. Positions are 16.16 fixed point, in texels from texel (0, 0)'s
// centre; the first pixel reads at (x, y), each next one dx and dy further.
struct Row {
    std::int32_t x = 0, y = 0;
    std::int32_t dx = 0, dy = 0;
    const std::uint8_t* coverage = nullptr;  // each pixel's coverage, or none: `alpha` for all
    std::uint8_t alpha = 255;
    std::uint32_t* out = nullptr;
    int count = 0;
};

void over(const Image& image, const Row& row);

}  // namespace zorvik::CpuImageRows
