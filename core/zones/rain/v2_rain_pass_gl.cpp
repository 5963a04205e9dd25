/*
 * Draws a rain pane's beads on the GPU. The constructors build or take the shared model and fetch
 * the premultiplied pipeline for the bead shader. Each encode takes a record buffer from the free
 * list or the device, fills it from the model on the CPU, and clears the target in one render
 * pass. When there are beads, the same pass issues one six-vertex instanced draw over them. The
 * command buffer's completed handler returns the buffer to the list, so a buffer stays out of the
 * list, unwritten, while the GPU may still read it.
 */
#include "core/zones/rain/v2_rain_pass_gl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "base/motion_error.h"
#include "core/simulations/v2_pass_support.h"
#include "platform/gpu/buffer.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/gpu_error.h"
#include "platform/gpu/library.h"
#include "platform/gpu/texture.h"

namespace zorvik {

// The vertex stage reads three vec4 per instance, matching Record. It spreads two triangles over
// centre ± extent and maps target pixels to clip space with y flipped. The fragment stage maps the
// pixel back through the stretch into the cell, writes zero outside the cell, and otherwise
// samples the atlas scaled by alpha.
const char* const V2RainBeadPass::shaderSource = R"(
// Per bead: (centre x, centre y, sx, sy) in target pixels, (cell x, y, width, height) in atlas
// pixels, (alpha, 0, 0, 0).
layout(std430, binding = 0) readonly buffer Beads { vec4 beads[]; };
layout(std140, binding = 1) uniform Target { vec4 targetSize; };
FLAT_VARYING vec2 centre;
FLAT_VARYING vec2 stretch;
FLAT_VARYING vec4 cell;
FLAT_VARYING float alpha;
#ifdef ZORVIK_VERTEX
void rainBeadVertex() {
    const vec2 corners[6] = vec2[](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(0, 1), vec2(1, 0), vec2(1, 1));
    vec4 a = beads[3 * gl_InstanceID];
    vec4 c = beads[3 * gl_InstanceID + 1];
    vec2 extent = c.zw * 0.5 * abs(a.zw) + 1.0;
    vec2 point = a.xy + (2.0 * corners[gl_VertexID] - 1.0) * extent;
    gl_Position = vec4(point.x / targetSize.x * 2.0 - 1.0, 1.0 - point.y / targetSize.y * 2.0, 0.0, 1.0);
    centre = a.xy;
    stretch = a.zw;
    cell = c;
    alpha = beads[3 * gl_InstanceID + 2].x;
}
#endif
#ifdef ZORVIK_FRAGMENT
layout(binding = 0) uniform sampler2D atlas;
layout(location = 0) out vec4 color;
void rainBeadFragment() {
    vec2 local = (gl_FragCoord.xy - centre) / stretch + cell.zw * 0.5;
    if (any(lessThan(local, vec2(0.0))) || any(greaterThan(local, cell.zw))) {
        color = vec4(0.0);
        return;
    }
    color = texturePixels(atlas, cell.xy + local) * alpha;
}
#endif
)";

// The model is built first, so its out_of_range and exportFailed errors come out before any
// pipeline work.
V2RainBeadPass::V2RainBeadPass(const V2RainGlass& model, std::int64_t pane, std::shared_ptr<gpu::Device> device,
                               const Rect& artwork, double density, double scale, const Rect& box)
    : V2RainBeadPass(std::make_shared<const V2RainModel>(model, pane, *device, artwork, density, scale, box), device) {}

V2RainBeadPass::V2RainBeadPass(std::shared_ptr<const V2RainModel> beads, std::shared_ptr<gpu::Device> device)
    : beads_(std::move(beads)), device_(std::move(device)) {
    // The device keeps one pipeline per source and state, so every pass of the device shares it.
    pipeline_ = V2PassSupport::premultipliedPipeline(*device_, shaderSource, "rainBeadVertex", "rainBeadFragment");
}

// A recycled buffer's length is not checked. Every buffer this pass asks for has the same length,
// because the model's slot count never changes.
std::shared_ptr<gpu::Buffer> V2RainBeadPass::takeBuffer(std::size_t length) {
    {
        // The lock is dropped before makeBuffer, so handlers returning buffers are not blocked
        // while the device allocates.
        std::lock_guard guard(lock_);
        if (!buffers_.empty()) {
            auto buffer = std::move(buffers_.back());
            buffers_.pop_back();
            return buffer;
        }
    }
    try {
        return device_->makeBuffer(length);
    } catch (const gpu::GpuError&) {
        // A GPU error becomes a null buffer, which encode reports as false.
        return nullptr;
    }
}

std::size_t V2RainBeadPass::freeBuffers() const {
    std::lock_guard guard(lock_);
    return buffers_.size();
}

bool V2RainBeadPass::encode(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::Texture>& target,
                            const std::shared_ptr<gpu::CounterSampleBuffer>& sampleBuffer, std::size_t firstSample,
                            double time) {
    // A pane with no slots still gets a one-record buffer.
    const std::size_t capacity = std::max<std::size_t>(1, beads_->slots().size());
    std::shared_ptr<gpu::Buffer> buffer = takeBuffer(capacity * recordBytes);
    if (!buffer) return false;
    // The records are written through the buffer's CPU contents before any GPU work is encoded.
    // The buffer is off the free list, so no other encode can write it.
    const std::size_t count = beads_->fillInstances(static_cast<Record*>(buffer->contents()), time);

    gpu::RenderCommandEncoder* encoder =
        commandBuffer.makeRenderCommandEncoder(V2PassSupport::clearingPass(target, sampleBuffer, firstSample));
    // The GPU never saw this buffer, so it goes straight back on the list.
    if (!encoder) {
        std::lock_guard guard(lock_);
        buffers_.push_back(std::move(buffer));
        return false;
    }
    // With no visible beads, the clearing pass alone leaves the target empty.
    if (count > 0) {
        // The target size is sent as a padded vec4 to fit the std140 uniform block.
        const std::array<float, 4> size{static_cast<float>(target->width()), static_cast<float>(target->height()), 0, 0};
        encoder->setRenderPipeline(pipeline_);
        encoder->setStorageBuffer(0, buffer, 0);
        encoder->setUniformBytes(1, size.data(), sizeof size);
        encoder->setTexture(0, beads_->atlas(),
                            gpu::SamplerDescriptor::make(gpu::SamplerFilter::linear, gpu::SamplerAddress::clampToZero));
        encoder->draw(gpu::PrimitiveType::triangle, 0, 6, static_cast<int>(count));
    }
    encoder->endEncoding();
    // The buffer goes back to the free list only when the GPU is done reading it; a pass that is
    // gone by then lets it go with the handler.
    commandBuffer.addCompletedHandler([weak = weak_from_this(), buffer](gpu::CommandBuffer&) mutable {
        if (const auto pass = weak.lock()) {
            std::lock_guard guard(pass->lock_);
            pass->buffers_.push_back(std::move(buffer));
        }
    });
    return true;
}

}  // namespace zorvik
