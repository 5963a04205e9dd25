#pragma once

// The GPU side of one field zone: the library of the common prelude and the style's source, the
// forms, optional extra and finish pipelines, the forms and extra targets (RGBA16F), the model's
// mask and painting as textures, and for direct finishing a pre-rendered grain surface. Each
// frame encodes up to three render passes into the caller's command buffer; the caller commits.
// What the field is (its description, box, colour, finish, mask coverage, painting) is its
// model's (V2FieldModel), which the CPU pass and the zone's callers read too.
//
// It lives beside the zones (not in core/fields) because its grain surface is a zone surface
// pool, and the fields library lies below the zones library.
//
// Made once per distinct field configuration of an apply and shared through the scene
// resources; immutable after construction except for what encode writes into its textures.
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "core/fields/v2_field_common.h"
#include "core/fields/v2_field_spec.h"
#include "core/zones/field/v2_field_model.h"
#include "core/zones/v2_pass_gl.h"
#include "core/zones/v2_zone_surface_pool.h"
#include "platform/graphics/image.h"

namespace zorvik {

namespace gpu {
class CommandBuffer;
class CounterSampleBuffer;
class Device;
class RenderPipeline;
class Texture;
}  // namespace gpu

class V2FieldPass : public V2GlPass {
public:
    // The style block is bound padded to this many vectors, as the prelude declares it.
    static constexpr std::size_t styleBlockVectors = fieldStyleBlockVectors;

    // The pass over a model made here (V2FieldModel::make, whose errors it throws first).
    V2FieldPass(V2FieldSpec spec, ImageRef painting, ImageRef mask, std::shared_ptr<gpu::Device> device,
                V2FieldColor color, V2FieldFinish finish, const Rect& box, const Rect& domain, const Rect& artwork,
                double backingScale, double renderScale);
    // The pass over a model the zone holds. Builds everything in order; the first failure is
    // thrown and nothing partly built remains: ManifestV2Error for a function missing from the
    // style ("field.style"), ShaderCompileError for GLSL that does not compile, MotionError
    // exportFailed for textures that cannot be made. Without a device (the CPU backend) it makes
    // only what the zone reads beside the model: the mask and painting textures and the static
    // grain, in memory, no pipeline (encode then answers false).
    V2FieldPass(std::shared_ptr<const V2FieldModel> model, const std::shared_ptr<gpu::Device>& device);

    // One frame at scene time t into `target` (of targetPixelSize): forms, extra, finish. With a
    // sample buffer the finish pass writes four samples from `sampleIndex` on. False, having
    // encoded nothing further, for a time that is not finite, a pass without pipelines, or an
    // encoder that cannot be made.
    bool encode(gpu::CommandBuffer& commands, const std::shared_ptr<gpu::Texture>& target,
                const std::shared_ptr<gpu::CounterSampleBuffer>& samples, std::size_t sampleIndex,
                double time) const;
    // The same with a uniform record of the caller's choice (any phase, e.g. exactly 2π).
    bool encode(gpu::CommandBuffer& commands, const std::shared_ptr<gpu::Texture>& target,
                const std::shared_ptr<gpu::CounterSampleBuffer>& samples, std::size_t sampleIndex,
                const FieldUniforms& uniforms) const;
    // The kind's GL pass behind the zone: the frame above, the zone's motion unused.
    bool encode(const V2Zone&, gpu::CommandBuffer& commands, const std::shared_ptr<gpu::Texture>& target,
                const V2ZoneMotionOverrides&, double time, const std::shared_ptr<gpu::CounterSampleBuffer>& samples,
                std::size_t firstSample) override {
        return encode(commands, target, samples, firstSample, time);
    }

    const std::shared_ptr<const V2FieldModel>& model() const { return model_; }
    // The model's uniform record at scene time t, and the same at a loop phase given in radians.
    FieldUniforms uniforms(double time) const { return model_->uniforms(time); }
    FieldUniforms uniformsAtPhase(float phase) const { return model_->uniformsAtPhase(phase); }

    // Box size for native finishing, the forms target's for direct finishing.
    Size targetPixelSize() const { return model_->targetPixelSize(); }
    // Bytes of the floating-point targets made (8 per texel).
    std::size_t memoryEstimate() const;
    static std::string rectText(const Rect& rect) { return V2FieldModel::rectText(rect); }
    // The static grain surface of a direct-finish field with grain, else null.
    std::shared_ptr<gpu::Surface> grainSurface() const;

    std::shared_ptr<gpu::Texture> scratch;
    std::shared_ptr<gpu::Texture> mask;
    std::shared_ptr<gpu::Texture> painting;
    std::shared_ptr<gpu::Texture> extra;
    std::shared_ptr<const gpu::RenderPipeline> pipeline;
    std::shared_ptr<const gpu::RenderPipeline> resolve;
    std::shared_ptr<const gpu::RenderPipeline> extraPipeline;
    std::shared_ptr<gpu::Texture> dummy;
    std::shared_ptr<V2ZoneSurfacePool> grainPool;

private:
    void makeMaskAndPainting(gpu::Device* device);
    void renderStaticGrain(const std::shared_ptr<gpu::Device>& device);
    // The same pixels drawn on the CPU into an in-memory pool.
    void drawStaticGrain();

    std::shared_ptr<const V2FieldModel> model_;
    UniformBlock styleBlock_;  // the style's parameters padded to styleBlockVectors
};

}  // namespace zorvik
