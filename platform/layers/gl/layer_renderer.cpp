/*
 * Draws a layer render tree into GPU textures through a FrameDriver. render() skips the walk when
 * the change signal says nothing moved. Otherwise it rebuilds the tree, updates shown surfaces,
 * drops idle group textures and hands a Painter to the driver. The Painter acquires a present
 * buffer, opens render passes scissored to the damaged rectangles, and stacks offscreen passes for
 * groups before compositing them back. Each fill, gradient, shape or contents becomes one quad
 * draw (two for multiply) with DrawUniforms. Pipelines are cached per program and blend, colour
 * conversions per source space, and group textures pooled by last use time.
 */
#include "platform/layers/gl/layer_renderer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/gpu/command_buffer.h"
#include "platform/gpu/library.h"
#include "platform/layers/gl/texture_target.h"
#include "platform/layers/target_image.h"

namespace zorvik {

namespace {

// Mirrors the shader's uniform block, vec4 by vec4 (std140).
struct DrawUniforms {
    // Clip-space corners (x, y, z, w) in the order layerQuad writes them: minX/minY, maxX/minY,
    // minX/maxY, maxX/maxY, which is the order a four-vertex triangle strip needs.
    float corner[4][4];
    float texCoord[4][4];
    float color[4];
    float color2[4];
    float gradient[4];
    float mode[4];
    float clipInfo[4];
    float clipBox[4];
    float groupInfo[4];
    float passInfo[4];
    float conversion[3][4];
    float planes[ClipRegion::maxPlanes][4];
};

using Source = LayerProgramOptions::Source;

// Byte budget handed to the texture cache: 256 << 20 = 268,435,456 bytes.
constexpr std::size_t textureBudget = 256u << 20;
// Counted in renderer frames, which beginTarget advances only for changed frames, so unchanged
// ticks do not age cached textures.
constexpr std::uint64_t glIdleFramesBeforeRelease = 240;
// Offscreen group textures unused for this long (render time) are released.
constexpr double idleSecondsBeforeRelease = 3;

// With premultiply, the colour channels are scaled by c.alpha times alpha, and alpha becomes that
// product. For example, red 1 with c.alpha 0.5 and alpha 0.5 gives (0.25, 0, 0, 0.25). Without
// premultiply, the alpha argument is ignored.
void setColor(float out[4], const Color& c, bool premultiply, double alpha) {
    double a = c.alpha * (premultiply ? alpha : 1);
    double k = premultiply ? a : 1;
    out[0] = static_cast<float>(c.red * k);
    out[1] = static_cast<float>(c.green * k);
    out[2] = static_cast<float>(c.blue * k);
    out[3] = static_cast<float>(premultiply ? a : c.alpha);
}

// Any filter other than nearest maps to linear. Only the min and mag filters are set; the rest of
// the descriptor keeps its defaults.
gpu::SamplerDescriptor samplerFor(const LayerState& s) {
    auto filter = [](ScalingFilter f) {
        return f == ScalingFilter::nearest ? gpu::SamplerFilter::nearest : gpu::SamplerFilter::linear;
    };
    gpu::SamplerDescriptor d;
    d.minFilter = filter(s.minificationFilter);
    d.magFilter = filter(s.magnificationFilter);
    return d;
}

}  // namespace

// One Painter lives for a single render() call and works on its renderer's fields. stack_ holds
// the open passes, with the target at the bottom and offscreen group passes above it.
class LayerRenderer::Painter : public FramePainter {
public:
    explicit Painter(LayerRenderer& renderer) : r_(renderer) {}

    // A frame goes to the next buffer of the present target; an unchanged one to none.
    std::optional<TargetDamage::Key> beginTarget(bool changed) override {
        if (!changed) return std::nullopt;
        // Advanced only when a buffer is actually taken, so the cache's idle count measures drawn
        // frames.
        ++r_.frame_;
        r_.current_ = r_.presentTarget_->acquire();
        r_.target_ = r_.presentTarget_->buffer(r_.current_).texture;
        // The buffer's texture address is the key, with stride left 0, so each buffer of the
        // present target is a separate TargetDamage entry.
        return TargetDamage::Key{r_.target_.get()};
    }

