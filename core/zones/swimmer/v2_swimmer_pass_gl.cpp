/*
 * Builds the GPU drawing of an underwater swimmer and encodes its frames. The constructor rejects
 * models without an underwater look and decides whether the fish lives in memory for its CPU pass.
 * It then makes the shared V2SwimmerModel; only when there is a device does it take the fragment
 * pipeline from a process-wide cache and a 256-byte blank buffer. encode binds the uniforms, the
 * water constants or that blank buffer, and five textures, with the body texture standing in for
 * any that are absent.
 */
#include "core/zones/swimmer/v2_swimmer_pass_gl.h"

#include <algorithm>
#include <cmath>

#include "base/motion_error.h"
#include "base/number_text.h"
#include "core/zones/v2_pass_cpu.h"
#include "core/zones/v2_zone.h"
#include "core/zones/v2_zone_resources.h"
#include "core/zones/water/v2_water_surface.h"
#include "core/zones/water/v2_zone_shader.h"
#include "platform/gpu/buffer.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/gpu_error.h"
#include "platform/gpu/library.h"
#include "platform/gpu/texture.h"

namespace zorvik {

// Created on first call and kept for the process; the only key used here is "swimmer", so it holds
// one pipeline.
std::unordered_map<std::string, std::shared_ptr<const gpu::RenderPipeline>>& V2SwimmerPass::pipelineCache() {
    static std::unordered_map<std::string, std::shared_ptr<const gpu::RenderPipeline>> cache;
    return cache;
}

V2SwimmerPass::V2SwimmerPass(std::shared_ptr<const V2Swimmer> model, int index, std::shared_ptr<V2Zone> water,
                             const Sprites& sprites, V2ZoneCaches* resources, const Rect& artwork, double density,
                             double scale) {
    // Rejected before any device is fetched.
    if (!model || !model->underwater()) throw MotionError::invalid();
    // On the CPU backend the fish is drawn by its CPU pass: its textures live in memory.
    const bool inMemory = resources && resources->inMemory && V2CpuPasses::has(v2SwimmerKind()->mode());
    if (!inMemory) device_ = sharedMetalDevice();
    // Null when in memory, which makes the model keep its textures in memory and leaves pipeline_
    // unset.
    gpu::Device* device = device_.get();
    swimmer_ = std::make_shared<const V2SwimmerModel>(std::move(model), index, std::move(water), sprites, resources,
                                                      artwork, density, scale, device);
    if (device) {
        auto& pipelines = pipelineCache();
        if (const auto found = pipelines.find("swimmer"); found != pipelines.end()) {
            pipeline_ = found->second;
        } else {
            gpu::RenderPipelineDescriptor descriptor;
            // On a cache miss the library is compiled from the shader source, once per process; a
            // failed build throws from here.
            descriptor.library = device->makeLibrary(V2ZoneShader::source);
            descriptor.vertexFunction = "waterVertex";
            descriptor.fragmentFunction = "swimmerFragment";
            descriptor.colorFormat = gpu::PixelFormat::bgra8Unorm;
            pipeline_ = device->makeRenderPipeline(descriptor);
            pipelines.emplace("swimmer", pipeline_);
        }
        try {
            // Bound at slot 1 in place of water constants when there is no water surface; failure
            // to make it becomes exportFailed.
            blank_ = device->makeBuffer(256);
        } catch (const gpu::GpuError&) {
            throw MotionError::exportFailed();
        }
    }

}

bool V2SwimmerPass::encode(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::Texture>& target,
                           const std::shared_ptr<gpu::CounterSampleBuffer>& sampleBuffer, std::size_t firstSample,
                           double time) const {
    if (!pipeline_) return false;  // made in memory: drawn by its CPU pass only
    // The pass's defaults clear the target to transparent and store it.
    gpu::RenderPassDescriptor pass;
    pass.target = target;
    pass.sampleBuffer = sampleBuffer;
    pass.firstSampleIndex = firstSample;
    gpu::RenderCommandEncoder* encoder = commandBuffer.makeRenderCommandEncoder(pass);
    if (!encoder) return false;
    const Uniforms u = swimmer_->uniforms(time);
    const std::shared_ptr<V2Zone>& waterZone = swimmer_->water();
    // Reads outside a texture return zero, so sprites and mask end transparent at their edges.
    const auto transparentOutside =
        gpu::SamplerDescriptor::make(gpu::SamplerFilter::linear, gpu::SamplerAddress::clampToZero);
    const V2WaterSurface* surface = waterZone ? V2WaterSurface::of(*waterZone) : nullptr;
    // Water counts only when the zone is a water surface with a constants buffer; flow and mask
    // are then bound only if present.
    const bool water = surface && surface->constants;
    encoder->setRenderPipeline(pipeline_);
    encoder->setUniformBytes(0, &u, sizeof u);
    if (water)
        encoder->setUniformBuffer(1, surface->constants, 0, surface->constants->length());
    else
        encoder->setUniformBuffer(1, blank_, 0, blank_->length());
    encoder->setTexture(0, swimmer_->backing(), gpu::SamplerDescriptor::linearClamp());
    // Without flow, slot 1 gets the body texture so every slot is bound; real flow repeats, so the
    // field tiles.
    if (water && surface->flow)
        encoder->setTexture(1, surface->flow,
                            gpu::SamplerDescriptor::make(gpu::SamplerFilter::linear, gpu::SamplerAddress::repeat));
    else
        encoder->setTexture(1, swimmer_->body(), transparentOutside);
    const std::shared_ptr<gpu::Texture>& body = swimmer_->body();
    // The mask slot, like the fin slot below, falls back to the body texture.
    encoder->setTexture(2, water && waterZone->maskTexture ? waterZone->maskTexture : body, transparentOutside);
    encoder->setTexture(3, body, transparentOutside);
    encoder->setTexture(4, swimmer_->fin() ? swimmer_->fin() : body, transparentOutside);
    encoder->draw(gpu::PrimitiveType::triangle, 0, 3);
    encoder->endEncoding();
    return true;
}

}  // namespace zorvik
