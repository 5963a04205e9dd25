#pragma once

// What a rain zone's two passes both read: the pane's copy of the glass, the slots of its beads,
// and the atlas every bead image the pane can show is painted into once, with each image's cell.
// The GL pass draws the records it fills with one instanced draw; the CPU pass stamps the same
// records from the atlas read back.
//
// Made once per pane and shared (through its zone's pass) by the trees of an apply; nothing
// changes after construction.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/geometry.h"
#include "core/simulations/v2_rain_glass.h"
#include "core/zones/v2_zone_kind.h"

namespace zorvik {

namespace gpu {
class Device;
class Texture;
}  // namespace gpu

class V2RainModel final : public V2ZoneModel {
public:
    static constexpr int atlasWidth = 1024;
    using Record = std::array<std::array<float, 4>, 3>;  // three vec4 of floats per bead

    // box: the zone's rectangle in target (backing) pixels; bead centres are written relative to
    // its origin. The glass is copied: the model may outlive the tree that asked for it.
    // Throws std::out_of_range for a pane the glass does not have and MotionError exportFailed
    // when the atlas cannot be built (checked before anything is painted: a cell wider than the
    // atlas or an atlas taller than the device allows).
    V2RainModel(const V2RainGlass& glass, std::int64_t pane, gpu::Device& device, const Rect& artwork, double density,
                double scale, const Rect& box);

    // Writes the records of the visible beads at a time, packed from the start of `records`
    // (room for one per slot), and answers how many it wrote.
    std::size_t fillInstances(Record* records, double time) const { return fillInstances(glass_, records, time); }
    // The same from another copy of the glass: a glass's read caches serve one thread, so a
    // drawing off the main thread brings its own.
    std::size_t fillInstances(const V2RainGlass& glass, Record* records, double time) const;

    const std::shared_ptr<gpu::Texture>& atlas() const { return atlas_; }
    // Atlas rectangle (x, y, width, height in atlas pixels) of each drop image key.
    const std::unordered_map<std::int64_t, std::array<float, 4>>& cells() const { return cells_; }
    const std::vector<int>& slots() const { return slots_; }
    const V2RainGlass& glass() const { return glass_; }

    // Where the cells of a model would lie: the (step, side) pairs of the bead radius range,
    // largest side first, shelf-packed into atlasWidth; height 1 at least. No painting.
    struct Packing {
        struct Cell {
            int step = 0;
            int side = 0;  // n: the drop image's side in pixels
            int direction = 0;
            int glint = 0;
            int x = 0, y = 0;  // the cell's corner, one pixel of border before the image
        };
        std::vector<Cell> cells;
        int widest = 0;  // the widest cell with its border
        int height = 1;
    };
    static Packing pack(const V2RainGlass::Range& beadRadius, double density, double scale);

private:
    V2RainGlass glass_;
    std::vector<int> slots_;
    std::shared_ptr<gpu::Texture> atlas_;
    std::unordered_map<std::int64_t, std::array<float, 4>> cells_;
    Rect artwork_;
    double density_ = 1;
    double scale_ = 1;
    Rect box_;
};

}  // namespace zorvik
