#pragma once

// A zone texture's texels on the CPU, for the CPU passes and the tables built at construction:
// shared by every zone drawing with the same texture, through a process-wide cache of weak
// references keyed by the texture's id. A texture in memory whose texels already have the
// plane's layout (the CPU backend's backgrounds) is read where it lies and kept alive by the
// plane: a zone's texture is never held twice. Any other is read back (or converted) once. Rows
// lie `stride` values apart: a background viewing the display's backdrop keeps the backdrop's row
// length. The passes read a zone's mask through V2MaskPlane; a float plane of one is made here only
// for a table built at construction.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace zorvik {

namespace gpu {
class Texture;
}

namespace V2ZoneTexels {

template <typename T>
struct Plane {
    Plane() = default;
    Plane(const Plane&) = delete;  // `values` may point into `converted`
    Plane& operator=(const Plane&) = delete;

    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;  // values from one row's start to the next's
    std::span<const T> values;  // row 0 the top row, rows `stride` apart (the last one `width` long)
    const T* row(int y) const { return values.data() + static_cast<std::ptrdiff_t>(y) * stride; }
    // What `values` lies in: the texture itself, or the texels read back or converted.
    std::shared_ptr<const gpu::Texture> texture;
    std::vector<T> converted;
};

// A BGRA8 texture's texels as 32-bit words (blue in the low byte); null for another format.
std::shared_ptr<const Plane<std::uint32_t>> colors(const std::shared_ptr<const gpu::Texture>& texture);
// An R8 (as value / 255) or R32F texture's values; null for another format.
std::shared_ptr<const Plane<float>> values(const std::shared_ptr<const gpu::Texture>& texture);

}  // namespace V2ZoneTexels

}  // namespace zorvik
