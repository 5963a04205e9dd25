#pragma once

// The GPU drawing of one "FIREFLY" entry: every firefly of the entry in one instanced draw of
// glow sprites into a firefly zone's surface. All motion runs in the vertex shader from the scene
// time (the seeded wander of the layer tree's firefly pose, without "flight"), so a frame costs
// one 48-byte uniform block and one draw however many fireflies there are; the CPU only prepares
// the per-firefly constants and one sprite per firefly, once (V2FireflyModel, which the CPU
// pass draws from too).
//
// Made once per (zone, entry) and shared by the trees of an apply; main thread only. Nothing
// changes after construction, so the GPU may read the buffer and the texture while later frames
// are encoded.

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include "base/geometry.h"
#include "core/json/scene_node.h"
#include "core/zones/firefly/v2_firefly_model.h"
#include "core/zones/v2_pass_gl.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/counter_sample_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/library.h"
#include "platform/gpu/texture.h"

namespace zorvik {

class V2FireflyPass : public V2GlPass {
public:
    using Scene = V2FireflyModel::Scene;
    static constexpr double spriteBudgetBytes = V2FireflyModel::spriteBudgetBytes;

    // The GLSL of "fireflyVertex" and "fireflyFragment".
    static const char* const shaderSource;

    // The pass over a model made here (V2FireflyModel's arguments and errors). Without a device
    // (the CPU backend) there is no pipeline: encode then answers false. Throws the GPU error
    // when the shader or the pipeline cannot be built.
    V2FireflyPass(const Scene& scene, const SceneNode& node, std::shared_ptr<gpu::Device> device, double scale,
                  const Rect& pixelRect);
    // The pass over a model the zone holds.
    V2FireflyPass(std::shared_ptr<const V2FireflyModel> fireflies, const std::shared_ptr<gpu::Device>& device);

    // Clears the target and draws every firefly at the scene time. With a sample buffer, the pass
    // is timed into samples firstSample ..< firstSample + 4. False when no render encoder could
    // be had or the pass was made in memory (nothing drawn).
    bool encode(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::Texture>& target,
                const std::shared_ptr<gpu::CounterSampleBuffer>& sampleBuffer, std::size_t firstSample,
                double time) const;
    // The kind's GL pass behind the zone: the frame above, the zone's motion unused.
    bool encode(const V2Zone&, gpu::CommandBuffer& commands, const std::shared_ptr<gpu::Texture>& target,
                const V2ZoneMotionOverrides&, double time, const std::shared_ptr<gpu::CounterSampleBuffer>& samples,
                std::size_t firstSample) override {
        return encode(commands, target, samples, firstSample, time);
    }

    const std::shared_ptr<const gpu::RenderPipeline>& pipeline() const { return pipeline_; }
    const std::shared_ptr<const V2FireflyModel>& fireflies() const { return fireflies_; }
    const std::shared_ptr<gpu::Texture>& texture() const { return fireflies_->texture(); }
    int count() const { return fireflies_->count(); }

private:
    std::shared_ptr<const V2FireflyModel> fireflies_;
    std::shared_ptr<const gpu::RenderPipeline> pipeline_;
};

}  // namespace zorvik
