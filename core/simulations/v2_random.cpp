/*
 * Implements the generator and entry helpers declared in the header: values() jumps the state
 * straight to the first wanted value with a logarithmic number of affine compositions, then steps
 * once per value; sequence() is values() from value 0.
 */
#include "core/simulations/v2_random.h"

#include <cmath>

namespace zorvik::V2Random {

namespace {

constexpr std::uint32_t multiplier = 1664525;
constexpr std::uint32_t increment = 1013904223;

double valueOf(std::uint32_t state) { return static_cast<double>(state >> 8) / 16777216.0; }

// The state after `steps` steps, by squaring the affine map x -> m x + a.
std::uint32_t jump(std::uint32_t state, std::uint64_t steps) {
    // (mul, add) accumulates the composed map; each set bit applies the current power f^(2^k), and
    // squaring uses f∘f = m²x + (m·a + a), all wrapping mod 2^32 like the step. Steps = 5 applies
    // f, then f⁴.
    std::uint32_t mul = 1, add = 0;
    std::uint32_t stepMul = multiplier, stepAdd = increment;
    while (steps > 0) {
        if (steps & 1) {
            mul = mul * stepMul;
            add = add * stepMul + stepAdd;
        }
        stepAdd = stepAdd * stepMul + stepAdd;
        stepMul = stepMul * stepMul;
        steps >>= 1;
    }
    return state * mul + add;
}

}  // namespace

std::vector<double> sequence(std::int64_t seed, int count) {
    std::vector<double> out;
    if (count <= 0) return out;
    out.resize(static_cast<std::size_t>(count));
    values(seed, 0, out);
    return out;
}

void values(std::int64_t seed, std::uint64_t first, std::span<double> out) {
    std::uint32_t state = jump(static_cast<std::uint32_t>(seed), first);
    for (double& value : out) {
        state = state * multiplier + increment;
        value = valueOf(state);
    }
}

std::int64_t entrySeed(const SceneNode& node) {
    const double seed = std::trunc(node.number("seed", 1));
    // The negated test also rejects NaN; −2^63 is exact and allowed, while 2^63 lies outside
    // int64_t.
    if (!(seed >= -0x1p63 && seed < 0x1p63)) return 1;
    return static_cast<std::int64_t>(seed);
}

int entryCount(const SceneNode& node, int limit) {
    const double count = std::trunc(node.number("count", 0));
    if (!(count >= 0)) return 0;  // negative or NaN
    return count >= limit ? limit : static_cast<int>(count);
}

Rect regionIn(const Rect& artwork, const SceneNode& region) {
    const Rect r = region.regionRect();
    return {artwork.x + r.minX() * artwork.width, artwork.y + r.minY() * artwork.height,
            std::abs(r.width) * artwork.width, std::abs(r.height) * artwork.height};
}

}  // namespace zorvik::V2Random