    // Repaints the damaged rectangles, or the whole target: it starts from the pass's clear,
    // while a damaged part is redrawn from transparent, as in a full redraw. The rectangles
    // share the target's pass, each behind its own scissor (a new pass per rectangle costs
    // llvmpipe a flush of the whole target); a group's offscreen passes reopen it after them.
    void beginFrame(const RenderTree&, const std::vector<PixelRect>&, bool wholeTarget) override {
        commands_ = r_.device_->makeCommandBuffer();
        wholeTarget_ = wholeTarget;
        // A partial frame starts with an empty scissor, so nothing reaches the target until
        // beginRect sets one. Its load action keeps the buffer's earlier pixels.
        stack_.push_back({r_.target_, wholeTarget ? PixelRect{0, 0, r_.width_, r_.height_} : PixelRect{}});
        begin(wholeTarget ? gpu::LoadAction::clear : gpu::LoadAction::load);
    }

    void endFrame(FrameStats& stats) override {
        // The encoder must be ended before the command buffer is committed.
        end();
        stack_.clear();
        commands_->commit();
        commands_ = nullptr;
        stats.drawCalls = drawCalls_;
        // Trimming comes after the commit, keyed to the frame counter and
        // glIdleFramesBeforeRelease.
        r_.textures_.trim(r_.frame_, glIdleFramesBeforeRelease);
    }

    void beginRect(const PixelRect& rect, bool clear) override {
        if (wholeTarget_) return;  // the pass's clear made the whole target transparent
        stack_.back().scissor = rect;
        setScissor(rect);
        if (clear) clearArea(rect);
    }

    // An offscreen pass covers the group's whole pixel box, whatever part of it is damaged: its
    // texture starts at the box's corner in every frame.
    void beginOffscreen(const PixelRect& box, const PixelRect& area) override {
        // The pass origin is the box's corner, so target-pixel coordinates land in the texture. A
        // pooled texture may be larger than the box.
        stack_.push_back({takeGroupTexture(box), area, box.x0, box.y0});
        begin(gpu::LoadAction::load);
        // The texture may hold an earlier group's pixels, so only the damaged area is cleared to
        // transparent rather than the whole texture.
        clearArea(area);
    }

    void endOffscreen() override {
        // The finished texture waits in ended_ for drawGroup. Popping the stack returns later
        // passes to the one below, which drawGroup reopens.
        ended_.push_back(std::move(stack_.back().texture));
        stack_.pop_back();
    }

    void drawGroup(const RenderNode& n, const PixelRect& area, bool masked) override {
        std::shared_ptr<gpu::Texture> mask;
        if (masked) {
            // ended_ is last in, first out. The mask's pass ends after the content's, so it is
            // taken first.
            mask = std::move(ended_.back());
            ended_.pop_back();
        }
        std::shared_ptr<gpu::Texture> content = std::move(ended_.back());
        ended_.pop_back();
        // Reopens the pass now on top of the stack with load, because the encoder was last on the
        // offscreen texture.
        begin(gpu::LoadAction::load);

        DrawUniforms u{};
        u.mode[3] = static_cast<float>(n.groupAlpha);
        u.groupInfo[0] = static_cast<float>(n.subtree.x0);
        u.groupInfo[1] = static_cast<float>(n.subtree.y0);
        pixelQuad(u, area);
        LayerProgramOptions program;
        program.source = Source::group;
        program.masked = mask != nullptr;
        // Unmasked groups bind the content again in the mask slot, so unit 1 is never empty;
        // program.masked decides whether the shader uses it.
        drawBlended(u, program, n.state.compositingFilter, content, mask ? mask : content);
        // Back to the pool, stamped with this frame's time.
        release(content);
        if (mask) release(mask);
    }

