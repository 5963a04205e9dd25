#pragma once

#include <cstdint>

namespace zorvik {

// The seeded pseudo-random source of the layer tree and the zones: a 64-bit linear congruential
// generator. Every animated element derives its look from a seed, so the draws must be the
// same on every run and every machine.
struct SceneNoise {
    static constexpr std::uint64_t multiplier = 6364136223846793005ULL;
    static constexpr std::uint64_t increment = 1442695040888963407ULL;

    std::uint64_t state;

    // Starts one generator step past the seed.
    explicit SceneNoise(std::uint64_t seed) : state(seed * multiplier + increment) {}

    // 24 bits of the next state as a fraction of 0xFFFFFF: 0...1, both ends reachable.
    double next() {
        state = state * multiplier + increment;
        return static_cast<double>((state >> 33) & 0xFFFFFF) / 16777215.0;
    }

    // 0...n-1 (n at least 1); a draw of exactly 1 folds into n - 1.
    std::int64_t nextInt(std::int64_t n) {
        const double x = next() * static_cast<double>(n);
        const auto i = static_cast<std::int64_t>(x);
        return i < n - 1 ? i : n - 1;
    }
};

}  // namespace zorvik
