/*
 * Builds the bead atlas for one rain pane and fills its per-bead draw records. pack lays out one
 * cell for each radius step, direction and glint level on shelves atlasWidth wide, largest side
 * first. The constructor checks that layout against the atlas width and the device's texture
 * limit, makes and zeroes the texture, then paints each drop image into its cell and keeps the
 * cell rectangle under the drop's image key. fillInstances looks up each visible bead's drop in
 * that map and writes its centre, stretch, cell and alpha.
 */
#include "core/zones/rain/v2_rain_model.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "base/motion_error.h"
#include "platform/gpu/device.h"
#include "platform/gpu/gpu_error.h"
#include "platform/gpu/texture.h"

namespace zorvik {

namespace {

// The side of the drop image of a radius step, as the model paints it.
int cellSide(int step, double density, double scale) {
    // The side is the drop's diameter in backing pixels plus 3, rounded up. For example, a step
    // radius of 4 at density 1 and scale 2 gives ceil(3 + 16) = 19.
    return static_cast<int>(std::ceil(3 + 2 * (density * V2RainGlass::stepRadius(step)) * scale));
}

}  // namespace

V2RainModel::Packing V2RainModel::pack(const V2RainGlass::Range& beadRadius, double density, double scale) {
    // Both ends of the range are included. If lowest exceeds highest, no steps are made, so there
    // are no cells and the height is 1.
    const int lowest = V2RainGlass::radiusStep(beadRadius.lower), highest = V2RainGlass::radiusStep(beadRadius.upper);
    std::vector<std::pair<int, int>> steps;  // (step, side)
    for (int k = lowest; k <= highest; ++k) steps.emplace_back(k, cellSide(k, density, scale));
    // Tallest cells go first, so each shelf is about as tall as the cells on it. The stable sort
    // keeps equal sides in step order.
    std::stable_sort(steps.begin(), steps.end(), [](const auto& a, const auto& b) { return a.second > b.second; });

    Packing packing;
    int x = 0, y = 0, row = 0;
    for (const auto& [step, side] : steps) {
        // One pixel of border on each side, so a side of 19 takes a 21-pixel cell.
        const int c = side + 2;
        packing.widest = std::max(packing.widest, c);
        // Each step gets directions × glintLevels cells, all the same size.
        for (int direction = 0; direction < V2RainGlass::directions; ++direction)
            for (int glint = 0; glint < V2RainGlass::glintLevels; ++glint) {
                // When a cell would pass the atlas's right edge, a new shelf starts below the
                // tallest cell of the current one. A cell wider than the atlas still lands at x =
                // 0, and the constructor then rejects the packing through widest.
                if (x + c > atlasWidth) {
                    y += row;
                    x = 0;
                    row = 0;
                }
                packing.cells.push_back({step, side, direction, glint, x, y});
                x += c;
                row = std::max(row, c);
            }
    }
    // y + row includes the last, unfinished shelf.
    packing.height = std::max(1, y + row);
    return packing;
}

V2RainModel::V2RainModel(const V2RainGlass& model, std::int64_t pane, gpu::Device& device, const Rect& artwork,
                         double density, double scale, const Rect& box)
    : glass_(model), artwork_(artwork), density_(density), scale_(scale), box_(box) {
    if (pane < 0 || static_cast<std::size_t>(pane) >= model.panes.size() ||
        static_cast<std::size_t>(pane) >= model.beadsByPane.size())
        throw std::out_of_range("rain pane index outside the glass");
    // The pane's slot list is copied, so the model does not depend on the caller's glass.
    slots_ = model.beadsByPane[static_cast<std::size_t>(pane)];

    // Everything is checked before the first drop is painted or the atlas allocated: a cell
    // wider than the atlas would spill past its row, an atlas taller than the GPU holds cannot
    // be made.
    const Packing packing = pack(model.beadRadius, density, scale);
    if (packing.widest > atlasWidth || packing.height > device.limits().maxTextureSize)
        throw MotionError::exportFailed();

    try {
        atlas_ = device.makeTexture(
            {gpu::TextureType::texture2D, gpu::PixelFormat::rgba8Unorm, atlasWidth, packing.height, 1, gpu::shaderRead});
        // The atlas starts all zero, so each cell's one-pixel border and the gaps stay
        // transparent. Linear sampling at a cell's edge then blends with nothing rather than with
        // a neighbouring image.
        const std::vector<std::uint8_t> zero(static_cast<std::size_t>(atlasWidth) * 4 * packing.height, 0);
        atlas_->replace(zero.data(), static_cast<std::size_t>(atlasWidth) * 4);
    } catch (const gpu::GpuError&) {
        throw MotionError::exportFailed();
    }
    for (const Packing::Cell& cell : packing.cells) {
        // Each image must come back exactly side × side at 4 bytes per pixel, or replaceRegion
        // would read the wrong bytes; anything else is exportFailed.
        const ImageRef image =
            glass_.drawDropImage(cell.direction, cell.glint, density * V2RainGlass::stepRadius(cell.step), scale);
        if (!image || image->width() != cell.side || image->height() != cell.side ||
            bytesPerPixel(image->pixelFormat()) != 4)
            throw MotionError::exportFailed();
        atlas_->replaceRegion({cell.x + 1, cell.y + 1, cell.side, cell.side}, 0, image->data(), image->bytesPerRow());
        // The key is built from the step's radius, the direction as the angle, and the glint. This
        // is the same imageKey that fillInstances computes from beadDrop, so a drop finds its cell
        // only if its radius is exactly a step radius.
        V2RainGlass::Drop key;
        key.radius = V2RainGlass::stepRadius(cell.step);
        key.angle = cell.direction;
        key.glint = cell.glint;
        const auto n = static_cast<float>(cell.side);
        cells_[V2RainGlass::imageKey(key)] = {static_cast<float>(cell.x + 1), static_cast<float>(cell.y + 1), n, n};
    }
}

std::size_t V2RainModel::fillInstances(const V2RainGlass& model, Record* records, double time) const {
    const double s = scale_, d = density_;
    std::size_t count = 0;
    for (const int slot : slots_) {
        const std::optional<V2RainGlass::Drop> drop = model.beadDrop(slot, time);
        // Hidden beads and drops with no painted cell are skipped, so count is at most
        // slots_.size().
        if (!drop) continue;
        const auto found = cells_.find(V2RainGlass::imageKey(*drop));
        if (found == cells_.end()) continue;
        const auto [cx, cy, cw, ch] = found->second;
        // The pixel-aligned origin the bead's layer would have.
        const double w = cw / s, h = ch / s;
        // The layer origin is snapped to the backing-pixel grid. For example, with s 2,
        // artwork.minX 10, d 1, drop x 5.3 and cw 19: w is 9.5, and round(2 × (15.3 − 4.75)) = 21
        // gives ox 10.5.
        const double ox = std::round(s * (artwork_.minX() + d * drop->x - w / 2)) / s;
        const double oy = std::round(s * (artwork_.minY() + d * drop->y - h / 2)) / s;
        // The record holds the centre relative to the box, then the stretch, the cell and the
        // alpha. With the numbers above and a box minX of 20, the centre x is 21 − 20 + 9.5 =
        // 10.5.
        records[count++] = {{{static_cast<float>(std::round(s * ox) - box_.minX() + cw / 2.0),
                              static_cast<float>(std::round(s * oy) - box_.minY() + ch / 2.0),
                              static_cast<float>(drop->sx), static_cast<float>(drop->sy)},
                             {cx, cy, cw, ch},
                             {static_cast<float>(drop->alpha), 0, 0, 0}}};
    }
    return count;
}

}  // namespace zorvik