    void fill(const RenderNode& n, CompositingFilter blend) override {
        const LayerState& s = n.state;
        const ClipRegion& clip = clipOf(n);
        LayerProgramOptions program;
        program.clipped = clips(clip);
        DrawUniforms u = base(clip, n.alpha);
        // The background is converted from sRGB to the output space and premultiplied. The node's
        // alpha travels separately in mode[3].
        setColor(u.color, r_.conversionFrom(ColorSpace::sRGB()).apply(s.backgroundColor), true, 1);
        layerQuad(u, s.bounds, n.toPixels, {0, 0, 1, 1});
        drawBlended(u, program, blend, nullptr, nullptr, gpu::SamplerDescriptor::nearestClamp(),
                    s.backgroundColor.alpha >= 1 && n.alpha == 1);
    }

    void gradient(const RenderNode& n, CompositingFilter blend) override {
        const LayerState& s = n.state;
        const ClipRegion& clip = clipOf(n);
        const ColorConversion& toOutput = r_.conversionFrom(ColorSpace::sRGB());
        LayerProgramOptions program;
        program.clipped = clips(clip);
        DrawUniforms u = base(clip, n.alpha);
        program.source = Source::gradient;
        // The first gradient colour goes to color2 and the second to color, neither premultiplied.
        setColor(u.color2, toOutput.apply(s.gradientColors[0]), false, 1);
        setColor(u.color, toOutput.apply(s.gradientColors[1]), false, 1);
        u.gradient[0] = static_cast<float>(s.startPoint.x);
        u.gradient[1] = static_cast<float>(s.startPoint.y);
        u.gradient[2] = static_cast<float>(s.endPoint.x);
        u.gradient[3] = static_cast<float>(s.endPoint.y);
        layerQuad(u, s.bounds, n.toPixels, {0, 0, 1, 1});
        drawBlended(u, program, blend, nullptr, nullptr);
    }

    void shape(const RenderNode& n, CompositingFilter blend) override {
        const LayerState& s = n.state;
        // The shape is rasterised at the scale its transform gives. Null means there is nothing to
        // draw.
        const auto* shape = r_.textures_.shape(s, shapeRasterScale(n.toPixels), r_.frame_);
        if (shape == nullptr) return;
        const ClipRegion& clip = clipOf(n);
        LayerProgramOptions program;
        program.clipped = clips(clip);
        DrawUniforms u = base(clip, n.alpha);
        program.source = Source::texture;
        // False when sRGB already matches the output, so the program skips conversion.
        program.convert = setConversion(u, ColorSpace::sRGB());
        layerQuad(u, shape->rect, n.toPixels, {0, 0, 1, 1});
        drawBlended(u, program, blend, shape->texture, shape->texture, gpu::SamplerDescriptor::linearClamp());
    }

    void contents(const RenderNode& n, CompositingFilter blend) override { paintContents(n, clipOf(n), blend); }

private:
    // Every pass draws in target pixels, limited by its scissor: the target itself, or an
    // offscreen texture holding the target's pixels from `origin` on.
    struct Pass {
        std::shared_ptr<gpu::Texture> texture;
        PixelRect scissor;
        int originX = 0, originY = 0;
    };

    // clipIndex must be a valid index into the tree's clips.
    const ClipRegion& clipOf(const RenderNode& n) const { return r_.tree_.clips[static_cast<std::size_t>(n.clipIndex)]; }

    void begin(gpu::LoadAction load) {
        // Any open encoder ends first, so at most one pass records at a time.
        end();
        const Pass& p = stack_.back();
        gpu::RenderPassDescriptor descriptor;
        descriptor.target = p.texture;
        descriptor.loadAction = load;
        encoder_ = commands_->makeRenderCommandEncoder(descriptor);
        if (encoder_ == nullptr) throw std::runtime_error("Layer renderer: a render pass could not be opened");
        // Target pixels, wherever the pass's texture starts and however large it is.
        encoder_->setViewport({-p.originX, -p.originY, r_.width_, r_.height_});
        setScissor(p.scissor);
    }

