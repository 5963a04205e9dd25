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

namespace {

// The side of the drop image of a radius step, as the model paints it.
int cellSide(int step, double density, double scale) {
    return static_cast<int>(std::ceil(3 + 2 * (density * V2RainGlass::stepRadius(step)) * scale));
}

}  // namespace

V2RainBeadPass::Packing V2RainBeadPass::pack(const V2RainGlass::Range& beadRadius, double density, double scale) {
    const int lowest = V2RainGlass::radiusStep(beadRadius.lower), highest = V2RainGlass::radiusStep(beadRadius.upper);
    std::vector<std::pair<int, int>> steps;  // (step, side)
    for (int k = lowest; k <= highest; ++k) steps.emplace_back(k, cellSide(k, density, scale));
    std::stable_sort(steps.begin(), steps.end(), [](const auto& a, const auto& b) { return a.second > b.second; });

    Packing packing;
    int x = 0, y = 0, row = 0;
    for (const auto& [step, side] : steps) {
        const int c = side + 2;
        packing.widest = std::max(packing.widest, c);
        for (int direction = 0; direction < V2RainGlass::directions; ++direction)
            for (int glint = 0; glint < V2RainGlass::glintLevels; ++glint) {
                if (x + c > atlasWidth) {
                    y += row;
                    x = 0;
                    row = 0;
                }
                packing.cells.push_back({step, side, direction, glint, x, y});
                x += c;
                row = std::max(row, c);
            }
    }
    packing.height = std::max(1, y + row);
    return packing;
}

V2RainBeadPass::V2RainBeadPass(const V2RainGlass& model, std::int64_t pane, std::shared_ptr<gpu::Device> device,
                               const Rect& artwork, double density, double scale, const Rect& box)
    : model_(model), artwork_(artwork), density_(density), scale_(scale), box_(box), device_(std::move(device)) {
    if (pane < 0 || static_cast<std::size_t>(pane) >= model.panes.size() ||
        static_cast<std::size_t>(pane) >= model.beadsByPane.size())
        throw std::out_of_range("rain pane index outside the glass");
    slots_ = model.beadsByPane[static_cast<std::size_t>(pane)];

    // Everything is checked before the first drop is painted or the atlas allocated: a cell
    // wider than the atlas would spill past its row, an atlas taller than the GPU holds cannot
    // be made.
    const Packing packing = pack(model.beadRadius, density, scale);
    if (packing.widest > atlasWidth || packing.height > device_->limits().maxTextureSize)
        throw MotionError::exportFailed();

    try {
        atlas_ = device_->makeTexture(
            {gpu::TextureType::texture2D, gpu::PixelFormat::rgba8Unorm, atlasWidth, packing.height, 1, gpu::shaderRead});
        const std::vector<std::uint8_t> zero(static_cast<std::size_t>(atlasWidth) * 4 * packing.height, 0);
        atlas_->replace(zero.data(), static_cast<std::size_t>(atlasWidth) * 4);
    } catch (const gpu::GpuError&) {
        throw MotionError::exportFailed();
    }
    for (const Packing::Cell& cell : packing.cells) {
        const ImageRef image =
            model_.drawDropImage(cell.direction, cell.glint, density * V2RainGlass::stepRadius(cell.step), scale);
        if (!image || image->width() != cell.side || image->height() != cell.side ||
            bytesPerPixel(image->pixelFormat()) != 4)
            throw MotionError::exportFailed();
        atlas_->replaceRegion({cell.x + 1, cell.y + 1, cell.side, cell.side}, 0, image->data(), image->bytesPerRow());
        V2RainGlass::Drop key;
        key.radius = V2RainGlass::stepRadius(cell.step);
        key.angle = cell.direction;
        key.glint = cell.glint;
        const auto n = static_cast<float>(cell.side);
        cells_[V2RainGlass::imageKey(key)] = {static_cast<float>(cell.x + 1), static_cast<float>(cell.y + 1), n, n};
    }

    // The device keeps one pipeline per source and state, so every pass of the device shares it.
    pipeline_ = V2PassSupport::premultipliedPipeline(*device_, shaderSource, "rainBeadVertex", "rainBeadFragment");
}

std::size_t V2RainBeadPass::fillInstances(Record* records, double time) const {
    return fillInstances(model_, records, time);
}

std::size_t V2RainBeadPass::fillInstances(const V2RainGlass& model, Record* records, double time) const {
    const double s = scale_, d = density_;
    std::size_t count = 0;
    for (const int slot : slots_) {
        const std::optional<V2RainGlass::Drop> drop = model.beadDrop(slot, time);
        if (!drop) continue;
        const auto found = cells_.find(V2RainGlass::imageKey(*drop));
        if (found == cells_.end()) continue;
        const auto [cx, cy, cw, ch] = found->second;
        // The pixel-aligned origin the bead's layer would have.
        const double w = cw / s, h = ch / s;
        const double ox = std::round(s * (artwork_.minX() + d * drop->x - w / 2)) / s;
        const double oy = std::round(s * (artwork_.minY() + d * drop->y - h / 2)) / s;
        records[count++] = {{{static_cast<float>(std::round(s * ox) - box_.minX() + cw / 2.0),
                              static_cast<float>(std::round(s * oy) - box_.minY() + ch / 2.0),
                              static_cast<float>(drop->sx), static_cast<float>(drop->sy)},
                             {cx, cy, cw, ch},
                             {static_cast<float>(drop->alpha), 0, 0, 0}}};
    }
    return count;
}

std::shared_ptr<gpu::Buffer> V2RainBeadPass::takeBuffer(std::size_t length) {
    {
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
    const std::size_t capacity = std::max<std::size_t>(1, slots_.size());
    std::shared_ptr<gpu::Buffer> buffer = takeBuffer(capacity * recordBytes);
    if (!buffer) return false;
    const std::size_t count = fillInstances(static_cast<Record*>(buffer->contents()), time);

    gpu::RenderCommandEncoder* encoder =
        commandBuffer.makeRenderCommandEncoder(V2PassSupport::clearingPass(target, sampleBuffer, firstSample));
    if (!encoder) {
        std::lock_guard guard(lock_);
        buffers_.push_back(std::move(buffer));
        return false;
    }
    if (count > 0) {
        const std::array<float, 4> size{static_cast<float>(target->width()), static_cast<float>(target->height()), 0, 0};
        encoder->setRenderPipeline(pipeline_);
        encoder->setStorageBuffer(0, buffer, 0);
        encoder->setUniformBytes(1, size.data(), sizeof size);
        encoder->setTexture(0, atlas_,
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
