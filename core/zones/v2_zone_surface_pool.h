#pragma once

// The fixed set of frame surfaces one zone (or several zones that render the same pixels)
// renders into and shows. A slot is free, reserved (handed out for a render), or the front (the
// last one published); acquisition skips the front, the reserved slots and every surface still
// in use: shown by a zone or a compositor (a ShowToken lives) or read by GPU work in flight.
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "core/fields/v2_field_enums.h"
#include "platform/gpu/surface.h"

namespace zorvik {

namespace gpu {
class Device;
class Texture;
}  // namespace gpu

class V2ZoneSurfacePool {
public:
    struct Slot {
        int index = 0;
        std::shared_ptr<gpu::Surface> surface;
        std::shared_ptr<gpu::Texture> texture;  // the surface's texture: shader input and render target
    };

    // Surfaces of floor(width) × floor(height) pixels tagged with the colour. Throws
    // MotionError exportFailed when a surface cannot be made; count 0 makes an empty pool.
    V2ZoneSurfacePool(const std::shared_ptr<gpu::Device>& device, V2FieldColor color, int count, double width,
                      double height);

    // The first usable slot, now reserved, or none.
    std::optional<Slot> acquire();
    // The slot leaves the reserved set; when published it becomes the front.
    void release(int index, bool published);
    std::size_t totalBytes() const;

    const std::vector<Slot>& slots() const { return slots_; }
    std::optional<int> front() const { return front_; }
    const std::set<int>& reserved() const { return reserved_; }
    V2FieldColor color() const { return color_; }
    // Process-unique: the pool's identity in diagnostics and in the frame batch's grouping.
    std::uint64_t id() const { return id_; }

private:
    std::vector<Slot> slots_;
    std::optional<int> front_;
    std::set<int> reserved_;
    V2FieldColor color_;
    std::uint64_t id_;
};

using V2ZoneSurfacePoolRef = std::shared_ptr<V2ZoneSurfacePool>;

}  // namespace zorvik
