#pragma once

// The GPU side of one field zone: the library of the common prelude and the style's source, the
// forms, optional extra and finish pipelines, the forms and extra targets (RGBA16F), the zone's
// mask and painting as textures, and for direct finishing a pre-rendered grain surface. Each
// frame encodes up to three render passes into the caller's command buffer; the caller commits.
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

    // Builds everything in order; the first failure is thrown and nothing partly built remains:
    // ManifestV2Error for direct finishing of a non-opaque field ("fieldFinish") and for a
    // function missing from the style ("field.style"), ShaderCompileError for GLSL that does not
    // compile, MotionError exportFailed for textures, bitmaps or crops that cannot be made.
    // Mask and painting are used only when both are given. `box` and `domain` are in backing
    // pixels of the display, `artwork` in points. Without a device (the CPU backend) it makes only
    // what the field's CPU pass and its zone read: the mask, painting and static grain, in
    // memory, no pipeline (encode then answers false).
    V2FieldPass(V2FieldSpec spec, ImageRef painting, ImageRef mask, std::shared_ptr<gpu::Device> device,
                V2FieldColor color, V2FieldFinish finish, const Rect& box, const Rect& domain, const Rect& artwork,
                double backingScale, double renderScale);

    // A pass that only describes its field and draws nothing (encode answers false): for hosts
    // that read a field's description without rendering it.
    explicit V2FieldPass(V2FieldSpec spec) : spec(std::move(spec)) {}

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

    // The uniform record at scene time t, and the same at a loop phase given in radians.
    FieldUniforms uniforms(double time) const;
    FieldUniforms uniformsAtPhase(float phase) const;

    // Box size for native finishing, scratch size for direct finishing.
    Size targetPixelSize() const;
    // Bytes of the floating-point targets (8 per texel).
    std::size_t memoryEstimate() const;
    std::size_t maskBytes() const;
    std::size_t paintingBytes() const;
    // SHA-256 (hex) of spec key, box, domain, render scale, finish and colour, joined by ":".
    std::string identityKey() const;
    // A rectangle as it reads in keys: "(x, y, width, height)" in canonical number text.
    static std::string rectText(const Rect& rect);
    // The static grain surface of a direct-finish field with grain, else null.
    std::shared_ptr<gpu::Surface> grainSurface() const;
    // Process-unique (the image id space): the pass's identity in diagnostics.
    std::uint64_t id() const { return id_; }

    V2FieldSpec spec;
    Rect box;
    Rect domain;
    V2FieldColor color = V2FieldColor::srgb;
    V2FieldFinish finish = V2FieldFinish::native;
    double renderScale = 1;
    std::shared_ptr<gpu::Texture> scratch;
    std::shared_ptr<gpu::Texture> mask;
    std::shared_ptr<gpu::Texture> painting;
    std::shared_ptr<gpu::Texture> extra;
    std::shared_ptr<const gpu::RenderPipeline> pipeline;
    std::shared_ptr<const gpu::RenderPipeline> resolve;
    std::shared_ptr<const gpu::RenderPipeline> extraPipeline;
    std::shared_ptr<gpu::Texture> dummy;
    std::shared_ptr<V2ZoneSurfacePool> grainPool;
    // The mask's coverage bytes and the painting's BGRA8 pixels as uploaded (box size), kept for
    // the zone's CPU pass; empty and null without them.
    std::vector<std::uint8_t> maskCoverage;
    ImageRef paintingPixels;

private:
    void makeMaskAndPainting(const ImageRef& paintingImage, const ImageRef& maskImage, const Rect& artwork,
                             double backingScale, gpu::Device* device);
    void renderStaticGrain(const std::shared_ptr<gpu::Device>& device);
    // The same pixels drawn on the CPU into an in-memory pool.
    void drawStaticGrain();

    std::uint64_t id_ = Image::nextId();
    UniformBlock styleBlock_;  // the style's parameters padded to styleBlockVectors
};

}  // namespace zorvik