    void setScissor(const PixelRect& rect) {
        const Pass& p = stack_.back();
        PixelRect scissor = rect.intersected({0, 0, r_.width_, r_.height_});
        // The scissor is clamped to the target, then shifted into the pass texture. For example,
        // (120, 60)–(140, 80) with origin (100, 50) becomes x 20, y 10, 20 × 20.
        encoder_->setScissorRect({scissor.x0 - p.originX, scissor.y0 - p.originY, scissor.width(), scissor.height()});
    }

    void end() {
        if (encoder_ != nullptr) encoder_->endEncoding();
        encoder_ = nullptr;
    }

    void clearArea(const PixelRect& area) {
        DrawUniforms u{};
        u.mode[3] = 1;
        pixelQuad(u, area);
        // Zeroed uniforms with alpha 1 and replace blending write transparent black over the area,
        // whatever was there.
        draw(u, {}, Blend::replace, nullptr, nullptr);
    }

    void paintContents(const RenderNode& n, const ClipRegion& clip, CompositingFilter blend) {
        const LayerState& s = n.state;
        std::shared_ptr<gpu::Texture> texture;
        TexelLayout layout = TexelLayout::premultiplied;
        ColorSpace space;
        if (const auto* image = s.contents.image()) {
            const auto* cached = r_.textures_.image(*image, r_.frame_);
            // An image the cache cannot provide is skipped for this frame.
            if (cached == nullptr) return;
            texture = cached->texture;
            layout = cached->layout;
            space = (*image)->colorSpace();
        } else if (const auto* surface = s.contents.surface()) {
            // Surface textures keep the default premultiplied layout.
            texture = (*surface)->texture();
            space = (*surface)->colorSpace();
        }
        if (!texture) return;
        // Contents known to be opaque are drawn without their alpha, so what they cover may be
        // skipped and the picture stays the same.
        if ((layout == TexelLayout::premultiplied || layout == TexelLayout::straight) && contentsOpaque(s))
            layout = TexelLayout::opaque;
        DrawUniforms u = base(clip, n.alpha);
        LayerProgramOptions program;
        program.source = Source::texture;
        program.clipped = clips(clip);
        program.texelLayout = static_cast<int>(layout);
        program.convert = setConversion(u, space);
        // Row 0 is the picture's top: at maxY when the layer's y axis runs up, at minY when down.
        Rect uv = n.upright ? Rect{0, 0, 1, 1} : Rect{0, 1, 1, -1};
        const Rect rect = contentsRect(s, texture->width(), texture->height());
        layerQuad(u, rect, n.toPixels, uv);
        // Nearest sampling where texels map one to one onto pixels, so the picture is not blurred.
        // Otherwise the layer's own filters apply.
        const gpu::SamplerDescriptor sampler = oneTexelPerPixel(rect, n.toPixels, texture->width(), texture->height())
                                                   ? gpu::SamplerDescriptor::nearestClamp()
                                                   : samplerFor(s);
        drawBlended(u, program, blend, texture, texture, sampler,
                    (layout == TexelLayout::opaque || layout == TexelLayout::gray) && n.alpha == 1);
    }

    // Planes, or a box that cuts into the target: a clip whose edges run along whole pixels is
    // its box alone.
    bool clips(const ClipRegion& clip) const {
        const PixelRect& b = clip.bounds;
        // For an 800 × 600 tree, bounds (0, 0, 800, 600) without planes does not clip, and the
        // program is built without clipping.
        return clip.planeCount > 0 || b.x0 > 0 || b.y0 > 0 || b.x1 < r_.tree_.width || b.y1 < r_.tree_.height;
    }

