/*
 * Builds the tiling flow field: a 32-bit LCG turns the seed into three phases, then every sample
 * of an n-by-n grid gets two sums of sines, stored as a pair of little-endian floats, row by row.
 */
#include "core/zones/water/v2_flow.h"

#include <bit>
#include <cmath>

#include "base/constants.h"

namespace zorvik::V2Flow {

namespace {

// Writes the float's bit pattern low byte first, so the bytes come out the same on any host byte
// order.
void storeLittleEndian(std::uint8_t* out, float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    out[0] = static_cast<std::uint8_t>(bits);
    out[1] = static_cast<std::uint8_t>(bits >> 8);
    out[2] = static_cast<std::uint8_t>(bits >> 16);
    out[3] = static_cast<std::uint8_t>(bits >> 24);
}

}  // namespace

Bytes flowField(int size, std::uint32_t seed) {
    // A size of 0 or below gives no bytes.
    if (size <= 0) return {};
    // Three phases from the 32-bit LCG (arithmetic modulo 2^32), each the top 24 bits as a
    // fraction of a turn.
    double phase[3];
    std::uint32_t x = seed;
    for (double& p : phase) {
        x = x * 1664525u + 1013904223u;
        const double f = static_cast<double>(x >> 8) / 16777216.0;
        p = (f + f) * pi;
    }
    const auto n = static_cast<std::size_t>(size);
    Bytes out(8 * n * n);
    std::uint8_t* sample = out.data();
    for (std::size_t i = 0; i < n; ++i) {
        // Every frequency is a whole multiple of u and v, which step by 2π/n, so column n and row
        // n would equal column 0 and row 0 and the field tiles without a seam.
        const double v = (static_cast<double>(i) * 2 * pi) / static_cast<double>(n);
        for (std::size_t j = 0; j < n; ++j, sample += 8) {
            const double u = (static_cast<double>(j) * 2 * pi) / static_cast<double>(n);
            const double fx = 0.6 * std::sin(phase[0] + (2 * v + u)) + 0.3 * std::cos(phase[1] + (3 * u - v));
            const double fy = 0.3 * std::sin(phase[0] + (3 * v + u)) + 0.6 * std::cos(phase[2] + (2 * u - v));
            storeLittleEndian(sample, static_cast<float>(fx));
            storeLittleEndian(sample + 4, static_cast<float>(fy));
        }
    }
    return out;
}

}  // namespace zorvik::V2Flow
