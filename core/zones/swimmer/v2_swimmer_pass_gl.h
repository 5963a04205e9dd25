#pragma once

// The GPU drawing of an underwater swimmer: one small zone of its own that follows the fish, in
// which the fish is sampled through the inverse of its pose, refracted by its water zone's own
// surface displacement, softened, tinted and faded with depth, and hidden where the painted
// surface light of the artwork is bright. One full-target triangle per frame of the zone
// shader's "swimmerFragment"; everything per frame travels in seven uniform rows.
//
// The patch is as large as the fish's largest pose of its lap plus room for the blur and the
// refraction, fixed for the pass's life, so the zone's surfaces never change size. Sprite and
// backing textures and the patch size are shared through the apply's caches, the pipeline
// through a process-wide cache. Main thread only; nothing changes after construction.

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "base/affine_transform.h"
#include "base/geometry.h"
#include "core/simulations/v2_swimmer.h"
#include "core/zones/swimmer/v2_swimmer_model.h"
#include "core/zones/v2_pass_gl.h"
#include "core/zones/v2_zone_inputs.h"
#include "platform/gpu/surface.h"
#include "platform/graphics/image.h"
#include "platform/layers/layer_state.h"

namespace zorvik {

namespace gpu {
class Buffer;
class CommandBuffer;
class CounterSampleBuffer;
class Device;
class RenderPipeline;
class Texture;
}  // namespace gpu

class V2Zone;

class V2SwimmerPass : public V2GlPass {
public:
    using Uniforms = V2SwimmerModel::Uniforms;
    using Sprites = V2SwimmerModel::Sprites;

    // Pipelines of the swimmer fragment, by "swimmer"; shared by every pass of the process.
    static std::unordered_map<std::string, std::shared_ptr<const gpu::RenderPipeline>>& pipelineCache();

    // The pass over a model made here (V2SwimmerModel's arguments and errors; with in-memory
    // caches, the CPU backend, the model lives in memory and the pass makes no GL object: its CPU
    // pass draws it). Throws the GPU's error when the shader cannot be built.
    V2SwimmerPass(std::shared_ptr<const V2Swimmer> model, int index, std::shared_ptr<V2Zone> water,
                  const Sprites& sprites, V2ZoneCaches* resources, const Rect& artwork, double density, double scale);

    // Clears the target and draws the fish at the scene time; with a sample buffer the pass is
    // timed into samples firstSample ..< firstSample + 4. False when no render encoder could be
    // had (nothing drawn).
    bool encode(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::Texture>& target,
                const std::shared_ptr<gpu::CounterSampleBuffer>& sampleBuffer, std::size_t firstSample,
                double time) const;
    // The kind's GL pass behind the zone: the frame above, the zone's motion unused.
    bool encode(const V2Zone&, gpu::CommandBuffer& commands, const std::shared_ptr<gpu::Texture>& target,
                const V2ZoneMotionOverrides&, double time, const std::shared_ptr<gpu::CounterSampleBuffer>& samples,
                std::size_t firstSample) override {
        return encode(commands, target, samples, firstSample, time);
    }

    const std::shared_ptr<const V2SwimmerModel>& swimmer() const { return swimmer_; }
    Rect patchRect(double time) const { return swimmer_->patchRect(time); }
    Rect patchFrame(double time) const { return swimmer_->patchFrame(time); }
    Uniforms uniforms(double time) const { return swimmer_->uniforms(time); }
    int index() const { return swimmer_->index(); }
    Size size() const { return swimmer_->size(); }
    const std::shared_ptr<V2Zone>& water() const { return swimmer_->water(); }
    const std::shared_ptr<const gpu::RenderPipeline>& pipeline() const { return pipeline_; }
    const std::shared_ptr<gpu::Buffer>& blank() const { return blank_; }
    bool isInMemory() const { return swimmer_->isInMemory(); }
    static Size patchSize(const V2Swimmer& model, double scale, double density, double pad) {
        return V2SwimmerModel::patchSize(model, scale, density, pad);
    }

private:
    std::shared_ptr<const V2SwimmerModel> swimmer_;
    std::shared_ptr<gpu::Device> device_;
    std::shared_ptr<const gpu::RenderPipeline> pipeline_;
    std::shared_ptr<gpu::Buffer> blank_;
};

}  // namespace zorvik
