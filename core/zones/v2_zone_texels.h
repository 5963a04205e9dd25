#pragma once

// A zone texture's texels on the CPU, for the CPU passes and the tables built at construction:
// read back once and shared by every zone drawing with the same texture, through a process-wide
// cache of weak references keyed by the texture's id.

#include <cstdint>
#include <memory>
#include <vector>

namespace zorvik {

namespace gpu {
class Texture;
}

namespace V2ZoneTexels {

template <typename T>
struct Plane {
    int width = 0;
    int height = 0;
    std::vector<T> values;  // rows packed, row 0 the top row
};

// A BGRA8 texture's texels as 32-bit words (blue in the low byte); null for another format.
std::shared_ptr<const Plane<std::uint32_t>> colors(const gpu::Texture& texture);
// An R8 (as value / 255) or R32F texture's values; null for another format.
std::shared_ptr<const Plane<float>> values(const gpu::Texture& texture);

}  // namespace V2ZoneTexels

}  // namespace zorvik
