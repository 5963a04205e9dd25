#pragma once

// Readers for the numbers module drawers turn into integers. Version-1 packages are not
// validated, so a count, seed or index may be any double: these never convert a value outside
// the integer range (undefined behaviour) and give every drawer the same answer.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zorvik {

// The version-2 limits of the counts several drawers read: particles of one atmosphere entry,
// strokes of one foam entry.
inline constexpr std::int64_t kParticleCountLimit = 512;
inline constexpr std::int64_t kFoamCountLimit = 64;

// A count truncated toward zero; 0 when negative or not a number; at most eight times the
// version-2 limit, the cap the particle models use.
std::int64_t moduleCount(double value, std::int64_t version2Limit);

// An index truncated toward zero when it names an element of an array of `size`; none otherwise.
std::optional<std::size_t> moduleIndex(double value, std::size_t size);

// A number of loops (per crossing, per period) as the scene's period counts it: truncated, at
// least 1 (also for NaN), so a crossing never divides by zero and always divides the period.
// Kept in floating point, so no value needs an integer conversion.
double moduleLoops(double value);

// A seed truncated toward zero when it lies inside the 64-bit range; the default otherwise.
// Arithmetic on seeds wraps as unsigned.
std::int64_t moduleSeed(double value, std::int64_t defaultSeed);

}  // namespace zorvik
