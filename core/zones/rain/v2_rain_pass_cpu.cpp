/*
 * Draws a rain pane's beads in memory. The constructor reads the model's atlas back once into
 * padded texels. records builds the pane's bead records for a time and keeps them under a lock.
 * render clips to the zone, clears, and stamps each record's cell using the same quad and mapping
 * as the GL shader, so both backends place beads alike.
 */
#include "core/zones/rain/v2_rain_pass_cpu.h"

#include <algorithm>
#include <cmath>

#include "platform/gpu/texture.h"

namespace zorvik {

V2RainCpuPass::V2RainCpuPass(std::shared_ptr<const V2RainModel> beads)
    : beads_(std::move(beads)), glass_(beads_->glass()) {
    // This is the only readback; every frame stamps from this copy.
    const std::vector<std::uint32_t> atlas = V2CpuSprites::texelsFromRGBA(beads_->atlas()->readBytes());
    atlas_ = V2CpuSprites::padded(atlas.data(), V2RainModel::atlasWidth, beads_->atlas()->height(),
                                  V2RainModel::atlasWidth);
}

std::shared_ptr<const V2RainCpuPass::Records> V2RainCpuPass::records(double time) {
    std::lock_guard guard(lock_);
    // Every rectangle drawn at the same time reuses one set of records.
    if (!records_ || recordsTime_ != time) {
        // If a drawing still holds the previous vector, a new one is made so those records are
        // never rewritten under it; otherwise the vector is refilled in place.
        if (!records_ || records_.use_count() > 1) records_ = std::make_shared<Records>();
        // Room for every slot, at least one so data() is valid; it is then shrunk to the count
        // actually written.
        records_->resize(std::max<std::size_t>(1, beads_->slots().size()));
        records_->resize(beads_->fillInstances(glass_, records_->data(), time));
        recordsTime_ = time;
    }
    return records_;
}

void V2RainCpuPass::render(const V2ZoneFrameInputs& inputs, std::span<std::uint32_t> out, int stride,
                           PixelRect rect) {
    rect = rect.intersected({0, 0, static_cast<int>(inputs.pixelSize.width), static_cast<int>(inputs.pixelSize.height)});
    if (rect.isEmpty()) return;
    V2CpuSprites::clear(out.data(), stride, rect.x0, rect.y0, rect.x1, rect.y1);
    const auto beads = records(inputs.time);
    const V2CpuSprites::Sprite& atlas = atlas_.sprite;
    for (const V2RainModel::Record& bead : *beads) {
        const auto& [a, cell, extra] = bead;
        // Alpha becomes an integer weight. Beads that round to no weight, or have zero stretch,
        // are skipped, which also keeps the divisions below away from zero.
        const int weight = static_cast<int>(std::lround(extra[0] * V2CpuSprites::opaque));
        if (weight <= 0 || a[2] == 0 || a[3] == 0) continue;
        // The quad the bead's draw covers; the fragments outside its cell discard.
        const double ex = cell[2] * 0.5 * std::abs(a[2]) + 1, ey = cell[3] * 0.5 * std::abs(a[3]) + 1;
        const int x0 = std::max(rect.x0, static_cast<int>(std::floor(a[0] - ex)));
        const int x1 = std::min(rect.x1, static_cast<int>(std::ceil(a[0] + ex)));
        const int y0 = std::max(rect.y0, static_cast<int>(std::floor(a[1] - ey)));
        const int y1 = std::min(rect.y1, static_cast<int>(std::ceil(a[1] + ey)));
        if (x0 >= x1 || y0 >= y1) continue;
        // local = (pixel − centre) / stretch + size / 2, read at cell origin + local.
        V2CpuSprites::Map map;
        // This inverts the shader's mapping: u = pixel / sx + cell.x + width / 2 − cx / sx. The u
        // and v limits stand in for the fragment's discard outside the cell.
        map.du = 1.0f / a[2];
        map.u0 = cell[0] + cell[2] * 0.5f - a[0] / a[2];
        map.dvy = 1.0f / a[3];
        map.v0 = cell[1] + cell[3] * 0.5f - a[1] / a[3];
        map.uMin = cell[0];
        map.uMax = cell[0] + cell[2];
        map.vMin = cell[1];
        map.vMax = cell[1] + cell[3];
        V2CpuSprites::stamp(atlas, map, out.data(), stride, x0, y0, x1, y1, weight);
    }
}

}  // namespace zorvik
