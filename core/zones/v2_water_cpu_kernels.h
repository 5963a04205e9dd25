#pragma once

// The vector half of the water's CPU pass: per row, the displaced and lit water colour, and the
// finished pixels. Compiled once per SIMD target (v2_water_cpu_kernels.cpp) and dispatched to
// the best one; every target gives the same bytes. The pass (v2_water_cpu_pass.cpp) adds the
// sparse parts — bands, ripples, foam and rings — in scalar code between the two steps.

#include <cstdint>

#include "core/pixels/pixel_image.h"

namespace zorvik::V2WaterKernels {

// The most lanes of any target: rows are padded by this much so that a row's last vector
// reads and writes inside its buffers.
inline constexpr int rowPadding = 16;
// The flow's tile across, in pixels: the flow at a column is the flow at that column modulo it.
inline constexpr int flowPeriod = 512;

// What every pixel of one frame shares.
struct Frame {
    pixels::Bgra8View background;  // the still under the zone, texel (0, 0) at background origin
    pixels::FloatView flow;        // two channels, tiled
    float originX = 0, originY = 0;          // the zone's pixel (0, 0) in absolute backing pixels (c0.xy)
    float backgroundX = 0, backgroundY = 0;  // the background's origin (c0.zw)
    float scrollX = 0, scrollY = 0;          // the flow's scroll this frame, in flow tiles
    float warpX = 0, warpY = 0;              // the warp envelope per axis
    float maximumDisplacement = 0;
    float glintAmount = 0, glintThreshold = 0, glintEnvelope = 0;
    const float* wave = nullptr;  // the glint's wave per zone column (padded by rowPadding)
    float flickerAmount = 0, flickerThreshold = 0, flickerWave = 0;
    float gain = 0;  // the light gain
};

// One row segment: zone row y, columns x0 ... x0 + count − 1. Every buffer holds count +
// rowPadding elements, element 0 at column x0.
struct Row {
    int y = 0, x0 = 0, count = 0;
    const float* mask = nullptr;
    // The flow's row under this zone row, already filtered vertically: flow.width + rowPadding
    // texels of two channels (those beyond flow.width repeat the first ones, for the tiling).
    const float* flow = nullptr;
    const std::uint32_t* base = nullptr;  // the undisplaced background under each pixel
    float* red = nullptr;
    float* green = nullptr;
    float* blue = nullptr;
    // Ring light to add after the mix, or null for a row no ring touches.
    const float* ringRed = nullptr;
    const float* ringGreen = nullptr;
    const float* ringBlue = nullptr;
    std::uint32_t* out = nullptr;  // count pixels, unpadded
};

// A band: an ellipse of semi-axes sx, sy about (cx, cy) whose light falls from its centre to
// its rim, reaching columns whose centres lie within left … right.
struct Band {
    float cx = 0, cy = 0, sx = 0, sy = 0, left = 0, right = 0;
    float weight = 0;  // alpha · envelope² · mask at the centre
    float rgb[3] = {};
};

// Adds the band's light to the colour of row's columns first … last − 1 (absolute row centre ay,
// zone pixel x at absolute x + 0.5 + originX; red, green and blue indexed from row.x0).
void addBand(const Band& band, const Row& row, float originX, float ay, int first, int last);

// The displaced background with glint and flicker, into red, green and blue.
void shade(const Frame& frame, const Row& row);
// The colour (after bands and foam) lit by the gain, mixed over the base by the mask, the ring
// light added, clamped and packed opaque into out.
void finish(const Frame& frame, const Row& row);

// Smoothstep that stays defined when both edges meet: a hard step there.
inline float ramp(float e0, float e1, float x) {
    if (!(e1 > e0)) return x >= e1 ? 1.0f : 0.0f;
    float t = (x - e0) / (e1 - e0);
    t = pixels::clamp01(t);
    return t * t * (3.0f - 2.0f * t);
}

}  // namespace zorvik::V2WaterKernels