    DrawUniforms base(const ClipRegion& clip, double alpha) const {
        DrawUniforms u{};
        u.mode[3] = static_cast<float>(alpha);
        u.clipInfo[0] = static_cast<float>(clip.planeCount);
        u.clipBox[0] = static_cast<float>(clip.bounds.x0);
        u.clipBox[1] = static_cast<float>(clip.bounds.y0);
        u.clipBox[2] = static_cast<float>(clip.bounds.x1);
        u.clipBox[3] = static_cast<float>(clip.bounds.y1);
        for (int i = 0; i < clip.planeCount; ++i)
            for (int j = 0; j < 3; ++j) u.planes[i][j] = static_cast<float>(clip.planes[i][j]);
        return u;
    }

    // Fills in the conversion from `from` to the output; false when there is none to do.
    bool setConversion(DrawUniforms& u, const ColorSpace& from) const {
        const ColorConversion& c = r_.conversionFrom(from);
        // Identity conversions leave the matrix zero and the program without conversion.
        if (c.identity) return false;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) u.conversion[i][j] = static_cast<float>(c.matrix[i][j]);
        return true;
    }

    // Corners of a layer-space rectangle in clip space, with texture coordinates
    // running over `uv` (x, y at the rectangle's minX, minY; width, height to its max corner).
    void layerQuad(DrawUniforms& u, const Rect& rect, const Transform3D& toPixels, const Rect& uv) const {
        const double width = r_.width_, height = r_.height_;
        double xs[2] = {rect.minX(), rect.maxX()}, ys[2] = {rect.minY(), rect.maxY()};
        for (int i = 0; i < 4; ++i) {
            // Bit 0 of i picks the x edge and bit 1 the y edge.
            int ix = i & 1, iy = i >> 1;
            double h[4];
            toPixels.applyHomogeneous(xs[ix], ys[iy], h);
            double w = h[3];
            // Clip x is 2·x/width − w, and clip y is w − 2·y/height, so y runs down and the top
            // row comes first. With width 800 and w 1, pixel x 400 gives 0 and pixel 0 gives −1.
            u.corner[i][0] = static_cast<float>(2.0 / width * h[0] - w);
            u.corner[i][1] = static_cast<float>(w - 2.0 / height * h[1]);
            u.corner[i][2] = 0;
            u.corner[i][3] = static_cast<float>(w);
            // Texture coordinates run from uv's corner across its width and height, which may be
            // negative for a flip.
            u.texCoord[i][0] = static_cast<float>(uv.x + ix * uv.width);
            u.texCoord[i][1] = static_cast<float>(uv.y + iy * uv.height);
        }
    }

    void pixelQuad(DrawUniforms& u, const PixelRect& rect) const {
        // With an identity transform, a pixel rectangle is drawn as a layer rectangle already in
        // target pixels.
        layerQuad(u, {double(rect.x0), double(rect.y0), double(rect.width()), double(rect.height())}, Transform3D{},
                  {0, 0, 1, 1});
    }

    // `opaque`: every fragment the drawing makes has alpha 1, so source-over is a plain write
    // (unless clip planes soften its edges).
    void drawBlended(const DrawUniforms& u, const LayerProgramOptions& program, CompositingFilter blend,
                     const std::shared_ptr<gpu::Texture>& texture, const std::shared_ptr<gpu::Texture>& mask,
                     const gpu::SamplerDescriptor& sampler = gpu::SamplerDescriptor::nearestClamp(),
                     bool opaque = false) {
        switch (blend) {
            case CompositingFilter::none:
                // Clipped drawings keep source-over even when opaque, because their edges may be
                // partly covered.
                draw(u, program, opaque && !program.clipped ? Blend::replace : Blend::over, texture, mask, sampler);
                break;
            case CompositingFilter::plusL: draw(u, program, Blend::additive, texture, mask, sampler); break;
            case CompositingFilter::multiplyBlendMode:
                // S·D + D·(1 − Sa) first (alpha unchanged), then + S·(1 − Da).
                draw(u, program, Blend::multiplyFirst, texture, mask, sampler);
                draw(u, program, Blend::multiplySecond, texture, mask, sampler);
                break;
        }
    }

