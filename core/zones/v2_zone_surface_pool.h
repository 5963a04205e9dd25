#pragma once

// The frame surfaces one zone (or several zones that render the same pixels) renders into and
// shows: a set fixed at creation, and one more for each further zone that shows them. A slot is free, reserved (handed out for a render), or the front (the
// last one published); acquisition skips the front, the reserved slots and every surface still
// in use: shown by a zone or a compositor (a ShowToken lives) or read by GPU work in flight.
//
// On the CPU backend the surfaces live in memory (gpu::Surface::makeInMemory): a CPU pass draws
// straight into them and the CPU compositor shows them as they are, with no texture anywhere. A
// zone kind without a CPU pass draws its GL pass into a texture of the slot's own, made on first
// need, and the frame is read back into the slot's memory surface.
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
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
        std::shared_ptr<gpu::Texture> texture;  // the surface's texture: shader input and render target; null in memory
    };

    // Surfaces of floor(width) × floor(height) pixels tagged with the colour. Throws
    // MotionError exportFailed when a surface cannot be made; count 0 makes an empty pool.
    V2ZoneSurfacePool(const std::shared_ptr<gpu::Device>& device, V2FieldColor color, int count, double width,
                      double height);
    // A pool of in-memory surfaces, which needs no device. Throws MotionError exportFailed for a
    // size a surface cannot have.
    static std::shared_ptr<V2ZoneSurfacePool> makeInMemory(V2FieldColor color, int count, double width, double height);
    // How many memory surfaces a zone's own pool holds at `fps` frames a second at most. The CPU
    // compositor reads a zone's surface only while it composites a frame showing it, and a zone
    // has one frame in flight at a time: its front and the surface it draws into are enough,
    // unless a composition begun before the zone's last publication still reads the old front
    // when the next frame starts. A paced frame is published half a period after it starts, so at
    // 20 frames a second or fewer a composition has 25 ms and more to end: two surfaces. A faster
    // zone keeps a third.
    static int memorySlotCount(double fps) { return fps <= 20 ? 2 : 3; }

    bool isInMemory() const { return inMemory_; }
    // Moves a pool of GPU surfaces to memory surfaces of the same size and colour (the CPU
    // backend takes over a zone made with GPU surfaces); a reserved slot moves when released,
    // and the front is forgotten (the layer keeps what it shows).
    void moveToMemory();
    // The texture a GL pass draws a memory slot's frame into before it is read back; made on
    // the device on first need and kept. Throws the GPU's error when it cannot be made.
    std::shared_ptr<gpu::Texture> readBackTarget(int index, const std::shared_ptr<gpu::Device>& device);

    // One more zone shows this pool's frames (a second display of the same picture): one slot
    // more. Each zone keeps the frame it published last as its front, and zones that render apart
    // (one display redrawn alone) keep different ones; with no slot beside their fronts, none
    // would be left to draw into and every zone of the pool would stand still for good. An empty
    // pool stays empty. Throws MotionError exportFailed when the surface cannot be made.
    void addShowingZone();
    // The pools an apply's zones share, by the key of the pixels they render.
    using Shared = std::unordered_map<std::string, std::shared_ptr<V2ZoneSurfacePool>>;
    // The pool of `key` in `pools`, taken by one more zone (addShowingZone), or make()'s pool,
    // stored there; without `pools`, make()'s own. An error of make() stores nothing.
    template <typename Make>
    static std::shared_ptr<V2ZoneSurfacePool> shared(Shared* pools, const std::string& key, Make make) {
        if (pools) {
            if (const auto found = pools->find(key); found != pools->end()) {
                found->second->addShowingZone();
                return found->second;
            }
        }
        std::shared_ptr<V2ZoneSurfacePool> made = make();
        if (pools) pools->emplace(key, made);
        return made;
    }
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
    V2ZoneSurfacePool(V2FieldColor color);
    void moveSlotToMemory(Slot& slot);

    std::shared_ptr<gpu::Device> device_;  // what the slots of a GPU pool are made on
    std::vector<Slot> slots_;
    std::vector<std::shared_ptr<gpu::Texture>> readBackTargets_;  // by slot, memory pools only
    bool inMemory_ = false;
    double width_ = 0, height_ = 0;
    std::optional<int> front_;
    std::set<int> reserved_;
    V2FieldColor color_;
    std::uint64_t id_;
};

using V2ZoneSurfacePoolRef = std::shared_ptr<V2ZoneSurfacePool>;

}  // namespace zorvik
