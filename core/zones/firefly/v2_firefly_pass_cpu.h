#pragma once

// The fireflies of one firefly zone drawn on the CPU: the firefly model's glow sprites stamped at
// the wander its vertex shader computes, in instance order, cut at the entry's region.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/simulations/v2_sprites_cpu.h"
#include "core/zones/firefly/v2_firefly_model.h"
#include "core/zones/v2_pass_cpu.h"

namespace zorvik {

class V2FireflyCpuPass final : public V2CpuPass {
public:
    // Reads the model's sprites and per-firefly constants back once.
    explicit V2FireflyCpuPass(const V2FireflyModel& fireflies);

    void render(const V2ZoneFrameInputs& inputs, std::span<std::uint32_t> out, int stride, PixelRect rect) override;

private:
    struct Firefly {
        std::array<float, 4> seed;   // pulse phase, bob phase, home across and down the region
        std::array<float, 4> shape;  // quad size, texture edge, painted extent
    };
    std::vector<Firefly> fireflies_;
    std::vector<V2CpuSprites::PaddedSprite> sprites_;  // one edge × edge slice per firefly
    std::array<std::array<float, 4>, 2> configuration_{};
    double period_ = 12;
};

}  // namespace zorvik
