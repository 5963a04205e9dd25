/*
 * Draws one firefly entry on the GPU. One instanced draw of six vertices per firefly runs the
 * shared wander in the vertex shader, reading the model's buffer and texture array. The first
 * constructor builds the model itself; the second reuses one the zone holds. A pipeline exists
 * only with a device, and encode answers false without one. Each frame, encode uploads the model's
 * two configuration vectors plus the time folded into one period.
 */
#include "core/zones/firefly/v2_firefly_pass_gl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/motion_error.h"
#include "core/simulations/v2_pass_support.h"
#include "core/simulations/v2_particle_images.h"
#include "core/simulations/v2_particles.h"
#include "core/simulations/v2_random.h"
#include "platform/gpu/buffer.h"
#include "platform/gpu/gpu_error.h"

namespace zorvik {

// Each instance is two triangles over the unit corners, scaled by the quad size around the
// wandering centre and mapped to clip space with y flipped. uv reaches painted / edge so reduced
// sprites sample only their painted corner; fragments outside the region write transparent black.
const char* const V2FireflyPass::shaderSource = R"(
layout(std430, binding = 0) readonly buffer Fireflies { vec4 fireflies[]; };
// c0: target size, peak alpha, period; c1: region origin and size in target pixels; c2.x: time mod period.
layout(std140, binding = 1) uniform Frame { vec4 c0; vec4 c1; vec4 c2; };
VARYING vec2 uv;
VARYING float alpha;
FLAT_VARYING int sprite;
#ifdef ZORVIK_VERTEX
void fireflyVertex() {
    const vec2 corners[6] = vec2[](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(0, 1), vec2(1, 0), vec2(1, 1));
    const float tau = 6.283185307179586;
    vec2 corner = corners[gl_VertexID];
    vec4 seed = fireflies[2 * gl_InstanceID];       // pulse phase, bob phase, home x, home y
    vec4 shape = fireflies[2 * gl_InstanceID + 1];  // quad size, texture edge, painted extent
    float cycle = fract(c2.x / c0.w);
    float phase = fract(cycle + seed.x);
    float angle = tau * (cycle + seed.y);
    vec2 centre = c1.xy + c1.zw * vec2(0.08 + 0.84 * seed.z + 0.04 * sin(angle),
                                       0.08 + 0.84 * seed.w + 0.025 * cos(angle + tau * seed.y));
    vec2 point = centre + (corner - 0.5) * shape.x;
    gl_Position = vec4(point.x / c0.x * 2.0 - 1.0, 1.0 - point.y / c0.y * 2.0, 0.0, 1.0);
    uv = corner * shape.z / shape.y;
    float pulse = sin(3.141592653589793 * phase);
    alpha = c0.z * pulse * pulse;
    sprite = gl_InstanceID;
}
#endif
#ifdef ZORVIK_FRAGMENT
layout(binding = 0) uniform sampler2DArray glows;
layout(location = 0) out vec4 color;
void fireflyFragment() {
    vec2 p = gl_FragCoord.xy;
    if (any(lessThan(p, c1.xy)) || any(greaterThanEqual(p, c1.xy + c1.zw))) {
        color = vec4(0.0);
        return;
    }
    color = texture(glows, vec3(uv, float(sprite))) * alpha;
}
#endif
)";

// The model gets the raw device pointer, so a null device makes its sprites and buffer in memory.
V2FireflyPass::V2FireflyPass(const Scene& scene, const SceneNode& node, std::shared_ptr<gpu::Device> device,
                             double scale, const Rect& pixelRect)
    : V2FireflyPass(std::make_shared<const V2FireflyModel>(scene, node, device.get(), scale, pixelRect), device) {}

V2FireflyPass::V2FireflyPass(std::shared_ptr<const V2FireflyModel> fireflies, const std::shared_ptr<gpu::Device>& device)
    : fireflies_(std::move(fireflies)) {
    // No device leaves pipeline_ null, which encode reads as a pass made in memory.
    if (device) pipeline_ = V2PassSupport::premultipliedPipeline(*device, shaderSource, "fireflyVertex", "fireflyFragment");
}

bool V2FireflyPass::encode(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::Texture>& target,
                           const std::shared_ptr<gpu::CounterSampleBuffer>& sampleBuffer, std::size_t firstSample,
                           double time) const {
    if (!pipeline_) return false;  // made in memory: drawn by its CPU pass only
    gpu::RenderCommandEncoder* encoder =
        commandBuffer.makeRenderCommandEncoder(V2PassSupport::clearingPass(target, sampleBuffer, firstSample));
    if (!encoder) return false;
    // Hours of scene time are folded into one period on the CPU, in doubles, so the shader's
    // floats only ever see a time below the period.
    const auto& configuration = fireflies_->configuration();
    // Three vec4s, 48 bytes, matching the std140 Frame block c0, c1 and c2 the shader declares.
    std::array<std::array<float, 4>, 3> uniforms{
        configuration[0], configuration[1], {static_cast<float>(std::fmod(time, fireflies_->period())), 0, 0, 0}};
    encoder->setRenderPipeline(pipeline_);
    encoder->setStorageBuffer(0, fireflies_->particles());
    encoder->setUniformBytes(1, uniforms.data(), sizeof uniforms);
    // Linear filtering with zero outside the slice, so glow edges fade rather than repeat.
    encoder->setTexture(0, fireflies_->texture(), gpu::SamplerDescriptor::make(gpu::SamplerFilter::linear, gpu::SamplerAddress::clampToZero));
    // With no fireflies the target is still cleared, but nothing is drawn; six vertices make each
    // instance's quad.
    if (fireflies_->count() > 0) encoder->draw(gpu::PrimitiveType::triangle, 0, 6, fireflies_->count());
    encoder->endEncoding();
    return true;
}

}  // namespace zorvik
