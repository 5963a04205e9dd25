#pragma once

// The hashing and closed-loop value noise of the field shaders' prelude, for CPU code that must
// draw what the shaders draw: the same 32-bit unsigned wrap-around arithmetic and the same 32-bit
// float operations in the same order, so a CPU frame matches its GPU frame to the last few bits
// and is byte-identical from run to run.

#include <cmath>
#include <cstdint>

namespace zorvik::pixels {

// A 32-bit integer hash with good avalanche (the shaders' fieldHash).
constexpr std::uint32_t fieldHash(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    return x ^ (x >> 16);
}

// A uniform value in [0, 1) of an integer cell and a seed: 24 hashed bits, exact in a float.
constexpr float fieldRandom(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    return static_cast<float>(fieldHash(x ^ fieldHash(y + seed)) >> 8) / 16777216.0f;
}

// The finish's grain at an absolute backing pixel, in [-amount, amount): a rank along a
// low-discrepancy line through the pixels, shifted by the seed's random offset. `seed` is the
// bits of the float the shaders read it from.
inline float fieldGrain(std::uint32_t x, std::uint32_t y, float amount, std::uint32_t seed) {
    const float offset = fieldRandom(0, 0, seed);
    const float value = static_cast<float>(x) * 0.754877666f + static_cast<float>(y) * 0.569840296f + offset;
    const float rank = value - std::floor(value);
    return (2.0f * rank - 1.0f) * amount;
}

// The cell of a coordinate as the shaders take it: floor, to a signed integer, then its bits as
// unsigned (negative cells wrap).
inline std::uint32_t fieldCell(float v) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(std::floor(v)));
}

// GLSL mix(a, b, t).
constexpr float fieldMix(float a, float b, float t) { return a * (1.0f - t) + b * t; }

// Smooth value noise in [0, 1]: the cells' random values blended with a cubic ease.
inline float fieldNoise(float px, float py, std::uint32_t seed) {
    const float fx0 = std::floor(px), fy0 = std::floor(py);
    const auto ix = static_cast<std::uint32_t>(static_cast<std::int32_t>(fx0));
    const auto iy = static_cast<std::uint32_t>(static_cast<std::int32_t>(fy0));
    float fx = px - fx0, fy = py - fy0;
    fx = fx * fx * (3.0f - 2.0f * fx);
    fy = fy * fy * (3.0f - 2.0f * fy);
    // The row hash is shared by the two corners of a row.
    const std::uint32_t row0 = fieldHash(iy + seed), row1 = fieldHash(iy + 1u + seed);
    const auto corner = [](std::uint32_t x, std::uint32_t row) {
        return static_cast<float>(fieldHash(x ^ row) >> 8) / 16777216.0f;
    };
    const float a = corner(ix, row0), b = corner(ix + 1u, row0);
    const float c = corner(ix, row1), d = corner(ix + 1u, row1);
    return fieldMix(fieldMix(a, b, fx), fieldMix(c, d, fx), fy);
}

// Noise moved along a closed circle of `radius` as the phase turns `harmonic` times: frames at
// phase φ and φ + 2π are equal. `cosine` and `sine` are cos and sin of phase·harmonic, which a
// caller computes once per frame.
inline float fieldClosedNoise(float px, float py, float cosine, float sine, float radius, std::uint32_t seed) {
    return fieldNoise(px + radius * cosine, py + radius * sine, seed);
}

}  // namespace zorvik::pixels
