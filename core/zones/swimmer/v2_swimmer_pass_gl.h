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
    // The fragment's block: seven rows of four floats, std140.
    struct Uniforms {
        std::array<float, 4> origin;  // patch min x, min y (backing pixels), time in the water's period, refraction
        std::array<float, 4> body0;   // view backing pixels to body texels: (a, c, tx, 0)
        std::array<float, 4> body1;   // (b, d, ty, 0)
        std::array<float, 4> fin0;    // to fin texels: (a, c, tx, 1); (1, 0, 0, 0) without a fin
        std::array<float, 4> fin1;    // (b, d, ty, 0); (0, 1, 0, 0) without a fin
        std::array<float, 4> look;    // alpha, clarity at depth, reflection, threshold
        std::array<float, 4> tint;    // tint at depth, blur radius in backing pixels
    };
    static_assert(sizeof(Uniforms) == 112);

    // What the pass draws from besides the model. The layer tree decodes the sprites and makes
    // the still's surface (the one its artwork layer shows), so the zones need no image code.
    struct Sprites {
        ImageRef still;                            // the display's artwork still, backing pixels
        std::function<SurfaceRef()> stillSurface;  // its surface; asked only when no texture is cached
        ImageRef body;                             // the first body frame, decoded (BGRA, premultiplied)
        ImageRef fin;                              // the fin, decoded; none without a tail
    };

    // Pipelines of the swimmer fragment, by "swimmer"; shared by every pass of the process.
    static std::unordered_map<std::string, std::shared_ptr<const gpu::RenderPipeline>>& pipelineCache();

    // index: the swimmer's place in the scene's "swimmers"; water: the zone the look names, if
    // the scene has it; artwork in view points, density in view points per scene unit, scale in
    // backing pixels per point. Throws MotionError invalid for a swimmer without an underwater
    // look, MotionError export for textures or buffers that cannot be made and sprites without
    // pixels, and the GPU's error when the shader cannot be built. With in-memory caches (the
    // CPU backend) its textures live in memory and it makes no GL object: its CPU pass draws it.
    V2SwimmerPass(std::shared_ptr<const V2Swimmer> model, int index, std::shared_ptr<V2Zone> water,
                  const Sprites& sprites, V2ZoneCaches* resources, const Rect& artwork, double density, double scale);

    // The patch at a scene time, backing pixels: the fixed size centred (floored) on the pose's
    // bounds.
    Rect patchRect(double time) const;
    // The same in view points.
    Rect patchFrame(double time) const;
    // The depth at a time: a turning fish sinks toward depth 1 by its turnDive.
    double depth(double time) const;
    Uniforms uniforms(double time) const;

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

    const std::shared_ptr<const V2Swimmer>& model() const { return model_; }
    const V2Swimmer::Underwater& under() const { return under_; }
    int index() const { return index_; }
    const Rect& artwork() const { return artwork_; }
    double density() const { return density_; }
    double scale() const { return scale_; }
    Size size() const { return size_; }
    const std::shared_ptr<V2Zone>& water() const { return water_; }
    const std::shared_ptr<gpu::Texture>& body() const { return body_; }
    const std::shared_ptr<gpu::Texture>& fin() const { return fin_; }
    const std::shared_ptr<gpu::Texture>& backing() const { return backing_; }
    const std::shared_ptr<const gpu::RenderPipeline>& pipeline() const { return pipeline_; }
    const std::shared_ptr<gpu::Buffer>& blank() const { return blank_; }
    // Made without the GL device, for its CPU pass (encode then draws nothing).
    bool isInMemory() const { return device_ == nullptr; }

    // The patch size of the given placement, computed from M = max(round(lap × 24), 48) poses of
    // one lap (the cache key's work).
    static Size patchSize(const V2Swimmer& model, double scale, double density, double pad);

private:
    std::shared_ptr<const V2Swimmer> model_;
    V2Swimmer::Underwater under_;
    int index_ = 0;
    Rect artwork_;
    double density_ = 1;
    double scale_ = 1;
    Size size_;
    std::shared_ptr<V2Zone> water_;
    std::shared_ptr<gpu::Device> device_;
    std::shared_ptr<gpu::Texture> body_;
    std::shared_ptr<gpu::Texture> fin_;
    std::shared_ptr<gpu::Texture> backing_;
    std::shared_ptr<const gpu::RenderPipeline> pipeline_;
    std::shared_ptr<gpu::Buffer> blank_;
};

}  // namespace zorvik
