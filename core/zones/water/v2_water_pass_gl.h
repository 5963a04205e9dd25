#pragma once

// The GL pass of the water-type zones ("water", "sway", "drift", "breath"): one full-target
// triangle per frame, with the zone's constants, content buffers and textures bound as they are
// and the per-frame timing and ring rows passed as bytes.

#include <memory>

#include "core/zones/v2_pass_gl.h"

namespace zorvik {

namespace gpu {
class RenderPipeline;
}

class V2WaterGlPass : public V2GlPass {
public:
    // Each zone has a pass of its own (the half-resolution field is of its size); all are null
    // for a zone built in memory. Frames with rings draw with `pipeline`, frames without with
    // `ringlessPipeline`.
    std::shared_ptr<const gpu::RenderPipeline> pipeline;
    std::shared_ptr<const gpu::RenderPipeline> ringlessPipeline;
    // A water zone with its displacement at half resolution: the field each frame draws first
    // (half the zone's size, rounded up) and the pipeline that draws it; null otherwise.
    std::shared_ptr<gpu::Texture> halfDisplacement;
    std::shared_ptr<const gpu::RenderPipeline> halfDisplacementPipeline;
    // A sway with a mask image: its table of turns as a three-slice texture (shared by the zones
    // of equal mask and pivot), and the pipeline that integrates the turn per pixel for an angle
    // the table does not hold.
    std::shared_ptr<gpu::Texture> swayTurnsTexture;
    std::shared_ptr<const gpu::RenderPipeline> swayIntegratedPipeline;

    // False for a zone built in memory (no pipeline) or when no render encoder can be made.
    bool encode(const V2Zone& zone, gpu::CommandBuffer& commands, const std::shared_ptr<gpu::Texture>& target,
                const V2ZoneMotionOverrides& overrides, double time,
                const std::shared_ptr<gpu::CounterSampleBuffer>& samples, std::size_t firstSample) override;
};

}  // namespace zorvik
