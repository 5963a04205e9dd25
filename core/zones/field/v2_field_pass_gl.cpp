#include "core/zones/field/v2_field_pass_gl.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <span>
#include <utility>

#include "base/motion_error.h"
#include "core/fields/v2_field_cpu.h"
#include "base/pixels/field_noise.h"
#include "base/pixels/pixel_image.h"
#include "core/json/v2_validation.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/gpu_error.h"
#include "platform/gpu/library.h"
#include "platform/gpu/texture.h"

namespace zorvik {

namespace {

// Without a device (a field of the CPU backend) the texture lives in memory.
std::shared_ptr<gpu::Texture> makeTexture(gpu::Device* device, gpu::PixelFormat format, int width, int height,
                                          unsigned usage) {
    // Every GpuError from texture creation leaves as MotionError::exportFailed, so callers see one
    // error for a texture that cannot be made, on either backend.
    try {
        const gpu::TextureDescriptor descriptor{gpu::TextureType::texture2D, format, width, height, 1, usage};
        return device ? device->makeTexture(descriptor) : gpu::Texture::makeInMemory(descriptor);
    } catch (const gpu::GpuError&) {
        throw MotionError::exportFailed();
    }
}

// A forms or extra target: ceil(scale × side), at least one texel.
std::shared_ptr<gpu::Texture> floatTarget(gpu::Device& device, double scale, const Rect& box) {
    // The ceiling keeps every covered point: at scale 0.5 a 1001-wide box gets ceil(500.5) = 501
    // texels. The max keeps a zero-length side at one texel, since ceil(0) = 0.
    const auto side = [scale](double length) { return std::max(1, static_cast<int>(std::ceil(scale * length))); };
    return makeTexture(&device, gpu::PixelFormat::rgba16Float, side(box.width), side(box.height),
                       gpu::shaderRead | gpu::renderTarget);
}

// A pipeline of "fieldVertex" and the named fragment function, without blending.
std::shared_ptr<const gpu::RenderPipeline> fieldPipeline(gpu::Device& device,
                                                         const std::shared_ptr<const gpu::Library>& library,
                                                         std::string_view function, gpu::PixelFormat format) {
    const std::string name(function);
    // Checked before the device is asked, so a style naming an absent function fails as a manifest
    // error under "field.style".
    if (!library->hasFunction(name)) throw ManifestV2Error("field.style", "missing Metal function " + name);
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.library = library;
    descriptor.vertexFunction = "fieldVertex";
    descriptor.fragmentFunction = name;
    descriptor.colorFormat = format;
    return device.makeRenderPipeline(descriptor);
}

}  // namespace

// The model is made first, so its errors are thrown before any texture or pipeline exists.
V2FieldPass::V2FieldPass(V2FieldSpec spec, ImageRef paintingImage, ImageRef maskImage,
                         std::shared_ptr<gpu::Device> device, V2FieldColor color, V2FieldFinish finish, const Rect& box,
                         const Rect& domain, const Rect& artwork, double backingScale, double renderScale)
    : V2FieldPass(V2FieldModel::make(std::move(spec), paintingImage, maskImage, color, finish, box, domain, artwork,
                                     backingScale, renderScale),
                  device) {}

V2FieldPass::V2FieldPass(std::shared_ptr<const V2FieldModel> model, const std::shared_ptr<gpu::Device>& device)
    : model_(std::move(model)) {
    const V2FieldModel& m = *model_;
    styleBlock_ = m.spec.parameters;
    // Grows the block to styleBlockVectors and never shrinks it. A style with fewer vectors is
    // padded with default vectors, and a longer one keeps all of its own.
    styleBlock_.resize(std::max(styleBlock_.size(), styleBlockVectors));
    // With no device, scratch, extra, dummy and every pipeline stay null, so encode answers false
    // and only the in-memory pieces exist.
    if (!device) {
        // For the CPU backend: the mask, painting and static grain in memory, nothing on a GPU.
        makeMaskAndPainting(nullptr);
        if (m.finish == V2FieldFinish::direct && m.spec.grain > 0) drawStaticGrain();
        return;
    }
    const V2FieldStyle& style = *m.spec.style;
    scratch = floatTarget(*device, m.renderScale, m.box);
    // The extra target's scale multiplies the render scale: a style extra scale of 0.5 at render
    // scale 0.5 gives a quarter-size target.
    if (style.extraPass) extra = floatTarget(*device, m.renderScale * style.extraPass->scale, m.box);
    dummy = makeTexture(device.get(), gpu::PixelFormat::rgba8Unorm, 1, 1, gpu::shaderRead);
    const std::uint8_t zero[4] = {0, 0, 0, 0};
    // A transparent black texel stands in for an absent mask, painting or extra target, so every
    // finish texture slot is always bound.
    dummy->replace(zero, sizeof zero);

    // The style source is appended to the common prelude, so the style's functions can use what
    // the prelude declares. The newline keeps the prelude's last line apart from the style's
    // first.
    const auto library = device->makeLibrary(std::string(V2FieldCommon::source) + "\n" + std::string(style.source));
    pipeline = fieldPipeline(*device, library, style.formsFunction, gpu::PixelFormat::rgba16Float);
    // An opaque field without a mask never masks nor composites: a finish's "Opaque" form, where
    // the library has one, gives the same pixels for less work.
    const std::string opaqueFinish = std::string(style.finishFunction) + "Opaque";
    // The "Opaque" finish is taken only when all three hold: an opaque spec, no mask, and the
    // library defines the function. Otherwise the style's own finish is used.
    const bool useOpaqueFinish = m.spec.isOpaque() && !m.hasMask() && library->hasFunction(opaqueFinish);
    resolve = fieldPipeline(*device, library, useOpaqueFinish ? std::string_view(opaqueFinish) : style.finishFunction,
                            gpu::PixelFormat::bgra8Unorm);
    if (style.extraPass)
        extraPipeline = fieldPipeline(*device, library, style.extraPass->function, gpu::PixelFormat::rgba16Float);

    makeMaskAndPainting(device.get());
    // Must follow the pipelines: renderStaticGrain takes its library from resolve's descriptor.
    if (m.finish == V2FieldFinish::direct && m.spec.grain > 0) renderStaticGrain(device);
}

// The model's mask and painting as textures, texel for texel; nothing without them. In memory
// they are views of the model's own bytes: a 3840x2160 field over a painting would otherwise hold
// its coverage and painting twice.
void V2FieldPass::makeMaskAndPainting(gpu::Device* device) {
    const V2FieldModel& m = *model_;
    const int width = static_cast<int>(m.box.width);
    const int height = static_cast<int>(m.box.height);
    // Mask and painting are made only when both match the box texel for texel: a painting of
    // exactly width × height and one coverage byte per pixel. A 1920×1080 box needs 2,073,600
    // coverage bytes. Any mismatch leaves both null, and the finish samples dummy.
    const bool boxSized = width > 0 && height > 0 && m.paintingPixels && m.paintingPixels->width() == width &&
                          m.paintingPixels->height() == height &&
                          m.maskCoverage.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (!boxSized) return;
    if (!device) {
        try {
            const auto descriptor = [&](gpu::PixelFormat format) {
                return gpu::TextureDescriptor{gpu::TextureType::texture2D, format, width, height, 1, gpu::shaderRead};
            };
            // Coverage rows lie width bytes apart, one r8 byte per texel. The model is handed over
            // with the pointer as the owner of those bytes.
            mask = gpu::Texture::makeInMemoryView(descriptor(gpu::PixelFormat::r8Unorm), model_, m.maskCoverage.data(),
                                                  static_cast<std::size_t>(width));
            painting = gpu::Texture::makeInMemoryView(descriptor(gpu::PixelFormat::bgra8Unorm), model_,
                                                      m.paintingPixels->data(), m.paintingPixels->bytesPerRow());
        } catch (const gpu::GpuError&) {
            throw MotionError::exportFailed();
        }
        return;
    }
    mask = makeTexture(device, gpu::PixelFormat::r8Unorm, width, height, gpu::shaderRead);
    // The same strides as the in-memory views, here copied into device textures.
    mask->replace(m.maskCoverage.data(), static_cast<std::size_t>(width));
    painting = makeTexture(device, gpu::PixelFormat::bgra8Unorm, width, height, gpu::shaderRead);
    painting->replace(m.paintingPixels->data(), m.paintingPixels->bytesPerRow());
}

void V2FieldPass::renderStaticGrain(const std::shared_ptr<gpu::Device>& device) {
    const V2FieldModel& m = *model_;
    // One slot at box size: the grain is drawn once and never changes.
    auto pool = std::make_shared<V2ZoneSurfacePool>(device, m.color, 1, m.box.width, m.box.height);
    const auto library = resolve->descriptor().library;
    const auto grain = fieldPipeline(*device, library, "fieldStaticGrain", gpu::PixelFormat::bgra8Unorm);
    const auto commands = device->makeCommandBuffer();
    gpu::RenderPassDescriptor pass;
    pass.target = pool->slots().front().texture;
    // dontCare: the target's earlier contents are not loaded, so only what the draw writes is
    // defined.
    pass.loadAction = gpu::LoadAction::dontCare;
    gpu::RenderCommandEncoder* encoder = commands->makeRenderCommandEncoder(pass);
    if (!encoder) throw MotionError::exportFailed();
    // Static grain is drawn from the record at time 0.
    const FieldUniforms record = uniforms(0);
    const std::array<FieldVector, 8> paletteLab = V2FieldCommon::paletteLab(record);
    encoder->setRenderPipeline(grain);
    encoder->setUniformBytes(0, &record, sizeof record);
    encoder->setUniformBytes(1, styleBlock_.data(), styleBlock_.size() * sizeof(FieldVector));
    encoder->setUniformBytes(2, paletteLab.data(), sizeof paletteLab);
    encoder->draw(gpu::PrimitiveType::triangle, 0, 3);
    encoder->endEncoding();
    commands->commit();
    // Waits synchronously, so the grain is finished before the pass is used. A failure carrying a
    // message is rethrown as GpuError, any other as exportFailed.
    commands->waitUntilCompleted();
    if (commands->status() != gpu::CommandBufferStatus::completed) {
        if (!commands->errorMessage().empty()) throw gpu::GpuError(commands->errorMessage());
        throw MotionError::exportFailed();
    }
    // Assigned only after success, so a failed render leaves grainSurface null.
    grainPool = std::move(pool);
}

void V2FieldPass::drawStaticGrain() {
    const V2FieldModel& m = *model_;
    auto pool = V2ZoneSurfacePool::makeInMemory(m.color, 1, m.box.width, m.box.height);
    gpu::Surface& surface = *pool->slots().front().surface;
    const FieldUniforms u = uniforms(0);
    // The seed is the float's bit pattern, not its value, as the GPU record carries it.
    const std::uint32_t seed = std::bit_cast<std::uint32_t>(u.grain.y);
    std::uint8_t* const base = surface.lock();
    // Row y holds the fragments at y + 0.5, as the GL pass's target does; the pixel is taken
    // from the same float sums the shader makes.
    for (int y = 0; y < surface.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(base + static_cast<std::size_t>(y) * surface.bytesPerRow());
        // Adds the texel centre, truncates toward zero through int32, then reinterprets as uint32.
        // With box.y = 100 and y = 3, 103.5 gives 103.
        const auto pixelY = static_cast<std::uint32_t>(static_cast<std::int32_t>(u.box.y + (static_cast<float>(y) + 0.5f)));
        for (int x = 0; x < surface.width(); ++x) {
            const auto pixelX =
                static_cast<std::uint32_t>(static_cast<std::int32_t>(u.box.x + (static_cast<float>(x) + 0.5f)));
            const float n = pixels::fieldGrain(pixelX, pixelY, u.grain.x, seed);
            // With n = 0.1 the pixel is premultiplied white at 0.2. With n = -0.1 it is black at
            // alpha 0.2.
            const float alpha = 2.0f * std::abs(n);
            // Premultiplied white where the grain lightens, black where it darkens.
            row[x] = pixels::packBgra8(n > 0.0f ? pixels::Rgba{alpha, alpha, alpha, alpha}
                                                : pixels::Rgba{0.0f, 0.0f, 0.0f, alpha});
        }
    }
    // Unlocked before the pool is published as grainPool.
    surface.unlock();
    grainPool = std::move(pool);
}

bool V2FieldPass::encode(gpu::CommandBuffer& commands, const std::shared_ptr<gpu::Texture>& target,
                         const std::shared_ptr<gpu::CounterSampleBuffer>& samples, std::size_t sampleIndex,
                         double time) const {
    // A non-finite time is refused before any uniform record is computed.
    if (!std::isfinite(time)) return false;
    return encode(commands, target, samples, sampleIndex, uniforms(time));
}

bool V2FieldPass::encode(gpu::CommandBuffer& commands, const std::shared_ptr<gpu::Texture>& target,
                         const std::shared_ptr<gpu::CounterSampleBuffer>& samples, std::size_t sampleIndex,
                         const FieldUniforms& record) const {
    // Null on the CPU backend, where the constructor makes no pipeline.
    if (!pipeline || !resolve) return false;
    const V2FieldSpec& spec = model_->spec;
    const std::array<FieldVector, 8> paletteLab = V2FieldCommon::paletteLab(record);
    // The style's per-frame values follow its parameters, computed here once for every pixel.
    UniformBlock block = styleBlock_;
    if (spec.style && spec.style->frameValues)
        spec.style->frameValues(record, spec.parameters,
                                std::span(block).subspan(fieldFrameValuesOffset, fieldFrameValuesCount));
    // Each pass binds the same three uniform buffers, then its own textures, and draws three
    // vertices. A missing encoder returns false with the earlier passes already encoded.
    const auto draw = [&](const gpu::RenderPassDescriptor& pass,
                          const std::shared_ptr<const gpu::RenderPipeline>& with, auto&& bindTextures) {
        gpu::RenderCommandEncoder* encoder = commands.makeRenderCommandEncoder(pass);
        if (!encoder) return false;
        encoder->setRenderPipeline(with);
        encoder->setUniformBytes(0, &record, sizeof record);
        encoder->setUniformBytes(1, block.data(), block.size() * sizeof(FieldVector));
        encoder->setUniformBytes(2, paletteLab.data(), sizeof paletteLab);
        bindTextures(*encoder);
        encoder->draw(gpu::PrimitiveType::triangle, 0, 3);
        encoder->endEncoding();
        return true;
    };
    const auto linear = gpu::SamplerDescriptor::linearClamp();
    const auto nearest = gpu::SamplerDescriptor::nearestClamp();

    gpu::RenderPassDescriptor forms;
    forms.target = scratch;
    forms.loadAction = gpu::LoadAction::dontCare;
    // The forms pass samples no texture: it is drawn from uniforms alone.
    if (!draw(forms, pipeline, [](gpu::RenderCommandEncoder&) {})) return false;

    if (extra && extraPipeline) {
        gpu::RenderPassDescriptor pass;
        pass.target = extra;
        pass.loadAction = gpu::LoadAction::dontCare;
        // Reads scratch, so it must be encoded after the forms pass in the same command buffer.
        if (!draw(pass, extraPipeline, [&](gpu::RenderCommandEncoder& e) { e.setTexture(0, scratch, linear); }))
            return false;
    }

    gpu::RenderPassDescriptor finishPass;
    finishPass.target = target;
    finishPass.loadAction = gpu::LoadAction::dontCare;
    // Counter samples are attached to the finish pass only.
    finishPass.sampleBuffer = samples;
    finishPass.firstSampleIndex = sampleIndex;
    // Scratch and extra are sampled linearly because they differ in size from the target. Mask and
    // painting are sampled nearest because they match the box texel for texel.
    return draw(finishPass, resolve, [&](gpu::RenderCommandEncoder& e) {
        e.setTexture(0, scratch, linear);
        e.setTexture(1, mask ? mask : dummy, nearest);
        e.setTexture(2, painting ? painting : dummy, nearest);
        e.setTexture(3, extra ? extra : dummy, linear);
    });
}

std::size_t V2FieldPass::memoryEstimate() const {
    const auto texels = [](const std::shared_ptr<gpu::Texture>& t) {
        return t ? static_cast<std::size_t>(t->width()) * static_cast<std::size_t>(t->height()) : 0;
    };
    // Eight bytes per rgba16Float texel. A 960×540 scratch with no extra gives 518,400 × 8 =
    // 4,147,200. Mask, painting and dummy are not counted.
    return (texels(scratch) + texels(extra)) * 8;
}

std::shared_ptr<gpu::Surface> V2FieldPass::grainSurface() const {
    // Null when no grain was drawn: for a native finish, for zero grain, or for an empty pool.
    if (!grainPool || grainPool->slots().empty()) return nullptr;
    return grainPool->slots().front().surface;
}

}  // namespace zorvik
