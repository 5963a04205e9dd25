#pragma once

// The beads of one rain pane drawn on the CPU: the bead pass's atlas and records, each bead's
// cell stamped over the zone's pixels in record order, as its instanced draw blends them.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/simulations/v2_sprites_cpu.h"
#include "core/simulations/v2_rain_glass.h"
#include "core/zones/v2_pass_cpu.h"
#include "core/zones/rain/v2_rain_pass_gl.h"

namespace zorvik {

class V2RainCpuPass final : public V2CpuPass {
public:
    // Reads the pass's atlas back once; the pass is kept for its cells and placement.
    explicit V2RainCpuPass(std::shared_ptr<const V2RainBeadPass> pass);

    void render(const V2ZoneFrameInputs& inputs, std::span<std::uint32_t> out, int stride, PixelRect rect) override;

private:
    using Records = std::vector<V2RainBeadPass::Record>;
    // The records of a time, made once per frame however many rectangles it is drawn in.
    std::shared_ptr<const Records> records(double time);

    std::shared_ptr<const V2RainBeadPass> pass_;
    V2CpuSprites::PaddedSprite atlas_;
    std::mutex lock_;  // guards model_ (its read caches) and the records of the latest time
    V2RainGlass model_;
    double recordsTime_ = 0;
    std::shared_ptr<Records> records_;  // refilled in place when no drawing holds it any more
};

}  // namespace zorvik
