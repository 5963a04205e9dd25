#pragma once

// The GPU drawing of the beads of one rain pane: each frame writes one 48-byte record per visible
// bead of the pane's model (V2RainModel, which holds the atlas of bead images) and draws them all
// with one instanced quad draw into the rain zone's surface. The records go into buffers
// taken from a locked free list; a command buffer's completion hands its buffer back, so a
// buffer the GPU may still read is never written.
//
// Made for one pane at tree build time and shared by the trees of an apply (the rain zone keys
// it); construction and encoding on the main thread, completion handlers wherever the command
// buffer runs them (they only touch the free list).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/geometry.h"
#include "core/simulations/v2_rain_glass.h"
#include "core/zones/rain/v2_rain_model.h"
#include "core/zones/v2_pass_gl.h"

namespace zorvik {

namespace gpu {
class Buffer;
class CommandBuffer;
class CounterSampleBuffer;
class Device;
class RenderPipeline;
class Texture;
}  // namespace gpu

class V2RainBeadPass : public V2GlPass, public std::enable_shared_from_this<V2RainBeadPass> {
public:
    static constexpr int atlasWidth = V2RainModel::atlasWidth;
    static constexpr std::size_t recordBytes = 48;  // three vec4 of floats
    using Record = V2RainModel::Record;
    static_assert(sizeof(Record) == recordBytes);

    // The GLSL of "rainBeadVertex" and "rainBeadFragment".
    static const char* const shaderSource;

    // The pass over a model made here (V2RainModel's arguments and errors), and the GPU's error
    // when the shader or the pipeline cannot be built.
    V2RainBeadPass(const V2RainGlass& model, std::int64_t pane, std::shared_ptr<gpu::Device> device,
                   const Rect& artwork, double density, double scale, const Rect& box);
    // The pass over a model the zone holds.
    V2RainBeadPass(std::shared_ptr<const V2RainModel> beads, std::shared_ptr<gpu::Device> device);

    // Clears the target and draws the pane's beads at the scene time. With a sample buffer the
    // pass is timed into samples firstSample ..< firstSample + 4. False when no bead buffer can
    // be had or no render encoder made (nothing drawn, the target left as it was).
    bool encode(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::Texture>& target,
                const std::shared_ptr<gpu::CounterSampleBuffer>& sampleBuffer, std::size_t firstSample,
                double time);
    // The kind's GL pass behind the zone: the frame above, the zone's motion unused.
    bool encode(const V2Zone&, gpu::CommandBuffer& commands, const std::shared_ptr<gpu::Texture>& target,
                const V2ZoneMotionOverrides&, double time, const std::shared_ptr<gpu::CounterSampleBuffer>& samples,
                std::size_t firstSample) override {
        return encode(commands, target, samples, firstSample, time);
    }

    const std::shared_ptr<const gpu::RenderPipeline>& pipeline() const { return pipeline_; }
    const std::shared_ptr<const V2RainModel>& beads() const { return beads_; }
    const std::shared_ptr<gpu::Texture>& atlas() const { return beads_->atlas(); }
    // Buffers waiting on the free list now.
    std::size_t freeBuffers() const;

    using Packing = V2RainModel::Packing;
    static Packing pack(const V2RainGlass::Range& beadRadius, double density, double scale) {
        return V2RainModel::pack(beadRadius, density, scale);
    }

private:
    std::shared_ptr<gpu::Buffer> takeBuffer(std::size_t length);

    std::shared_ptr<const gpu::RenderPipeline> pipeline_;
    std::shared_ptr<const V2RainModel> beads_;
    std::shared_ptr<gpu::Device> device_;
    mutable std::mutex lock_;  // guards buffers_
    std::vector<std::shared_ptr<gpu::Buffer>> buffers_;
};

}  // namespace zorvik
