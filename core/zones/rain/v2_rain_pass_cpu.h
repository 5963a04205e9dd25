#pragma once

// The beads of one rain pane drawn on the CPU: the pane model's atlas and records, each bead's
// cell stamped over the zone's pixels in record order, as its instanced draw blends them.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/simulations/v2_sprites_cpu.h"
#include "core/simulations/v2_rain_glass.h"
#include "core/zones/v2_pass_cpu.h"
#include "core/zones/rain/v2_rain_model.h"

namespace zorvik {

class V2RainCpuPass final : public V2CpuPass {
public:
    // Reads the model's atlas back once; the model is kept for its cells and placement.
    explicit V2RainCpuPass(std::shared_ptr<const V2RainModel> beads);

    void render(const V2ZoneFrameInputs& inputs, std::span<std::uint32_t> out, int stride, PixelRect rect) override;

private:
    using Records = std::vector<V2RainModel::Record>;
    // The records of a time, made once per frame however many rectangles it is drawn in.
    std::shared_ptr<const Records> records(double time);

    std::shared_ptr<const V2RainModel> beads_;
    V2CpuSprites::PaddedSprite atlas_;
    std::mutex lock_;  // guards glass_ (its read caches) and the records of the latest time
    V2RainGlass glass_;
    double recordsTime_ = 0;
    std::shared_ptr<Records> records_;  // refilled in place when no drawing holds it any more
};

}  // namespace zorvik