    void draw(const DrawUniforms& u, const LayerProgramOptions& program, Blend blend,
              const std::shared_ptr<gpu::Texture>& texture, const std::shared_ptr<gpu::Texture>& mask,
              const gpu::SamplerDescriptor& sampler = gpu::SamplerDescriptor::nearestClamp()) {
        encoder_->setRenderPipeline(r_.pipeline(program, blend));
        // A copy, so the pass origin can be added without touching the caller's uniforms.
        DrawUniforms bound = u;
        bound.passInfo[0] = static_cast<float>(stack_.back().originX);
        bound.passInfo[1] = static_cast<float>(stack_.back().originY);
        encoder_->setUniformBytes(0, &bound, sizeof bound);
        // Both units always hold a texture, so the shader never samples an unbound unit.
        encoder_->setTexture(0, texture ? texture : placeholder(), sampler);
        encoder_->setTexture(1, mask ? mask : placeholder(), gpu::SamplerDescriptor::nearestClamp());
        encoder_->draw(gpu::PrimitiveType::triangleStrip, 0, 4);
        ++drawCalls_;
    }

    const std::shared_ptr<gpu::Texture>& placeholder() {
        // Created once, on first need, from a default descriptor and cleared to transparent black.
        if (!r_.placeholder_) {
            gpu::TextureDescriptor d;
            r_.placeholder_ = r_.device_->makeTexture(d);
            const std::uint8_t clear[4] = {0, 0, 0, 0};
            r_.placeholder_->replace(clear, 4);
        }
        return r_.placeholder_;
    }

    // The smallest pooled texture that holds the box, else a new one rounded up to whole
    // 64-pixel steps (so that boxes that grow a little still find it).
    std::shared_ptr<gpu::Texture> takeGroupTexture(const PixelRect& box) {
        auto& pool = r_.groupTextures_;
        auto best = pool.end();
        // Picks the texture with the fewest bytes among those at least as wide and tall as the
        // box.
        for (auto it = pool.begin(); it != pool.end(); ++it) {
            const auto& t = it->texture;
            if (t->width() >= box.width() && t->height() >= box.height() &&
                (best == pool.end() || t->byteCount() < best->texture->byteCount()))
                best = it;
        }
        if (best != pool.end()) {
            auto taken = std::move(best->texture);
            pool.erase(best);
            return taken;
        }
        // Rounds up to a multiple of 64, capped at the larger of the target's size and the box's.
        // For example, 130 on an 800 target gives 192, 790 gives 800, and 900 gives 900.
        auto roundUp = [](int v, int limit) { return std::min((v + 63) / 64 * 64, std::max(limit, v)); };
        gpu::TextureDescriptor d;
        d.format = gpu::PixelFormat::bgra8Unorm;
        d.usage = gpu::shaderRead | gpu::renderTarget;
        d.width = roundUp(box.width(), r_.width_);
        d.height = roundUp(box.height(), r_.height_);
        return r_.device_->makeTexture(d);
    }

    void release(std::shared_ptr<gpu::Texture> texture) {
        // Commands run in the order they were recorded, so a later pass may reuse it at once.
        r_.groupTextures_.push_back({std::move(texture), r_.frameTime_});
    }

    LayerRenderer& r_;
    std::shared_ptr<gpu::CommandBuffer> commands_;  // the frame's, from beginFrame() to endFrame()
    gpu::RenderCommandEncoder* encoder_ = nullptr;
    bool wholeTarget_ = false;
    int drawCalls_ = 0;
    std::vector<Pass> stack_;
    std::vector<std::shared_ptr<gpu::Texture>> ended_;  // offscreen passes ended, until their group is drawn
};

