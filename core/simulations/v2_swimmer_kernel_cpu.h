#pragma once

// The swimmer fragment of the zone shader as a CPU kernel over one row of a swimmer's patch:
// the fish's body and fin sampled through their affine maps at the refracted point, softened,
// faded with depth and hidden by the plate's bright light. Compiled per SIMD target; every
// target gives the same bytes.

#include <array>
#include <cstdint>
#include <span>

#include "base/pixels/pixel_image.h"
#include "core/simulations/v2_sprite_reach.h"
#include "core/simulations/v2_sprites_cpu.h"

namespace zorvik::V2SwimmerCpuKernel {

// What every pixel of a frame shares (the swimmer pass's uniform rows and its textures).
struct Frame {
    using Row = std::array<float, 4>;
    Row origin{}, body0{}, body1{}, fin0{}, fin1{}, look{}, tint{};
    V2CpuSprites::Sprite body, fin;  // the fin drawn only when fin0.w > 0 and it has texels
    pixels::Bgra8View plate;
    // Texel bounds within which a point is near a sprite: (low u, low v, high u, high v).
    std::array<float, 4> nearBody{}, nearFin{};
    // The water, when the fish refracts: its cached mask (0 … 1, transparent outside), where the
    // mask's texel of a point P is (P − maskOrigin) × maskScale, its flow field (tiled; its two
    // channels as two images of one channel each, the same size), the flow terms at the frame's
    // time and the largest displacement.
    bool refracts = false;
    pixels::FloatView mask;
    std::array<float, 2> maskOrigin{}, maskScale{};
    pixels::FloatView flowX, flowY;
    std::array<float, 4> flowTerms{};
    float maximumDisplacement = 0;
    // Where the sprites' texels that are not 0 lie, when `reached`: a row's pixels whose samples
    // cannot take one of them are transparent, and are not drawn texel by texel. The water's mask
    // and flow must then be finite, `maskPeak` the mask's largest magnitude.
    bool reached = false;
    std::span<const V2SpriteReach::Band> bodyBands, finBands;
    float maskPeak = 1;
};

// Writes the `count` pixels of patch row y from column x0 on into out[0 ..< count].
void row(const Frame& frame, int y, int x0, int count, std::uint32_t* out);

}  // namespace zorvik::V2SwimmerCpuKernel
