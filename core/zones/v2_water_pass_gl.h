#pragma once

// The GL pass of the water-type zones ("water", "sway", "drift", "breath"): one full-target
// triangle per frame, with the zone's constants, content buffers and textures bound as they are
// and the per-frame timing and ring rows passed as bytes.

#include "core/zones/v2_pass_gl.h"

namespace zorvik {

class V2WaterGlPass : public V2GlPass {
public:
    // False for a zone built in memory (no pipeline) or when no render encoder can be made.
    bool encode(const V2Zone& zone, gpu::CommandBuffer& commands, const std::shared_ptr<gpu::Texture>& target,
                const V2ZoneMotionOverrides& overrides, double time,
                const std::shared_ptr<gpu::CounterSampleBuffer>& samples, std::size_t firstSample) override;
};

}  // namespace zorvik