// An own texture target, with damage kept for up to two of its buffers.
LayerRenderer::LayerRenderer(std::shared_ptr<gpu::Device> device, int width, int height, ColorSpace outputSpace)
    : device_(std::move(device)),
      width_(width),
      height_(height),
      outputSpace_(std::move(outputSpace)),
      driver_(2),
      textures_(device_, textureBudget) {
    // This size check runs after the members above are built.
    if (width < 1 || height < 1) throw std::invalid_argument("Layer renderer: the target needs a positive size");
    ownTarget_ = std::make_unique<GlTextureTarget>(device_, width, height);
    presentTarget_ = ownTarget_.get();
    target_ = presentTarget_->buffer(0).texture;
}

// A surface target: one damage entry, with size and colour space taken from the surface.
LayerRenderer::LayerRenderer(std::shared_ptr<gpu::Device> device, SurfaceRef target)
    : device_(std::move(device)), driver_(1), textures_(device_, textureBudget) {
    if (!target) throw std::invalid_argument("Layer renderer: no target surface");
    width_ = target->width();
    height_ = target->height();
    outputSpace_ = target->colorSpace();
    ownTarget_ = std::make_unique<GlTextureTarget>(std::move(target));
    presentTarget_ = ownTarget_.get();
    target_ = presentTarget_->buffer(0).texture;
}

LayerRenderer::LayerRenderer(std::shared_ptr<gpu::Device> device, PresentTarget& target, ColorSpace outputSpace)
    : device_(std::move(device)),
      presentTarget_(&target),
      width_(target.width()),
      height_(target.height()),
      outputSpace_(std::move(outputSpace)),
      driver_(static_cast<std::size_t>(std::max(target.bufferCount(), 1))),
      textures_(device_, textureBudget) {
    if (width_ < 1 || height_ < 1) throw std::invalid_argument("Layer renderer: the target needs a positive size");
    // Every buffer must carry a texture, because drawing and target keys use it.
    for (int i = 0; i < target.bufferCount(); ++i)
        if (!target.buffer(i).texture)
            throw std::invalid_argument("Layer renderer: the target's buffers are not textures");
    target_ = target.buffer(0).texture;
}

void LayerRenderer::setTargetCount(int count) {
    if (!ownTarget_) throw std::invalid_argument("Layer renderer: the present target has its own buffers");
    if (count < 1 || count > 2) throw std::invalid_argument("Layer renderer: 1 or 2 targets, and one for a surface");
    // Buffers beyond the new count are forgotten by the driver, so their damage entries go with
    // them.
    for (int i = count; i < ownTarget_->bufferCount(); ++i) driver_.forgetTarget({ownTarget_->buffer(i).texture.get()});
    ownTarget_->setBufferCount(count);
    // The current buffer index is clamped into the new count.
    current_ = std::min(current_, count - 1);
    target_ = ownTarget_->buffer(current_).texture;
}

LayerRenderer::~LayerRenderer() = default;

