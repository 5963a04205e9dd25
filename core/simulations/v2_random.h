#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/geometry.h"
#include "core/json/scene_node.h"
#include "core/simulations/split_mix.h"

namespace zorvik::V2Random {

// The per-item values of particle and firefly entries: a 32-bit linear congruential generator
// whose state starts at the seed's low 32 bits and steps (× 1664525 + 1013904223, wrapping)
// before each value; a value is (state >> 8) / 2^24, in [0, 1). Item i owns values 5i ... 5i + 4.

// `count` values from the start; empty for a count of 0 or less.
std::vector<double> sequence(std::int64_t seed, int count);

// out.size() values starting at value number `first` (0-based), reached by composing the step
// with itself (log first steps), so one item's values cost no walk over its predecessors'.
void values(std::int64_t seed, std::uint64_t first, std::span<double> out);

// A SplitMix64 stream of one (seed, key): every purpose (a leaf's phase, one of its lives, a
// firefly's flight) hashes its own key, so its draws never depend on how many others were made.
// Value k (k = 1, 2, ...) is the top 53 bits of splitMix64(state + k × 0x9E3779B97F4A7C15) over 2^53.
struct HashStream {
    std::uint64_t state;
    constexpr HashStream(std::uint64_t seed, std::uint64_t key) : state(splitMix64(seed + splitMix64(key))) {}
    constexpr double operator()(std::uint64_t k) const {
        return static_cast<double>(splitMix64(state + k * 0x9E3779B97F4A7C15ULL) >> 11) * 0x1p-53;
    }
};

// An entry's "seed" (default 1) truncated to an integer; 1 when it is not a finite number inside
// the 64-bit range, so no conversion ever leaves the integer's domain.
std::int64_t entrySeed(const SceneNode& node);

// An entry's "count" (default 0) truncated: 0 for a negative or non-finite count (the entry is
// skipped), at most `limit`.
int entryCount(const SceneNode& node, int limit);

// A {"left", "top", "right", "bottom"} region node (fractions of the artwork) as a rectangle of
// the artwork's coordinates, standardised to a non-negative size.
Rect regionIn(const Rect& artwork, const SceneNode& region);

}  // namespace zorvik::V2Random
