#pragma once

// What every instanced pass of the simulations sets up the same way: a render pass that clears
// its target to transparent black and keeps the result, timed into four samples when a sample
// buffer is given, and a pipeline that composites premultiplied colour into a BGRA8 target.

#include <cstddef>
#include <memory>
#include <string>

#include "platform/gpu/command_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/library.h"

namespace zorvik::V2PassSupport {

inline gpu::RenderPassDescriptor clearingPass(const std::shared_ptr<gpu::Texture>& target,
                                              const std::shared_ptr<gpu::CounterSampleBuffer>& sampleBuffer,
                                              std::size_t firstSample) {
    gpu::RenderPassDescriptor pass;
    pass.target = target;
    pass.loadAction = gpu::LoadAction::clear;
    pass.storeAction = gpu::StoreAction::store;
    pass.clearColor = {0, 0, 0, 0};
    pass.sampleBuffer = sampleBuffer;
    pass.firstSampleIndex = firstSample;
    return pass;
}

// Compiled once per device and source: the device caches libraries and pipelines.
inline std::shared_ptr<const gpu::RenderPipeline> premultipliedPipeline(gpu::Device& device, const std::string& source,
                                                                        const char* vertex, const char* fragment) {
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.library = device.makeLibrary(source);
    descriptor.vertexFunction = vertex;
    descriptor.fragmentFunction = fragment;
    descriptor.colorFormat = gpu::PixelFormat::bgra8Unorm;
    descriptor.blend = gpu::BlendState::premultipliedOver();
    return device.makeRenderPipeline(descriptor);
}

}  // namespace zorvik::V2PassSupport
