#pragma once

// The GL side of a zone kind, beside its CPU side (V2CpuPass): what encodes one frame of a zone
// into a GL texture. Each kind's pass holds its own pipelines and GPU resources and is made when
// its zone is built; a zone holds it whatever the backend, because the kind's CPU pass reads its
// tables from it and a zone whose CPU pass declines falls back to it (read back).

#include <cstddef>
#include <memory>
#include <optional>

namespace zorvik {

namespace gpu {
class CommandBuffer;
class CounterSampleBuffer;
class Texture;
}  // namespace gpu

class V2Zone;

// Motion a caller imposes on one frame instead of the zone's own (offline frames at a chosen
// sway angle or drift offset); the frame batch always leaves them absent.
struct V2ZoneMotionOverrides {
    std::optional<double> swayAngle;
    std::optional<double> driftX;
    std::optional<double> driftY;
};

class V2GlPass {
public:
    virtual ~V2GlPass() = default;
    // Encodes one render pass of `zone` at scene time `time` into `target`, clearing it first;
    // when a sample buffer is given the pass writes its four samples from `firstSample` on.
    // Answers false only when the pass cannot be encoded (among others: a pass made in memory,
    // which has no pipeline). Main thread; the zone is the one that holds the pass, or one that
    // shares it.
    virtual bool encode(const V2Zone& zone, gpu::CommandBuffer& commands, const std::shared_ptr<gpu::Texture>& target,
                        const V2ZoneMotionOverrides& overrides, double time,
                        const std::shared_ptr<gpu::CounterSampleBuffer>& samples, std::size_t firstSample) = 0;
};

}  // namespace zorvik
