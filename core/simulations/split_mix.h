#pragma once

#include <cstdint>

namespace zorvik {

// The SplitMix64 finaliser: a 64-bit value mixed so that every input bit reaches every output
// bit. The seeded streams of the fireflies and of rain on glass are built on it.
constexpr std::uint64_t splitMix64(std::uint64_t z) {
    z ^= z >> 30;
    z *= 0xBF58476D1CE4E5B9ULL;
    z ^= z >> 27;
    z *= 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return z;
}

}  // namespace zorvik
