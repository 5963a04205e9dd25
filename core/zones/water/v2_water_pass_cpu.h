#pragma once

// The water on the CPU backend: what the water pass's fragment draws — the flow's displacement
// and its rise, glint and flicker, bands, ripples, foam and rings — drawn into BGRA8 pixels
// over a rectangle of the zone. The dense part runs per row in SIMD kernels
// (v2_water_kernels_cpu.h); bands, ripples, foam and rings are visited only where they are.
//
// The background is read where the zone's texture holds it (V2ZoneTexels), the mask where the
// zone keeps it (V2MaskPlane), each row's fixed-point coverage made from it as the row is drawn;
// the flow is made once and shared by every pass whose zone shares its texture (displays sharing
// the zone resources). A frame's terms are
// computed at the first call for its time and shared by the calls for its other rectangles,
// which may run at once. What never changes between frames is kept by the pass: each row's
// columns of water, and the rings' sub-sample counts for the geometries they step through.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "core/zones/v2_pass_cpu.h"
#include "core/zones/v2_zone_texels.h"
#include "core/zones/water/v2_mask_plane.h"

namespace zorvik {

class V2WaterSurface;

class V2WaterCpuPass : public V2CpuPass {
public:
    // What the pass reads of a flow texture (two channels): its texels copied, followed by
    // V2WaterKernels::rowPadding zero elements, so that a row's last vector reads inside them.
    struct Texels {
        std::vector<float> values;
        int width = 0, height = 0, channels = 0;
    };

    // The pass of a water zone (the zone outlives it); null for another kind of zone or one
    // without its textures, which then falls back to its GL pass.
    static std::unique_ptr<V2CpuPass> make(const V2Zone& zone);

    // Writes the intersection of rect with the zone's frame. Throws std::out_of_range, writing
    // nothing, when `out` and `stride` cannot hold that intersection.
    void render(const V2ZoneFrameInputs& inputs, std::span<std::uint32_t> out, int stride, PixelRect rect) override;
    // Computes the frame's shared terms from the zone's rings and light, which the main thread
    // changes: the render threads then read only the copy.
    void prepareFrame(const V2ZoneFrameInputs& inputs) override { frameAt(inputs.time, inputs.overrides); }

    // The water's own displacement at an absolute backing pixel for a time folded by the period:
    // what an underwater swimmer in this water is refracted by.
    std::array<float, 2> displacement(float x, float y, float periodTime) const;

    struct FrameState;  // a frame's shared terms (v2_water_pass_cpu.cpp)
    struct RingCounts;  // a ring's sub-sample counts over its box (v2_water_pass_cpu.cpp)

private:
    V2WaterCpuPass(const V2Zone& zone, std::shared_ptr<const V2WaterSurface> water);
    std::shared_ptr<const FrameState> frameAt(double time, const V2Zone::MotionOverrides& overrides);
    // The sub-sample counts of a ring of this geometry: those kept from a frame that drew it,
    // else new ones, unknown until drawn; null for a ring too large to keep. Under frameLock_.
    std::shared_ptr<RingCounts> keptRingCounts(float x, float y, float a, float b, float e);
    // The mask sampled between its texels, zero outside the zone (the shader's cachedMask).
    float maskAt(float x, float y) const;

    const V2Zone& zone_;
    std::shared_ptr<const V2WaterSurface> water_;
    std::array<float, 48> c_{};
    std::vector<float> elements_;
    std::vector<float> foam_;
    std::shared_ptr<const V2ZoneTexels::Plane<std::uint32_t>> background_;
    std::shared_ptr<const V2MaskPlane> mask_;
    std::shared_ptr<const Texels> flow_;
    int width_ = 0, height_ = 0;
    // How many bytes of rings' sub-sample counts the pass keeps for the geometries it has drawn:
    // a megabyte, or two bytes a zone pixel in a larger zone. A ring's box grows with the
    // display's pixels, and the geometries of one cycle must all fit: drawn in turn, a cycle
    // larger than the budget finds none of them kept (the pond's three spots of rings hold
    // 1.15 MB at 1920x1080, 4.6 MB at 3840x2160).
    std::size_t ringCountBytes_ = 0;
    // Per zone row, the columns first … last − 1 between its first and last pixel of water
    // (none: first == last). The mask never changes, so neither do they.
    std::vector<std::pair<int, int>> waterColumns_;
    std::mutex frameLock_;
    std::shared_ptr<const FrameState> frame_;
    // Rings step through the same geometries every cycle: their counts are kept across frames,
    // keyed by the geometry, the most recently drawn last, within ringCountBytes_.
    std::vector<std::shared_ptr<RingCounts>> ringCounts_;
};

}  // namespace zorvik
