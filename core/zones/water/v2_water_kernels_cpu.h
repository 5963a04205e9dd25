#pragma once

// The vector half of the water's CPU pass: per row, the displaced and lit water colour, and the
// finished pixels. Compiled once per SIMD target (v2_water_kernels_cpu.cpp) and dispatched to
// the best one; every target gives the same bytes. The pass (v2_water_pass_cpu.cpp) adds the
// sparse parts — bands, ripples, foam and rings — in scalar code between the two steps.
//
// The colour between the steps is fixed point, signed 16 bits a channel in 64ths of a code
// (colourOne is 1.0): sixteen pixels a vector where floats fit eight, exact on every target.
// It holds up to twice the full colour (a glint over white), saturating beyond; the finish
// clamps to the full colour anyway. Gains and the mask's coverage are Q15 fractions.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/pixels/pixel_image.h"

namespace zorvik::V2WaterKernels {

// The most lanes of any target (sixteen 16-bit lanes): rows are padded by this much so that a
// row's last vector reads and writes inside its buffers.
inline constexpr int rowPadding = 16;
// The flow's tile across, in pixels: the flow at a column is the flow at that column modulo it.
inline constexpr int flowPeriod = 512;
// The full colour in the fixed-point colour, and the full fraction of a Q15 gain or coverage.
inline constexpr int colourOne = 255 * 64;
inline constexpr int q15One = 32767;

// A float colour in the fixed point, rounded (ties to even) and saturated; NaN is dark, as the
// float pack made it. Held first, then rounded by adding and taking away 1.5 · 2²³, which leaves
// a float of that size no fraction: what nearbyint gives, without the library call (the sparse
// parts call this for every pixel they light).
inline std::int16_t fixedColour(float value) {
    const float scaled = value * static_cast<float>(colourOne);
    if (!(scaled == scaled)) return 0;
    constexpr float shift = 12582912.0f;
    const float held = std::clamp(scaled, -32768.0f, 32767.0f) + shift;
    return static_cast<std::int16_t>(held - shift);
}
inline float floatColour(std::int16_t value) { return static_cast<float>(value) / static_cast<float>(colourOne); }
// A fraction −1 … 1 in Q15, rounded; beyond that it is held at ±1 (a gain that doubles or blacks
// out), NaN at 0.
inline std::int16_t q15(float value) {
    const float scaled = value * 32768.0f;
    if (!(scaled == scaled)) return 0;
    return static_cast<std::int16_t>(std::clamp(std::nearbyint(scaled), static_cast<float>(-q15One), static_cast<float>(q15One)));
}

// A smoothstep from `from` to `to` in the fixed-point colour, its value in Q15: the distance past
// `from` times whole + fraction / 32768, which spans the ramp's width; or, where the edges meet,
// a hard step at `to`.
struct FixedRamp {
    std::int16_t from = 0, to = 0, whole = 0, fraction = 0;
    bool step = false;
};

inline FixedRamp fixedRamp(float e0, float e1) {
    FixedRamp r;
    r.from = fixedColour(e0);
    r.to = fixedColour(e1);
    const int width = r.to - r.from;
    r.step = !(e1 > e0) || width <= 0;
    if (r.step) return r;
    const double per = static_cast<double>(q15One) / width;  // per unit of the distance
    r.whole = static_cast<std::int16_t>(std::floor(per));
    r.fraction = static_cast<std::int16_t>(std::min<double>(q15One, std::nearbyint((per - std::floor(per)) * 32768.0)));
    return r;
}

// What every pixel of one frame shares.
struct Frame {
    pixels::Bgra8View background;  // the still under the zone, texel (0, 0) at background origin
    pixels::FloatView flow;        // two channels, tiled
    float originX = 0, originY = 0;          // the zone's pixel (0, 0) in absolute backing pixels (c0.xy)
    float backgroundX = 0, backgroundY = 0;  // the background's origin (c0.zw)
    float scrollX = 0, scrollY = 0;          // the flow's scroll this frame, in flow tiles
    float warpX = 0, warpY = 0;              // the warp envelope per axis
    float maximumDisplacement = 0;
    // The glint's gain per zone column (amount · envelope · wave, Q15, padded by rowPadding),
    // or null when no glint shows this frame; the luma it ramps over.
    const std::int16_t* glint = nullptr;
    FixedRamp glintRamp;
    // The flicker's gain (amount · wave, Q15; 0 for none) and the luma it ramps over.
    std::int16_t flicker = 0;
    FixedRamp flickerRamp;
    std::int16_t gain = 0;  // the light gain (Q15)
    // Made once a frame by columns(): per zone column (padded by rowPadding), its pixel centre
    // in background texels from texel (0, 0)'s centre, before the displacement; per column of
    // the flow's tile (flowPeriod, padded), the texel of the flow's row before it and the
    // weight of the next one.
    const float* columnX = nullptr;
    const std::int32_t* flowTexel = nullptr;
    const float* flowWeight = nullptr;
};

// One row segment: zone row y, columns x0 ... x0 + count − 1. Every buffer holds count +
// rowPadding elements, element 0 at column x0.
struct Row {
    int y = 0, x0 = 0, count = 0;
    // The mask in Q15: what scales the displacement and mixes the colour over the base.
    const std::int16_t* coverage = nullptr;
    // The flow's row under this zone row, already filtered vertically: flow.width + rowPadding
    // texels of two channels (those beyond flow.width repeat the first ones, for the tiling).
    const float* flow = nullptr;
    const std::uint32_t* base = nullptr;  // the undisplaced background under each pixel
    std::int16_t* red = nullptr;
    std::int16_t* green = nullptr;
    std::int16_t* blue = nullptr;
    // Ring light to add after the mix, or null for a row no ring touches.
    const std::int16_t* ringRed = nullptr;
    const std::int16_t* ringGreen = nullptr;
    const std::int16_t* ringBlue = nullptr;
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

// What the rows of a frame share across, for a zone `width` columns wide, into the arrays the
// frame then points at: columnX (width + rowPadding), flowTexel and flowWeight (flowPeriod +
// rowPadding). Reads the frame's origins, background origin, flow and scroll.
void columns(const Frame& frame, int width, float* columnX, std::int32_t* flowTexel, float* flowWeight);
// The displaced background with glint and flicker, into red, green and blue.
void shade(const Frame& frame, const Row& row);
// The colour (after bands and foam) lit by the gain, mixed over the base by the coverage, the
// ring light added, clamped and packed opaque into out.
void finish(const Frame& frame, const Row& row);

// out = a + w · (b − a) for count floats: the flow's rows filtered vertically.
void blendRows(const float* a, const float* b, float w, float* out, int count);

// The mask's values as Q15 coverage, q15(clamp01(value)) each (NaN as 0), for count of them:
// made a row at a time from the mask itself, so the zone keeps no second plane of it.
void coverageRow(const float* mask, std::int16_t* out, int count);

// Smoothstep that stays defined when both edges meet: a hard step there.
inline float ramp(float e0, float e1, float x) {
    if (!(e1 > e0)) return x >= e1 ? 1.0f : 0.0f;
    float t = (x - e0) / (e1 - e0);
    t = pixels::clamp01(t);
    return t * t * (3.0f - 2.0f * t);
}

}  // namespace zorvik::V2WaterKernels