const std::shared_ptr<const gpu::RenderPipeline>& LayerRenderer::pipeline(const LayerProgramOptions& options,
                                                                         Blend blend) {
    // The blend sits in the low three bits under the options key. For example, options key 5 with
    // blend value 2 gives 5 << 3 | 2 = 42.
    std::uint32_t key = options.key() << 3 | static_cast<std::uint32_t>(blend);
    auto found = pipelines_.find(key);
    if (found != pipelines_.end()) return found->second;
    using F = gpu::BlendFactor;
    using O = gpu::BlendOperation;
    gpu::RenderPipelineDescriptor d;
    // Each new pipeline compiles the layer program source for these options.
    d.library = device_->makeLibrary(layerProgramSource(options));
    d.vertexFunction = "layerVertex";
    d.fragmentFunction = "layerFragment";
    d.colorFormat = gpu::PixelFormat::bgra8Unorm;
    switch (blend) {
        case Blend::over: d.blend = gpu::BlendState::premultipliedOver(); break;
        case Blend::additive: d.blend = gpu::BlendState::additive(); break;
        case Blend::multiplyFirst:
            // Colour becomes S·Dc + D·(1 − Sa). Alpha becomes Sa·Da + Da·(1 − Sa), which equals
            // Da, so alpha is unchanged.
            d.blend = {true, F::destinationColor, F::oneMinusSourceAlpha, O::add, F::destinationAlpha,
                       F::oneMinusSourceAlpha, O::add};
            break;
        case Blend::multiplySecond:
            // Adds S·(1 − Da) to what the first draw left; alpha becomes Sa·(1 − Da) + Da.
            d.blend = {true, F::oneMinusDestinationAlpha, F::one, O::add, F::oneMinusDestinationAlpha, F::one, O::add};
            break;
        case Blend::replace: d.blend = gpu::BlendState::off(); break;
    }
    return pipelines_.emplace(key, device_->makeRenderPipeline(d)).first->second;
}

const ColorConversion& LayerRenderer::conversionFrom(const ColorSpace& space) {
    // A linear search; each space not seen before adds one conversion to the output space.
    for (const auto& [from, conversion] : conversions_)
        if (from == space) return conversion;
    conversions_.emplace_back(space, ColorConversion::between(space, outputSpace_));
    return conversions_.back().second;
}

void LayerRenderer::invalidate() {
    driver_.invalidate();
}

bool LayerRenderer::unchangedSinceLastFrame(const Layer& root, double hostTime) const {
    // A frame can be skipped only with damage tracking on and a previous frame drawn since the
    // start or invalidate().
    return damageTracking_ && driver_.hasPrevious() && signal_.unchanged(root, hostTime);
}

LayerRenderer::FrameStats LayerRenderer::render(const Layer& root, double hostTime) {
    if (unchangedSinceLastFrame(root, hostTime)) {
        // A skipped frame reports drew and treeWalked false, with the layer count of the tree
        // built last.
        stats_ = {};
        stats_.layers = static_cast<int>(tree_.nodes.size());
        return stats_;
    }
    stats_ = {};
    stats_.treeWalked = true;
    tree_.build(root, hostTime, width_, height_);
    stats_.layers = static_cast<int>(tree_.nodes.size());
    // Noted right after the build, so the next render compares against this tree and its animation
    // times.
    signal_.note(root, hostTime, tree_.animated);
    shown_.update(tree_);
    // Group textures unused for idleSecondsBeforeRelease or more of host time are released before
    // the frame draws.
    std::erase_if(groupTextures_,
                  [&](const PooledTexture& t) { return hostTime - t.lastUsed >= idleSecondsBeforeRelease; });
    frameTime_ = hostTime;
    Painter painter(*this);
    stats_ = driver_.draw(tree_, painter, damageTracking_, opaqueCulling_);
    // The present damage is replaced only when a frame was drawn. It is converted from corner form
    // to x, y, width and height.
    if (stats_.drew) {
        presentDamage_.clear();
        for (const PixelRect& r : driver_.frameDamage()) presentDamage_.push_back({r.x0, r.y0, r.width(), r.height()});
    }
    return stats_;
}

// Counts only textures in the pool. Those taken by a frame in progress are not in it.
std::size_t LayerRenderer::offscreenByteCount() const {
    std::size_t bytes = 0;
    for (const PooledTexture& t : groupTextures_) bytes += t.texture->byteCount();
    return bytes;
}

std::optional<double> LayerRenderer::nextChangeTime(const Layer& root, double hostTime) {
    // Depends only on the tree, not on anything this renderer drew.
    return root.nextPacedChangeInTree(hostTime);
}

ImageRef LayerRenderer::readImage() const {
    // Reads target_, the buffer acquired last.
    return targetImage(width_, height_, outputSpace_, target_->readBytes());
}

}  // namespace zorvik
