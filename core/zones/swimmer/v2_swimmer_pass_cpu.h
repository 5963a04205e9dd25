#pragma once

// An underwater swimmer's patch drawn on the CPU: what the zone shader's swimmer fragment draws
// from the swimmer model's uniforms, its sprites and plate, and its water zone's flow field, mask
// and constants.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/simulations/v2_sprite_reach.h"
#include "core/zones/v2_pass_cpu.h"
#include "core/zones/swimmer/v2_swimmer_model.h"

namespace zorvik {

class V2SwimmerCpuPass final : public V2CpuPass {
public:
    // Reads the model's textures (and its water zone's flow and mask) back once.
    explicit V2SwimmerCpuPass(std::shared_ptr<const V2SwimmerModel> swimmer);

    void render(const V2ZoneFrameInputs& inputs, std::span<std::uint32_t> out, int stride, PixelRect rect) override;

private:
    struct Texels {
        std::vector<std::uint32_t> texels;
        int width = 0, height = 0;
    };
    // The water the fish is seen through; absent without a water zone.
    struct Water {
        std::array<float, 48> c{};   // the zone's constants, c[k] = rows k·4 …
        std::vector<float> flowX, flowY;  // one float a texel each
        int flowWidth = 0, flowHeight = 0;
        std::vector<float> mask;     // one float a texel, 0 … 1
        int maskWidth = 0, maskHeight = 0;
        float maskPeak = 0;          // the mask's largest magnitude
        bool finite = true;          // no texel of the flow or mask is infinite or NaN
    };

    std::shared_ptr<const V2SwimmerModel> swimmer_;
    Texels body_, fin_, plate_;
    std::vector<V2SpriteReach::Band> bodyBands_, finBands_;
    std::shared_ptr<const Water> water_;
};

}  // namespace zorvik
