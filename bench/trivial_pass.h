#pragma once

// The cheapest full-target pass: one triangle writing a gradient, nothing read. Benchmarks of
// real passes measure against it, side by side in the same run.

#include <memory>

#include "platform/gpu/command_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/library.h"

namespace zorvik::bench {

inline std::shared_ptr<const gpu::RenderPipeline> gradientPipeline(gpu::Device& device) {
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.library = device.makeLibrary(R"(
VARYING vec2 uv;
#ifdef ZORVIK_VERTEX
void fullTarget() { gl_Position = fullTargetPosition(gl_VertexID); uv = fullTargetUV(gl_VertexID); }
#endif
#ifdef ZORVIK_FRAGMENT
layout(location = 0) out vec4 color;
void gradient() { color = vec4(uv, 0.5, 1.0); }
#endif
)");
    descriptor.vertexFunction = "fullTarget";
    descriptor.fragmentFunction = "gradient";
    return device.makeRenderPipeline(descriptor);
}

// Draws the gradient over the whole target, commits and waits for the GPU.
inline void drawGradient(gpu::Device& device, const std::shared_ptr<const gpu::RenderPipeline>& pipeline,
                         const std::shared_ptr<gpu::Texture>& target) {
    auto commands = device.makeCommandBuffer();
    gpu::RenderPassDescriptor pass;
    pass.target = target;
    pass.loadAction = gpu::LoadAction::dontCare;
    auto* encoder = commands->makeRenderCommandEncoder(pass);
    encoder->setRenderPipeline(pipeline);
    encoder->draw(gpu::PrimitiveType::triangle, 0, 3);
    encoder->endEncoding();
    commands->commit();
    commands->waitUntilCompleted();
}

}  // namespace zorvik::bench
