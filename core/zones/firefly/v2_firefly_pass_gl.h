#pragma once

// The GPU drawing of one "FIREFLY" entry: every firefly of the entry in one instanced draw of
// glow sprites into a firefly zone's surface. All motion runs in the vertex shader from the scene
// time (the seeded wander of the layer tree's firefly pose, without "flight"), so a frame costs
// one 48-byte uniform block and one draw however many fireflies there are; the CPU only prepares
// the per-firefly constants and one sprite per firefly, once.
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
#include "core/zones/v2_pass_gl.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/counter_sample_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/library.h"
#include "platform/gpu/texture.h"

namespace zorvik {

class V2FireflyPass : public V2GlPass {
public:
    // What the pass reads of the scene (the tree fills it from its motion).
    struct Scene {
        std::vector<double> radii;  // each firefly's glow radius at time 0, points
        Rect region;                // the entry's region, view points
        double loop = 12;           // seconds
    };

    // Sprites of one entry stay within this many bytes on the GPU; beyond, every sprite is
    // painted at one reduced scale and stretched over its full size when drawn.
    static constexpr double spriteBudgetBytes = 64.0 * 1024 * 1024;

    // The GLSL of "fireflyVertex" and "fireflyFragment".
    static const char* const shaderSource;

    // pixelRect: the zone's rectangle in backing pixels. Without a device (the CPU backend) the
    // sprites and constants are made in memory for the zone's CPU pass and there is no pipeline:
    // encode then answers false. Throws MotionError export when the sprites, the texture or the
    // buffer cannot be made, and the GPU error when the shader or the pipeline cannot be built.
    V2FireflyPass(const Scene& scene, const SceneNode& node, std::shared_ptr<gpu::Device> device, double scale,
                  const Rect& pixelRect);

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
    const std::shared_ptr<gpu::Texture>& texture() const { return texture_; }
    const std::shared_ptr<gpu::Buffer>& particles() const { return particles_; }
    int count() const { return count_; }
    // The particle period P in full precision (the uniform block holds it as a float).
    double period() const { return period_; }
    const std::array<std::array<float, 4>, 2>& configuration() const { return configuration_; }
    // Per firefly: the quad's size in target pixels and the sprite's painted extent in the
    // texture (equal unless the budget reduced the paint).
    const std::vector<std::array<float, 4>>& shapes() const { return shapes_; }

private:
    std::shared_ptr<const gpu::RenderPipeline> pipeline_;
    std::shared_ptr<gpu::Texture> texture_;
    std::shared_ptr<gpu::Buffer> particles_;
    int count_ = 0;
    double period_ = 12;  // seconds, in full precision for folding the time
    std::array<std::array<float, 4>, 2> configuration_{};
    std::vector<std::array<float, 4>> shapes_;
};

}  // namespace zorvik
