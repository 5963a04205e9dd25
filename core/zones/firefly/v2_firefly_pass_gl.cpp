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

namespace {

double spriteEdge(double scale, double radius) { return std::max(2.0, std::ceil(scale * (2 * 3.6 * radius + 2))); }

}  // namespace

V2FireflyPass::V2FireflyPass(const Scene& scene, const SceneNode& node, std::shared_ptr<gpu::Device> device,
                             double scale, const Rect& pixelRect) {
    count_ = std::min(V2Random::entryCount(node, V2Particles::countLimit), static_cast<int>(scene.radii.size()));
    const auto count = static_cast<std::size_t>(count_);
    // Memory knows no texture limits of its own; the sprite budget still bounds it.
    const gpu::Device::Limits limits =
        device ? device->limits() : gpu::Device::Limits{std::numeric_limits<int>::max(), std::numeric_limits<int>::max()};

    // Every sprite's own edge; the texture edge is the largest. When count slices of that edge
    // would pass the budget or the GPU's limit, all sprites are painted at one reduced scale.
    std::vector<double> edges(count);
    double f = 2;
    for (std::size_t i = 0; i < count; ++i) f = std::max(f, edges[i] = spriteEdge(scale, scene.radii[i]));
    const double slices = std::max<double>(1, static_cast<double>(count));
    double reduce = 1;
    const double budgetEdge = std::floor(std::sqrt(spriteBudgetBytes / (4 * slices)));
    const double edgeLimit = std::min<double>(limits.maxTextureSize, budgetEdge);
    if (f > edgeLimit) reduce = edgeLimit / f;
    std::vector<double> painted(count);
    double paintedEdge = 2;
    for (std::size_t i = 0; i < count; ++i) {
        painted[i] = reduce == 1 ? edges[i] : std::clamp(std::floor(edges[i] * reduce), 2.0, edgeLimit);
        paintedEdge = std::max(paintedEdge, painted[i]);
    }
    if (!(paintedEdge <= edgeLimit) || slices > limits.maxArrayLayers) throw MotionError::exportFailed();
    const int edge = static_cast<int>(paintedEdge);

    try {
        const gpu::TextureDescriptor descriptor{gpu::TextureType::texture2DArray, gpu::PixelFormat::rgba8Unorm, edge,
                                                edge, static_cast<int>(slices), gpu::shaderRead};
        texture_ = device ? device->makeTexture(descriptor) : gpu::Texture::makeInMemory(descriptor);
    } catch (const gpu::GpuError&) {
        throw MotionError::exportFailed();
    }

    const std::vector<double> r = V2Random::sequence(V2Random::entrySeed(node), 5 * count_);
    const double packed = node.number("color", 0);
    std::vector<float> vectors;
    vectors.reserve(8 * count);
    std::vector<std::uint8_t> slice(static_cast<std::size_t>(edge) * edge * 4);
    for (std::size_t i = 0; i < count; ++i) {
        const int n = static_cast<int>(painted[i]);
        const double radius = scene.radii[i];
        std::vector<std::uint8_t> bytes;
        try {
            BitmapContext sprite(n, n, BitmapLayout::rgbaPremultipliedLast);
            sprite.translate(n / 2.0, n / 2.0);
            // A reduced sprite holds the whole glow in fewer pixels: it is drawn at the scale
            // that maps its full extent onto its painted one.
            const double drawScale = scale * painted[i] / edges[i];
            sprite.scale(drawScale, drawScale);
            V2Particles::drawFireflyGlow(sprite, packed, 3.6 * radius, 0.3 * radius);
            bytes = sprite.copyBytes();
        } catch (const GraphicsError&) {
            throw MotionError::exportFailed();
        }
        std::fill(slice.begin(), slice.end(), 0);
        for (int y = 0; y < n; ++y)
            std::memcpy(&slice[static_cast<std::size_t>(y) * edge * 4], &bytes[static_cast<std::size_t>(y) * n * 4],
                        static_cast<std::size_t>(n) * 4);
        texture_->replaceRegion({0, 0, edge, edge}, static_cast<int>(i), slice.data(), static_cast<std::size_t>(edge) * 4);
        const double* own = &r[5 * i];
        const std::array<float, 4> shape{static_cast<float>(edges[i]), static_cast<float>(edge),
                                         static_cast<float>(painted[i]), 0};
        vectors.insert(vectors.end(), {static_cast<float>(own[0]), static_cast<float>(own[2]),
                                       static_cast<float>(own[3]), static_cast<float>(own[4])});
        vectors.insert(vectors.end(), shape.begin(), shape.end());
        shapes_.push_back(shape);
    }
    try {
        // A buffer of at least one vector, so an entry without fireflies still binds one.
        if (vectors.empty()) vectors.assign(4, 0);
        const std::size_t length = vectors.size() * sizeof(float);
        particles_ = device ? device->makeBuffer(vectors.data(), length) : gpu::Buffer::makeInMemory(vectors.data(), length);
    } catch (const gpu::GpuError&) {
        throw MotionError::exportFailed();
    }

    const double period = scene.loop / node.number("cyclesPerLoop", 1);
    period_ = period;
    configuration_[0] = {static_cast<float>(pixelRect.width), static_cast<float>(pixelRect.height),
                         static_cast<float>(node.number("alpha", 0.6)), static_cast<float>(period)};
    configuration_[1] = {static_cast<float>(scene.region.x * scale - pixelRect.x),
                         static_cast<float>(scene.region.y * scale - pixelRect.y),
                         static_cast<float>(scene.region.width * scale), static_cast<float>(scene.region.height * scale)};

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
    std::array<std::array<float, 4>, 3> uniforms{configuration_[0], configuration_[1],
                                                 {static_cast<float>(std::fmod(time, period_)), 0, 0, 0}};
    encoder->setRenderPipeline(pipeline_);
    encoder->setStorageBuffer(0, particles_);
    encoder->setUniformBytes(1, uniforms.data(), sizeof uniforms);
    encoder->setTexture(0, texture_, gpu::SamplerDescriptor::make(gpu::SamplerFilter::linear, gpu::SamplerAddress::clampToZero));
    if (count_ > 0) encoder->draw(gpu::PrimitiveType::triangle, 0, 6, count_);
    encoder->endEncoding();
    return true;
}

}  // namespace zorvik
