/*
 * Draws rain beads on the CPU from the GL bead pass's own data. The constructor reads the bead
 * atlas back into texels once. records() fills one frame's bead instances through the GL pass and
 * caches them under a lock, keyed by scene time. render() clears its rectangle and stamps each
 * bead's atlas cell row by row. Concurrent render() calls for disjoint rectangles of the same
 * frame share one record list: the first caller fills it and the others find it cached.
 */
#include "core/zones/v2_rain_cpu_pass.h"

#include <algorithm>
#include <cmath>

#include "core/simulations/v2_cpu_sprites.h"
#include "platform/gpu/texture.h"

namespace zorvik {

V2RainCpuPass::V2RainCpuPass(std::shared_ptr<const V2RainBeadPass> pass)
    : pass_(std::move(pass)), model_(pass_->model()) {
    atlas_ = V2CpuSprites::texelsFromRGBA(pass_->atlas()->readBytes());
    atlasHeight_ = pass_->atlas()->height();
}

std::shared_ptr<const V2RainCpuPass::Records> V2RainCpuPass::records(double time) {
    std::lock_guard guard(lock_);
    // Only one time is cached. A call for another time replaces the list, while callers still
    // holding the old shared_ptr keep theirs alive.
    if (!records_ || recordsTime_ != time) {
        // The list is sized to at least 1 so data() is a usable pointer when the pass has no
        // slots. resize then trims it to the count fillInstances reports written.
        auto made = std::make_shared<Records>(std::max<std::size_t>(1, pass_->slots().size()));
        made->resize(pass_->fillInstances(model_, made->data(), time));
        records_ = std::move(made);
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
    const V2CpuSprites::Sprite atlas{atlas_.data(), V2RainBeadPass::atlasWidth, atlasHeight_,
                                     V2RainBeadPass::atlasWidth};
    for (const V2RainBeadPass::Record& bead : *beads) {
        const auto& [a, cell, extra] = bead;
        // Beads with no weight or a zero stretch on either axis are skipped, which also keeps the
        // divisions by a[2] and a[3] below off zero.
        const int weight = static_cast<int>(std::lround(extra[0] * V2CpuSprites::opaque));
        if (weight <= 0 || a[2] == 0 || a[3] == 0) continue;
        // The quad the bead's draw covers; the fragments outside its cell discard.
        const double ex = cell[2] * 0.5 * std::abs(a[2]) + 1, ey = cell[3] * 0.5 * std::abs(a[3]) + 1;
        // For example, a cell 10 texels wide at stretch 2 gives ex = 11, so the bead spans its
        // centre ± 11 pixels, clipped to the rectangle.
        const int x0 = std::max(rect.x0, static_cast<int>(std::floor(a[0] - ex)));
        const int x1 = std::min(rect.x1, static_cast<int>(std::ceil(a[0] + ex)));
        const int y0 = std::max(rect.y0, static_cast<int>(std::floor(a[1] - ey)));
        const int y1 = std::min(rect.y1, static_cast<int>(std::ceil(a[1] + ey)));
        if (x0 >= x1 || y0 >= y1) continue;
        // local = (pixel − centre) / stretch + size / 2, read at cell origin + local.
        V2CpuSprites::Line line;
        // One pixel to the right moves 1 / stretch in the atlas. u0 is the atlas u of the formula
        // above taken at x = 0, and uMin…vMax bound reads to the bead's own cell.
        line.du = 1.0f / a[2];
        line.u0 = cell[0] + cell[2] * 0.5f - a[0] / a[2];
        line.uMin = cell[0];
        line.uMax = cell[0] + cell[2];
        line.vMin = cell[1];
        line.vMax = cell[1] + cell[3];
        for (int y = y0; y < y1; ++y) {
            line.v0 = (static_cast<float>(y) + 0.5f - a[1]) / a[3] + cell[3] * 0.5f + cell[1];
            V2CpuSprites::stampLine(atlas, line, out.data() + static_cast<std::ptrdiff_t>(y) * stride, x0, x1 - x0,
                                    weight);
        }
    }
}

}  // namespace zorvik
