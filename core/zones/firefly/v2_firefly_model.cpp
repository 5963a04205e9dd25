/*
 * Builds everything both firefly passes read for one entry, once, in the constructor. It sizes one
 * square sprite per firefly, shrinks every sprite by one common factor when the texture would pass
 * the byte budget or the GPU's texture limit, and paints each glow into its own slice of a 2D
 * texture array. It then packs two float quadruples per firefly (seeds, then shape) into a buffer
 * and fills the two configuration vectors. Without a device, the texture and buffer live in
 * memory. Every creation or painting failure becomes MotionError::exportFailed.
 */
#include "core/zones/firefly/v2_firefly_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/motion_error.h"
#include "core/simulations/v2_particle_images.h"
#include "core/simulations/v2_particles.h"
#include "core/simulations/v2_random.h"
#include "platform/gpu/buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/gpu_error.h"
#include "platform/gpu/texture.h"

namespace zorvik {

namespace {

// Covers a glow reaching 3.6 radii on each side plus a pixel of margin on each side, in backing
// pixels, rounded up and never below 2; scale 2 and radius 5 give ceil(2 × 38) = 76.
double spriteEdge(double scale, double radius) { return std::max(2.0, std::ceil(scale * (2 * 3.6 * radius + 2))); }

}  // namespace

V2FireflyModel::V2FireflyModel(const Scene& scene, const SceneNode& node, gpu::Device* device, double scale,
                               const Rect& pixelRect) {
    // Capped by the radii as well, so scene.radii[i] stays in range for every i below count.
    count_ = std::min(V2Random::entryCount(node, V2Particles::countLimit), static_cast<int>(scene.radii.size()));
    const auto count = static_cast<std::size_t>(count_);
    // Memory knows no texture limits of its own; the sprite budget still bounds it.
    const gpu::Device::Limits limits =
        device ? device->limits() : gpu::Device::Limits{std::numeric_limits<int>::max(), std::numeric_limits<int>::max()};

    // Every sprite's own edge; the texture edge is the largest. When count slices of that edge
    // would pass the budget or the GPU's limit, all sprites are painted at one reduced scale.
    std::vector<double> edges(count);
    // Starts at the smallest edge spriteEdge can give, so an entry without fireflies still gets a
    // 2-pixel texture.
    double f = 2;
    for (std::size_t i = 0; i < count; ++i) f = std::max(f, edges[i] = spriteEdge(scale, scene.radii[i]));
    // At least one slice: the budget division never divides by zero and the texture always has a
    // layer.
    const double slices = std::max<double>(1, static_cast<double>(count));
    double reduce = 1;
    // The largest square edge whose slices together fit the budget at 4 bytes a texel; 16 slices
    // give floor(sqrt(67108864 / 64)) = 1024.
    const double budgetEdge = std::floor(std::sqrt(spriteBudgetBytes / (4 * slices)));
    const double edgeLimit = std::min<double>(limits.maxTextureSize, budgetEdge);
    // One factor for every sprite; an edge of 2048 against a limit of 1024 gives 0.5, so a
    // 1000-pixel edge is painted at 500.
    if (f > edgeLimit) reduce = edgeLimit / f;
    std::vector<double> painted(count);
    double paintedEdge = 2;
    for (std::size_t i = 0; i < count; ++i) {
        painted[i] = reduce == 1 ? edges[i] : std::clamp(std::floor(edges[i] * reduce), 2.0, edgeLimit);
        paintedEdge = std::max(paintedEdge, painted[i]);
    }
    // The negated comparison also rejects a NaN edge; too many slices for the GPU fails the same
    // way.
    if (!(paintedEdge <= edgeLimit) || slices > limits.maxArrayLayers) throw MotionError::exportFailed();
    const int edge = static_cast<int>(paintedEdge);

    try {
        const gpu::TextureDescriptor descriptor{gpu::TextureType::texture2DArray, gpu::PixelFormat::rgba8Unorm, edge,
                                                edge, static_cast<int>(slices), gpu::shaderRead};
        texture_ = device ? device->makeTexture(descriptor) : gpu::Texture::makeInMemory(descriptor);
    } catch (const gpu::GpuError&) {
        throw MotionError::exportFailed();
    }

    // Five values per firefly; own[0], own[2], own[3] and own[4] become pulse phase, bob phase and
    // home across and down.
    const std::vector<double> r = V2Random::sequence(V2Random::entrySeed(node), 5 * count_);
    const double packed = node.number("color", 0);
    std::vector<float> vectors;
    vectors.reserve(8 * count);
    // One edge × edge RGBA staging slice, reused for every firefly.
    std::vector<std::uint8_t> slice(static_cast<std::size_t>(edge) * edge * 4);
    for (std::size_t i = 0; i < count; ++i) {
        const int n = static_cast<int>(painted[i]);
        const double radius = scene.radii[i];
        std::vector<std::uint8_t> bytes;
        try {
            BitmapContext sprite(n, n, BitmapLayout::rgbaPremultipliedLast);
            // Centring the origin lets the glow be drawn around (0, 0) inside the n × n bitmap.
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
        // Zeroes what lies beyond the painted n × n corner, so texels past it hold nothing from
        // the previous firefly.
        std::fill(slice.begin(), slice.end(), 0);
        // Rows are n × 4 bytes in the bitmap but edge × 4 bytes in the slice.
        for (int y = 0; y < n; ++y)
            std::memcpy(&slice[static_cast<std::size_t>(y) * edge * 4], &bytes[static_cast<std::size_t>(y) * n * 4],
                        static_cast<std::size_t>(n) * 4);
        texture_->replaceRegion({0, 0, edge, edge}, static_cast<int>(i), slice.data(), static_cast<std::size_t>(edge) * 4);
        const double* own = &r[5 * i];
        // The quad keeps the full edge even when the paint was reduced; the sampler is then
        // stretched over painted / edge of the slice.
        const std::array<float, 4> shape{static_cast<float>(edges[i]), static_cast<float>(edge),
                                         static_cast<float>(painted[i]), 0};
        // Vector 2i holds the seeds and vector 2i + 1 the shape, the layout the shader indexes by
        // instance.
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

    // A loop of 12 s at 3 cycles per loop gives a 4 s period.
    const double period = scene.loop / node.number("cyclesPerLoop", 1);
    period_ = period;
    configuration_[0] = {static_cast<float>(pixelRect.width), static_cast<float>(pixelRect.height),
                         static_cast<float>(node.number("alpha", 0.6)), static_cast<float>(period)};
    // The region's origin relative to the zone's pixel rectangle; region x 10 at scale 2 inside a
    // rectangle starting at 20 gives 0.
    configuration_[1] = {static_cast<float>(scene.region.x * scale - pixelRect.x),
                         static_cast<float>(scene.region.y * scale - pixelRect.y),
                         static_cast<float>(scene.region.width * scale), static_cast<float>(scene.region.height * scale)};
}

}  // namespace zorvik
